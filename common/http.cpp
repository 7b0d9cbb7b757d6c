#include "common/http.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace varunda {

namespace {

// The search service expects exactly these five headers after the request line; curl
// adds Host, User-Agent, Referer and Content-Length of its own.
constexpr const char* kSearchHeaders[] = {
    "Accept: application/json, text/plain, */*",
    "Accept-Language: ja,en-US;q=0.7,en;q=0.3",
    "Accept-Encoding: none",
    "Connection: keep-alive",
    "X-Amss-Shopsite-Corp-ID: 711map",
};

// The body is written in reads of this size, each cut at its first NUL.
constexpr std::size_t kTransferChunk = 1000;

std::atomic<std::uint32_t> identitySeed{0};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The state of one transfer: the target file is created only once the final response's
// headers are in, so a request that gets no answer leaves no file behind.
struct Transfer {
  Transfer(CURL* handle, std::filesystem::path target) : curl(handle), file(std::move(target)) {}

  CURL* curl;
  std::filesystem::path file;
  FileHandle out;
  bool responded = false;
  bool follows = false;     // redirects are followed (GET)
  bool redirecting = false; // the current response is a redirect curl will follow

  void Respond() {
    if (responded)
      return;
    responded = true;
    // When the file cannot be created the body is still read and dropped.
    out.reset(std::fopen(file.c_str(), "wb"));
  }
};

bool StartsWithNoCase(const char* data, std::size_t size, std::string_view prefix) {
  if (size < prefix.size())
    return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = data[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i])
      return false;
  }
  return true;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (StartsWithNoCase(data, bytes, "http/")) {
    transfer->redirecting = false;
    return bytes;
  }
  if (StartsWithNoCase(data, bytes, "location:")) {
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    transfer->redirecting = transfer->follows && status >= 300 && status < 400;
    return bytes;
  }
  const bool blank = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
  if (!blank)
    return bytes;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  // Interim (1xx) answers and followed redirects are not the response.
  if (status >= 200 && !transfer->redirecting)
    transfer->Respond();
  return bytes;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  transfer->Respond();
  if (!transfer->out)
    return bytes;
  for (std::size_t at = 0; at < bytes; at += kTransferChunk) {
    const std::size_t chunk = std::min(kTransferChunk, bytes - at);
    // Each read is written as text: up to the first NUL it holds.
    const void* nul = std::memchr(data + at, '\0', chunk);
    const std::size_t keep =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - (data + at)) : chunk;
    if (keep > 0 && std::fwrite(data + at, 1, keep, transfer->out.get()) != keep) {
      transfer->out.reset(); // a full disk ends the writing, not the transfer
      return bytes;
    }
  }
  return bytes;
}

// Settings every request shares: trust, time-outs, the callbacks into `transfer`.
void SetCommonOptions(CURL* curl, const Services& services, Transfer& transfer) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!services.caFile.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, services.caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(services.connectTimeout.count()));
  // "Receives nothing for receiveTimeout": below one byte a second for that long.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(services.receiveTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
}

// Runs the prepared request; true when a response arrived. The file holds its body (what
// arrived of it when the transfer broke off).
bool Perform(CURL* curl, Transfer& transfer) {
  curl_easy_perform(curl);
  if (transfer.responded)
    return true;
  std::error_code ec;
  std::filesystem::remove(transfer.file, ec);
  return false;
}

// The search header block, then an empty Content-Type entry: the body goes without a
// declared type, where curl would otherwise add a form type of its own.
HeaderList SearchHeaders() {
  HeaderList list;
  for (const char* header : kSearchHeaders) {
    curl_slist* grown = curl_slist_append(list.get(), header);
    if (!grown)
      return {};
    static_cast<void>(list.release());
    list.reset(grown);
  }
  curl_slist* grown = curl_slist_append(list.get(), "Content-Type:");
  if (!grown)
    return {};
  static_cast<void>(list.release());
  list.reset(grown);
  return list;
}

} // namespace

int DrawIdentityIndex() {
  std::uint32_t seed = identitySeed.load();
  std::uint32_t next = 0;
  do {
    next = seed * 134775813u + 1u;
  } while (!identitySeed.compare_exchange_weak(seed, next));
  return static_cast<int>((std::uint64_t{5} * next) >> 32);
}

HttpClient::HttpClient(Services services) : services_(std::move(services)) {}

bool HttpClient::HttpGetToFile(const std::string& url, const std::filesystem::path& file) {
  ++requests_;
  std::error_code ec;
  std::filesystem::remove(file, ec);

  const int index = DrawIdentityIndex();
  const char* identity =
      url.find("/famima/") != std::string::npos ? kFamilyMartIdentity : kBrowserIdentities[index];

  CurlHandle curl(curl_easy_init());
  if (!curl)
    return false;
  Transfer transfer(curl.get(), file);
  transfer.follows = true;
  SetCommonOptions(curl.get(), services_, transfer);
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, identity);
  // A direct connection whatever the environment says.
  curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);

  if (!Perform(curl.get(), transfer))
    return false;
  ++responses_;
  return true;
}

bool HttpClient::HttpPostToFile(const std::string& body, const std::filesystem::path& file,
                                const std::string& path, const std::string& referrer) {
  ++requests_;
  std::error_code ec;
  std::filesystem::remove(file, ec);

  CurlHandle curl(curl_easy_init());
  if (!curl)
    return false;
  HeaderList headers = SearchHeaders();
  if (!headers)
    return false;
  Transfer transfer(curl.get(), file);
  SetCommonOptions(curl.get(), services_, transfer);
  const std::string url = "https://" + services_.sevenEleven + path;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, kSearchIdentity);
  curl_easy_setopt(curl.get(), CURLOPT_REFERER, referrer.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.data());
  // The proxy is whatever the environment configures (curl reads https_proxy, no_proxy).

  if (!Perform(curl.get(), transfer))
    return false;
  ++responses_;
  return true;
}

} // namespace varunda
