#include "sim/test_ca.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace varunda::sim {

namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct ExtDeleter {
  void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;
using Extension = std::unique_ptr<X509_EXTENSION, ExtDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// Yields null when key generation fails; MakeTestCertificates checks for that.
Key NewKey() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// With the issuer in the context, "keyid:always" copies the issuer's subject key identifier, and
// "hash" computes one from the subject's public key; X509_add_ext stores its own copy, so ext is
// freed here.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  Extension ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A certificate for `subjectKey` named `commonName`, valid from yesterday for two years.
Cert NewCert(EVP_PKEY* subjectKey, const char* commonName) {
  Cert cert(X509_new());
  if (!cert)
    return {};
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1)
    return {};
  // Clearing the top bit keeps the 16-byte value positive when read as a DER integer.
  serial[0] &= 0x7f; // a positive serial number
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr), BN_free);
  if (!number || !BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(cert.get())))
    return {};
  // Value 2 marks an X.509 v3 certificate, which the extensions need.
  X509_set_version(cert.get(), 2);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  // Valid until two years from now.
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Varunda simulator"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  return cert;
}

// Writes cert when one is given, otherwise the key, with no cipher and no password.
bool WritePem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
  Bio out(BIO_new_file(file.c_str(), "w"));
  if (!out)
    return false;
  if (cert)
    return PEM_write_bio_X509(out.get(), cert) == 1;
  return PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

} // namespace

// Each call makes a new CA, so a client has to take ca.pem again whenever the certificates are
// remade.
bool MakeTestCertificates(const std::filesystem::path& dir) {
  Key caKey = NewKey();
  Key serverKey = NewKey();
  if (!caKey || !serverKey)
    return false;

  Cert ca = NewCert(caKey.get(), "Varunda simulator test CA");
  if (!ca)
    return false;
  // Issuer equals subject: the CA signs itself with its own key below.
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  // The CA's subject key identifier has to exist before the server's authority key identifier is
  // made from it.
  if (!AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !AddExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) == 0)
    return false;

  Cert server = NewCert(serverKey.get(), "127.0.0.1");
  if (!server)
    return false;
  X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
  if (!AddExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !AddExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !AddExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(server.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !AddExtension(server.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      !AddExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always") ||
      X509_sign(server.get(), caKey.get(), EVP_sha256()) == 0)
    return false;

  // Stops at the first file that cannot be written; files already written stay.
  return WritePem(dir / kCaFileName, ca.get(), nullptr) &&
         WritePem(dir / kServerCertFileName, server.get(), nullptr) &&
         WritePem(dir / kServerKeyFileName, nullptr, serverKey.get());
}

// Checks only that the files exist, not that they belong together.
bool HasTestCertificates(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / kCaFileName, ec) &&
         std::filesystem::is_regular_file(dir / kServerCertFileName, ec) &&
         std::filesystem::is_regular_file(dir / kServerKeyFileName, ec);
}

} // namespace varunda::sim
