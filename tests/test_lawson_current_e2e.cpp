// Lawson from today's store search through the real driver, adapter and HTTP client against the
// simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "chains/adapters.h"
#include "chains/lawson_search.h"
#include "chains/lawson_search_parse.h"
#include "chains/politeness.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "run/driver.h"
#include "common/prefectures.h"
#include "run/run_state.h"
#include "sim/services.h"
#include "sim/sim_data.h"
#include "sim/simulator.h"
#include "tests/support/run_support.h"
#include "tests/support/sim_run.h"
#include "tests/support/test_support.h"

using namespace varunda;

namespace {

// The search adapter in the Lawson place of the driver: the driver hands Lawson's adapter the
// prefecture's name, the search asks by its code.
Adapters SearchAdapters() {
  Adapters adapters = ChainAdapters();
  adapters.lawson = [](RunState& state, const std::string& name) {
    for (int i = 0; i < kPrefectureCount; ++i) {
      if (PrefectureNameSjis(i) == name) {
        FetchLawsonSearchApi(state, PrefectureCode(i));
        return;
      }
    }
  };
  return adapters;
}

// One run of the search adapter; pauses are recorded, not slept.
struct SearchRun : test::SimRun {
  explicit SearchRun(int storesPerPrefecture, std::filesystem::path fixtures = {})
      : SimRun(Chain::Lawson, storesPerPrefecture, std::move(fixtures)) {
    adapters = SearchAdapters();
    japanTime = [] { return std::tm{}; };
  }

  // The searches the simulator was sent, in order.
  std::vector<sim::LoggedRequest> Searches() const {
    std::vector<sim::LoggedRequest> searches;
    for (const sim::LoggedRequest& request : sim.requests())
      if (request.target == kLawsonSearchPath)
        searches.push_back(request);
    return searches;
  }
};

// The expected file names the map site "{HOST}": the simulator's port changes from run to run.
std::string ExpectedFile(const std::string& mapHost) {
  return test::ReplacedAll(test::ReadFile(test::DataPath("lawson_current/expected.csv")), "{HOST}", mapHost);
}

} // namespace

// Two prefectures of four stores each: two pages of hits and an empty last page each, all
// three sub-brands, a store without a postal code in the answer (asked of the postal service),
// hours all day and from-to.
TEST(LawsonCurrentEndToEnd, WritesTheExpectedFileByteForByte) {
  SearchRun run(4);
  ASSERT_TRUE(run.Start());
  run.Run({0, 12});

  const std::string expected = ExpectedFile(run.sim.services().lawsonMap);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(run.Csv(), expected);
  EXPECT_EQ(run.result.outcome, Outcome::Complete);
  EXPECT_EQ(run.result.tally.storesWritten, 8);
  EXPECT_GT(run.result.tally.storesWritten, 0);
  ASSERT_EQ(run.progress.counts.size(), 8u);
  EXPECT_EQ(run.progress.counts[7], (test::FetchCount{"東京都", 4, 4}));
}

TEST(LawsonCurrentEndToEnd, PagesByTheCursorWithLawsonsHeadersAndPause) {
  SearchRun run(4);
  ASSERT_TRUE(run.Start());
  run.Run({12});

  const std::vector<sim::LoggedRequest> searches = run.Searches();
  ASSERT_EQ(searches.size(), 3u);
  const std::string map = "https://" + run.sim.services().lawsonMap;
  for (const sim::LoggedRequest& search : searches) {
    EXPECT_EQ(search.method, "POST");
    EXPECT_EQ(test::HeaderValues(search, "x-amss-shopsite-corp-id"), std::vector<std::string>{"lawson"});
    EXPECT_EQ(test::HeaderValues(search, "referer"), std::vector<std::string>{map + "/"});
    EXPECT_EQ(test::HeaderValues(search, "origin"), std::vector<std::string>{map});
    EXPECT_EQ(test::HeaderValues(search, "user-agent"), std::vector<std::string>{kSearchIdentity});
  }
  EXPECT_EQ(searches[0].body, LawsonSearchBody("13", ""));
  EXPECT_EQ(searches[1].body, LawsonSearchBody("13", R"(["13","13101","1300003"])"));
  EXPECT_EQ(searches[2].body, LawsonSearchBody("13", R"(["13","13101","1300004"])"));
  // Three searches and one postal-code lookup, each followed by its pause.
  EXPECT_EQ(run.sim.requests().size(), 4u);
  EXPECT_EQ(std::count(run.pauses.begin(), run.pauses.end(), kLawsonPause), 4);
  EXPECT_EQ(run.pauses.size(), 4u);
}

