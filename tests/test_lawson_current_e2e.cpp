// Lawson from today's store search through the real driver, adapter and HTTP client against the
// simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "chains/adapters.h"
#include "chains/lawson/lawson_search.h"
#include "chains/lawson/lawson_search_parse.h"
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

// Stores asked a page here: small, so that a few synthetic stores already take several pages.
constexpr int kSmallPage = 3;

// The search adapter in the Lawson place of the driver: the driver hands Lawson's adapter the
// prefecture's name, the search asks by its code.
Adapters SearchAdapters() {
  Adapters adapters = ChainAdapters();
  adapters.lawson = [](RunState& state, const std::string& name) {
    for (int i = 0; i < kPrefectureCount; ++i) {
      if (PrefectureNameSjis(i) == name) {
        FetchLawsonSearchApi(state, PrefectureCode(i), kSmallPage);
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
  // Three stores, then the fourth: the count is reached, no empty page is asked to confirm it.
  ASSERT_EQ(searches.size(), 2u);
  const std::string map = "https://" + run.sim.services().lawsonMap;
  for (const sim::LoggedRequest& search : searches) {
    EXPECT_EQ(search.method, "POST");
    EXPECT_EQ(test::HeaderValues(search, "x-amss-shopsite-corp-id"), std::vector<std::string>{"lawson"});
    EXPECT_EQ(test::HeaderValues(search, "referer"), std::vector<std::string>{map + "/"});
    EXPECT_EQ(test::HeaderValues(search, "origin"), std::vector<std::string>{map});
    EXPECT_EQ(test::HeaderValues(search, "user-agent"), std::vector<std::string>{kSearchIdentity});
  }
  EXPECT_EQ(searches[0].body, LawsonSearchBody("13", "", kSmallPage));
  EXPECT_EQ(searches[1].body, LawsonSearchBody("13", R"(["13","13101","1300003"])", kSmallPage));
  // Two searches and one postal-code lookup, each followed by its pause.
  EXPECT_EQ(run.sim.requests().size(), 3u);
  EXPECT_EQ(std::count(run.pauses.begin(), run.pauses.end(), kLawsonPause), 3);
  EXPECT_EQ(run.pauses.size(), 3u);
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

  // Pages of the size asked, up to the service's 500.
  config.storesPerPrefecture = 700;
  const auto hitsAsked = [&config, &request](int size) {
    request.body = LawsonSearchBody("27", "", size);
    return ParseLawsonSearch(SplitLines(sim::ServeLawsonCurrent(config, request).body), "map").hitCount;
  };
  EXPECT_EQ(hitsAsked(1), 1);
  EXPECT_EQ(hitsAsked(250), 250);
  EXPECT_EQ(hitsAsked(500), 500);
  EXPECT_EQ(hitsAsked(2000), 500);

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

// A service that repeats itself or announces stores it does not list is never success: the
// replayed page and the empty list are unrecognised, a short list is incomplete, and each
// store is written once. Through the command line with --api current.
TEST(LawsonCurrentCommandLine, RepeatedEmptyOrShortListsAreNeverSuccess) {
  const std::string threeHits =
      R"({"fields":{"kyo_id":"1300001","name":"A店"}},{"fields":{"kyo_id":"1300002","name":"B店"}},)"
      R"({"fields":{"kyo_id":"1300003","name":"C店"}})";
  const auto answer = [](const std::string& found, const std::string& hits, const std::string& cursor) {
    return R"({"result":{"hits":{"found":")" + found + R"(","hit":[)" + hits + "]" +
           (cursor.empty() ? "" : R"(,"search_after":)" + cursor) + "}}}";
  };
  struct Case {
    const char* what;
    std::string answer; // every search is answered with it
    int exitCode;
    std::size_t searches;
    std::size_t lines;  // of the file, header included; 0: no file
    const char* said;   // in the message
  };
  const std::vector<Case> cases = {
      {"the first page replayed", answer("6", threeHits, R"(["13","13101","1300003"])"), 6, 2, 4,
       "形式不明 1"},
      {"a new cursor on every replay", answer("6", threeHits, R"(["x"])"), 6, 2, 4, "形式不明 1"},
      {"stores announced and none listed", answer("5", "", ""), 7, 1, 0, "形式"},
      {"fewer stores than announced", answer("9", threeHits, ""), 6, 1, 4, "一覧に載らなかった店舗: 6 件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir fixtures;
    test::WriteFile(fixtures / sim::FixtureName(kLawsonSearchPath), c.answer);
    SearchRun run(4, fixtures.path());
    ASSERT_TRUE(run.Start());
    test::CliProcess cli;
    ASSERT_TRUE(run.sim.WriteServices(cli.home / "kvx.ini"));
    const auto out = cli.home / "out.csv";
    EXPECT_EQ(test::CliProcess::Wait(cli.Spawn(
                  {"--api", "current", "--chain", "lawson", "--prefecture", "13", "--output", out.string()}, "0")),
              c.exitCode)
        << cli.Err();
    EXPECT_EQ(run.Searches().size(), c.searches);
    EXPECT_NE(cli.Err().find(c.said), std::string::npos) << cli.Err();
    if (c.lines == 0) {
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    const Lines lines = SplitLines(test::ReadFile(out));
    ASSERT_EQ(lines.size(), c.lines);
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].starts_with("\"130000" + std::to_string(i) + "\"")) << lines[i];
  }
}
