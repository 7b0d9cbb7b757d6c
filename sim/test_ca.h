#pragma once
// A throw-away certificate authority for the simulator: a CA and a server certificate for
// 127.0.0.1 and localhost, so the real client can talk real TLS with verification on.
#include <filesystem>

namespace varunda::sim {

inline constexpr const char* kCaFileName = "ca.pem";
inline constexpr const char* kServerCertFileName = "server.pem";
inline constexpr const char* kServerKeyFileName = "server.key";

// Writes ca.pem, server.pem and server.key into `dir` (which must exist). False on any
// OpenSSL or file error.
bool MakeTestCertificates(const std::filesystem::path& dir);

// True when `dir` holds all three files.
bool HasTestCertificates(const std::filesystem::path& dir);

} // namespace varunda::sim
