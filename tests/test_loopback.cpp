/*
 * Checks IsLoopbackHost against a table of host texts, each paired with whether it must count as
 * this machine. The forms include ports, bracketed IPv6, a trailing dot, mixed case, octal, hex,
 * shortened and single-integer IPv4 spellings, and near misses.
 */
#include "common/loopback.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace varunda {
namespace {

TEST(Loopback, EverySpellingTheResolverReadsAsThisMachine) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},        {"127.0.0.1:8443", true},     {"127.1.2.3:1", true},
      {"localhost:99", true},     {"LocalHost.", true},         {"[::1]:8443", true},
      {"::1", true},              {"127.1", true},              {"0177.0.0.1", true},
      {"2130706433:443", true},   {"0x7f.1", true},             {"[::ffff:127.0.0.1]:1", true},
      {"128.0.0.1", false},       {"127.0.0.1.evil.example", false},
      {"www.e-map.ne.jp", false}, {"127.0.0.256", false},       {"", false},
      {"[::2]", false},           {"[::ffff:10.0.0.1]", false}, {"0x80.1", false},
  };
  // Streaming the host after the comparison names the case that failed.
  for (const auto& [host, loopback] : cases) EXPECT_EQ(IsLoopbackHost(host), loopback) << host;
}

}  // namespace
}  // namespace varunda
