#pragma once
// Loopback recognition by address, not by spelling: 127.1, 0177.0.0.1, 2130706433,
// ::ffff:127.0.0.1 and localhost all name this machine, and the resolver accepts them all.
#include <string_view>

struct sockaddr;

namespace varunda {

// True for an IPv4 address in 127.0.0.0/8, ::1, or an IPv4-mapped 127.0.0.0/8 address.
bool IsLoopbackAddress(const sockaddr* address);

// True when `hostPort` ("host", "host:port" or "[v6]:port") is a numeric address that the
// resolver reads as loopback, or "localhost". Other names are not resolved here: they count
// as outside hosts (the client checks the address it actually connects to as well).
bool IsLoopbackHost(std::string_view hostPort);

}  // namespace varunda