TEST(LawsonCurrentEndToEnd, FailedOrUnknownAnswersAreNeverSuccess) {
  struct Case {
    const char* name;
    sim::FaultKind fault;
    const char* answer; // replaces every search answer when set
    Outcome outcome;
    int unrecognised;
    int errorStatus;
  };
  const std::vector<Case> cases = {
      {"error status", sim::FaultKind::ErrorStatus, nullptr, Outcome::Unreachable, 0, 2},
      {"an answer of another kind", sim::FaultKind::None, R"({"message": "Forbidden"})",
       Outcome::Unrecognised, 2, 0},
      {"maintenance page", sim::FaultKind::Maintenance, nullptr, Outcome::Unrecognised, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir fixtures;
    if (c.answer != nullptr)
      test::WriteFile(fixtures / sim::FixtureName(kLawsonSearchPath), c.answer);
    SearchRun run(4, fixtures.path());
    ASSERT_TRUE(run.Start());
    run.sim.SetFault({c.fault, kLawsonSearchPath, 0});
    run.Run({0, 12});
    EXPECT_EQ(run.result.outcome, c.outcome);
    EXPECT_EQ(run.result.tally.unrecognised, c.unrecognised);
    EXPECT_EQ(run.result.tally.missingCount(RequestStatus::ErrorStatus), c.errorStatus);
    EXPECT_EQ(run.result.tally.storesWritten, 0);
    // One search per prefecture: a failed page ends its prefecture.
    EXPECT_EQ(run.Searches().size(), 2u);
  }
}

TEST(LawsonCurrentEndToEnd, AFailedSecondPageKeepsTheFirstAndIsCountedMissing) {
  SearchRun run(4);
  ASSERT_TRUE(run.Start());
  // The first search of each prefecture passes; the second fails.
  run.sim.SetFault({sim::FaultKind::ErrorStatus, kLawsonSearchPath, 1});
  run.Run({12});
  EXPECT_EQ(run.result.outcome, Outcome::Incomplete);
  EXPECT_EQ(run.result.tally.storesWritten, 3);
  EXPECT_EQ(run.result.tally.missingCount(RequestStatus::ErrorStatus), 1);
  EXPECT_EQ(SplitLines(run.Csv()).size(), 4u);
}

TEST(LawsonCurrentEndToEnd, AStopEndsThePagingAndKeepsWhatWasWritten) {
  SearchRun run(7);
  ASSERT_TRUE(run.Start());
  run.progress.onFetchCount = [&run](const FetchProgress& fetch) {
    if (fetch.StoreDone == 2)
      run.progress.stop.Terminate();
  };
  run.Run({0, 12});
  EXPECT_EQ(run.result.outcome, Outcome::Cancelled);
  EXPECT_EQ(SplitLines(run.Csv()).size(), 3u);
  EXPECT_EQ(run.Searches().size(), 1u);
}

TEST(LawsonCurrentService, AnswersTheSearchedPrefectureOnly) {
  sim::SimConfig config;
  config.storesPerPrefecture = 2;
  sim::SimRequest request{"POST", kLawsonSearchPath, kLawsonSearchPath, {}, LawsonSearchBody("27", "")};
  const sim::SimResponse answer = sim::ServeLawsonCurrent(config, request);
  EXPECT_EQ(answer.status, 200);
  const LawsonSearchPage page = ParseLawsonSearch(SplitLines(answer.body), "map");
  EXPECT_EQ(page.total, 2);
  ASSERT_EQ(page.stores.size(), 2u);
  EXPECT_EQ(page.stores[1].record.code, sim::MakeStore(26, 1, "lawson").code);

  request.body = LawsonSearchBody("48", "");
  const LawsonSearchPage none =
      ParseLawsonSearch(SplitLines(sim::ServeLawsonCurrent(config, request).body), "map");
  EXPECT_TRUE(none.recognised);
  EXPECT_EQ(none.total, 0);
  EXPECT_FALSE(LawsonSearchHasNextPage(none, ""));
  request.body = R"({"corp_id":"lawson"})";
  EXPECT_EQ(sim::ServeLawsonCurrent(config, request).status, 400);
}

// The same file through the command line with --api current, byte for byte.
TEST(LawsonCurrentCommandLine, ApiCurrentWritesTheExpectedFile) {
  SearchRun run(4);
  ASSERT_TRUE(run.Start());
  test::CliProcess cli;
  ASSERT_TRUE(run.sim.WriteServices(cli.home / "kvx.ini"));
  const auto out = cli.home / "out.csv";
  ASSERT_EQ(test::CliProcess::Wait(cli.Spawn({"--api", "current", "--chain", "lawson", "--prefecture", "1",
                                              "--prefecture", "13", "--output", out.string()},
                                             "0")),
            0)
      << cli.Err();
  EXPECT_EQ(test::ReadFile(out), ExpectedFile(run.sim.services().lawsonMap));
  for (const auto& request : run.sim.requests())
    EXPECT_EQ(request.target.rfind("/smt/lawson/", 0), std::string::npos) << "the described service is not asked";
}
