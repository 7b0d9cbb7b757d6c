// A store list that links a store by an identifier the client cannot send: varunda-cli
// reports that link and keeps every other store exactly as a run without it writes them.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/http.h"
#include "sim/simulator.h"
#include "support/run_support.h"
#include "support/test_support.h"

namespace varunda {
namespace {

class CurlEnvironment : public ::testing::Environment {
public:
  void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
  void TearDown() override { curl_global_cleanup(); }
};
const auto* const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

struct Case {
  const char* chain;
  const char* listPath;     // the list request's path, found in the reference run's log
  std::string (*withBadLink)(std::string list);
  const char* badLinkShown; // how the report shows the link
};

std::string InsertAfter(std::string text, const std::string& mark, const std::string& insert) {
  const std::size_t at = text.find(mark);
  if (at == std::string::npos)
    return {};
  return text.insert(at + mark.size(), insert);
}

// A second store item after the first, whose code holds a blank; the count grows by one so
// the link is within what the service says it lists.
std::string FamilyMartBadLink(std::string list) {
  const std::string count = "<span>3</span>件";
  const std::size_t at = list.find(count);
  if (at == std::string::npos)
    return {};
  list.replace(at, count.size(), "<span>4</span>件");
  return InsertAfter(list, "</li>\n",
                     "<li class=\"cz_item\">\n<a href=\"/famima/detailMap?account=famima&amp;accmd=0&amp;bid=30 1\">"
                     "ファミリーマート空白店</a>\n</li>\n");
}

std::string LawsonBadLink(std::string list) {
  return InsertAfter(list, "</dl>",
                     "<dl class=\"shop\"><dt><a href=\"/smt/lawson/zdcemaphttp2.cgi?target=http%3A%2F%2F127.0.0.1"
                     "%2Fsmt%2Flawson%2Finf%2F30 1%2F%3Fp_s1%3D%252Fsmt%252Flawson%252Ffw.htm\">x</a></dt></dl>");
}

TEST(CliBadLink, TheOtherStoresAreWrittenAndTheLinkIsReported) {
  const Case cases[] = {
      {"familymart", "/famima/articleList", FamilyMartBadLink, "bid=30 1"},
      {"lawson", "/smt/lawson/zdcemaphttp2.cgi", LawsonBadLink, "/dtl/30 1/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    test::TempDir fixtures;
    sim::SimConfig config;
    config.fixturesDir = fixtures.path();
    config.storesPerPrefecture = 3;
    sim::Simulator sim(config);
    ASSERT_TRUE(sim.Start());
    const std::vector<std::string> args = {"--chain", c.chain, "--prefecture", "13", "--output"};

    test::CliProcess reference;
    reference.env.push_back("VARUNDA_PAUSE_SCALE=0");
    ASSERT_TRUE(sim.WriteServices(reference.home / "kvx.ini"));
    std::vector<std::string> referenceArgs = args;
    referenceArgs.push_back((reference.home / "out.csv").string());
    ASSERT_EQ(reference.Run(referenceArgs), 0) << reference.Err();
    const std::string expected = test::ReadFile(reference.home / "out.csv");

    // The first list page as the service gave it, with the bad link put in.
    std::string listTarget;
    for (const sim::LoggedRequest& request : sim.requests())
      if (listTarget.empty() && request.target.rfind(c.listPath, 0) == 0)
        listTarget = request.target;
    ASSERT_FALSE(listTarget.empty());
    HttpClient client(sim.services());
    ASSERT_TRUE(client.HttpGetToFile("https://" + sim.hostPort() + listTarget, fixtures / "list", {}).answered());
    const std::string list = c.withBadLink(test::ReadFile(fixtures / "list"));
    ASSERT_FALSE(list.empty());
    // The one list page answers every list request of the run; the one after it is empty,
    // which ends a paged list.
    test::WriteFile(fixtures / sim::FixtureName(c.listPath), list);
    sim.SetFault({sim::FaultKind::Empty, c.listPath, 1});

    test::CliProcess cli;
    cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    std::vector<std::string> runArgs = args;
    runArgs.push_back((cli.home / "out.csv").string());
    EXPECT_EQ(cli.Run(runArgs), 6) << cli.Err();
    EXPECT_EQ(test::ReadFile(cli.home / "out.csv"), expected);
    EXPECT_NE(cli.Err().find("リンクが不正 1"), std::string::npos) << cli.Err();
    const std::string report = test::ReadFile(cli.home / "out.csv.log");
    EXPECT_NE(report.find(std::string(c.badLinkShown) + "\tリンクが不正"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
  }
}

} // namespace
} // namespace varunda
