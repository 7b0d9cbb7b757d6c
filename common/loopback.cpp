/*
 * Decides whether an address or a host string names this machine. IsLoopbackHost strips brackets
 * and a port and accepts localhost names by their spelling. Any other host is parsed by the
 * resolver as a number only, and each address it yields goes to IsLoopbackAddress.
 */
#include "common/loopback.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace varunda {

bool IsLoopbackAddress(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, address, sizeof v4);
    // Only the first octet counts, so any 127.x.y.z address is loopback.
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address, sizeof v6);
    const unsigned char* bytes = v6.sin6_addr.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr) && bytes[12] == 127;
  }
  return false;
}

bool IsLoopbackHost(std::string_view hostPort) {
  std::string_view host = hostPort;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
  } else if (host.find(':') != host.rfind(':')) {
    // More than one colon and no brackets: a bare IPv6 address without a port.
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  if (host.empty()) return false;
  std::string name(host);
  while (!name.empty() && name.back() == '.') name.pop_back();
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name == "localhost" || name.ends_with(".localhost")) return true;

  // Numeric forms only: no name is sent to a resolver from here.
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_family = AF_UNSPEC;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // A host that parses to several addresses counts as loopback only when every one of them is.
  bool loopback = true;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next)
    loopback = loopback && IsLoopbackAddress(entry->ai_addr);
  ::freeaddrinfo(found);
  return loopback;
}

}  // namespace varunda
