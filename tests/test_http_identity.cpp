// The browser identities of a fresh process: the draw starts at seed 0, so every start of
// the program presents the same sequence. Its own executable, so nothing has drawn before.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "chains/politeness.h"
#include "common/http.h"
#include "sim/simulator.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

TEST(HttpIdentity, FreshProcessPresentsTheFixedSequence) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  sim::Simulator simulator;
  ASSERT_TRUE(simulator.Start());
  HttpClient client(simulator.services());
  test::TempDir work;
  const std::string base = "https://" + simulator.hostPort();

  for (int i = 0; i < 6; ++i)
    client.HttpGetToFile(base + "/page/" + std::to_string(i), work / "tmp.dat", LawsonPolicy());
  // A FamilyMart page presents its own identity but spends the seventh draw (1).
  client.HttpGetToFile(base + "/famima/articleList?adr=13", work / "tmp.dat", FamilyMartPolicy());
  client.HttpGetToFile(base + "/page/after", work / "tmp.dat", PostalCodePolicy());

  const auto log = simulator.requests();
  ASSERT_EQ(log.size(), 8u);
  const int expected[] = {0, 0, 4, 1, 1, 3};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(log[i].headers.count("User-Agent"), 1u);
    EXPECT_EQ(log[i].headers.find("User-Agent")->second, kBrowserIdentities[expected[i]]);
  }
  EXPECT_EQ(log[6].headers.find("User-Agent")->second, kFamilyMartIdentity);
  EXPECT_EQ(log[7].headers.find("User-Agent")->second, kBrowserIdentities[0]); // eighth draw
  // The sequence goes on: ninth and tenth draws.
  EXPECT_EQ(DrawIdentityIndex(), 1);
  EXPECT_EQ(DrawIdentityIndex(), 2);
  EXPECT_EQ(client.requests(), 8);

  simulator.Stop();
  curl_global_cleanup();
}

} // namespace
} // namespace varunda
