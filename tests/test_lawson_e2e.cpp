// A Lawson run through the real driver, adapter, HTTP client and postal lookup against the
// simulator.
#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "chains/datum.h"
#include "chains/politeness.h"
#include "chains/postal/postal_table.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "run/run_state.h"
#include "sim/services.h"
#include "sim/sim_data.h"
#include "sim/simulator.h"
#include "tests/support/run_support.h"
#include "tests/support/sim_run.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

using test::CliProcess;
using test::FetchCount;

constexpr int kTokyo = 12;
constexpr int kKyoto = 25;

constexpr const char* kHeaderUtf8 = test::kElevenColumnHeaderUtf8;

// One Lawson run; pauses are recorded with the number of requests made so far, not slept.
struct LawsonRun : test::SimRun {
  explicit LawsonRun(int storesPerPrefecture, std::filesystem::path fixtures = {})
      : SimRun(Chain::Lawson, storesPerPrefecture, std::move(fixtures)) {}

  // Paths of the logged requests: "list", "page <id>" or "postal".
  std::vector<std::string> RequestKinds() const {
    std::vector<std::string> kinds;
    for (const sim::LoggedRequest& r : sim.requests()) {
      if (r.target.starts_with("/smt/lawson/zdcemaphttp2.cgi?"))
        kinds.push_back("list");
      else if (r.target.starts_with("/p/lawson/dtl/"))
        kinds.push_back("page " + r.target.substr(14, r.target.size() - 15));
      else if (r.target.starts_with("/PostanWs.aspx?"))
        kinds.push_back("postal");
      else
        kinds.push_back("other " + r.target);
    }
    return kinds;
  }
};

// The line a synthetic store must give, in UTF-8, without its line end.
std::string ExpectedLine(int prefectureIndex, int n, const std::string& host, bool withPostal = true) {
  const sim::SimStore store = sim::MakeStore(prefectureIndex, n, "lawson");
  const std::string address = test::HalfWidthDigits(store.address);
  std::string services;
  for (std::size_t i = 0; i < sim::kLawsonServiceNames.size(); ++i) {
    if (store.flags[i])
      services += (services.empty() ? "" : "、") + std::string(sim::kLawsonServiceNames[i]);
  }
  if (store.flags[sim::kLawsonElectronicMoneyFlag])
    services += (services.empty() ? "" : "、") + std::string("電子マネー");
  const WorldPosition world = ConvertTokyoDatum(store.tokyoLatitude, store.tokyoLongitude);
  // Without a postal service, the table shipped with the program answers for real towns.
  const PostalTable* table = DefaultPostalTable();
  const std::string postal = withPostal ? "〒" + store.postal.substr(0, 3) + "-" + store.postal.substr(3)
                             : table    ? EncodeUtf8(PostalCodeFromTable(*table, DecodeUtf8(store.address)), Unconvertible::Marked)
                                        : "";
  const std::array<std::string, 11> fields{store.code,
                                           store.name,
                                           postal,
                                           address,
                                           store.phone,
                                           services,
                                           store.opens + "～" + store.closes,
                                           "",
                                           world.latitude,
                                           world.longitude,
                                           "https://" + host + "/p/lawson/dtl/" + store.code + "/"};
  std::string line;
  for (const std::string& field : fields)
    line += "\"" + field + "\",";
  return line;
}

std::string ExpectedCsv(const std::vector<std::string>& linesUtf8) {
  std::string csv = DecodeUtf8(kHeaderUtf8) + "\r\n";
  for (const std::string& line : linesUtf8)
    csv += DecodeUtf8(line) + "\r\n";
  return csv;
}

TEST(LawsonEndToEnd, TwoPrefecturesByteForByte) {
  // Four stores each: a full result page of three, a page of one, then the error answer.
  LawsonRun run(4);
  ASSERT_TRUE(run.Start());
  run.Run({kTokyo, kKyoto});

  const std::string host = run.services.lawson;
  std::vector<std::string> expected;
  for (int prefecture : {kTokyo, kKyoto})
    for (int n = 0; n < 4; ++n)
      expected.push_back(ExpectedLine(prefecture, n, host));
  EXPECT_EQ(run.Csv(), ExpectedCsv(expected));

  std::vector<std::string> kinds;
  for (int prefecture : {kTokyo, kKyoto}) {
    kinds.insert(kinds.end(), {"list", "list", "list"});
    for (int n = 0; n < 4; ++n)
      kinds.insert(kinds.end(), {"page " + sim::MakeStore(prefecture, n, "lawson").code, "postal"});
  }
  EXPECT_EQ(run.RequestKinds(), kinds);

  // Every request is followed by its own 300 ms pause before the next one is made.
  ASSERT_EQ(run.pauses.size(), kinds.size());
  for (std::size_t i = 0; i < run.pauses.size(); ++i) {
    EXPECT_EQ(run.pauses[i], std::chrono::milliseconds(300)) << i;
    EXPECT_EQ(run.requestsAtPause[i], i + 1) << i;
  }

  EXPECT_EQ(run.progress.counting, 6);
  const std::vector<FetchCount> counts{{"東京都", 1, 4}, {"東京都", 2, 4}, {"東京都", 3, 4},
                                       {"東京都", 4, 4}, {"京都府", 1, 4}, {"京都府", 2, 4},
                                       {"京都府", 3, 4}, {"京都府", 4, 4}};
  EXPECT_EQ(run.progress.counts, counts);
  EXPECT_GT(run.result.tally.storesWritten, 0);
  EXPECT_FALSE(run.scratchLeft);
}

// The list service answered by one fixture for every page, ended by an empty answer.
struct ListCase {
  const char* label;
  const char* firstLine;
  int listPagesBeforeEmpty; // 0: no empty answer is arranged
  std::vector<std::string> expectedKinds;
  std::vector<int> expectedStores; // store numbers of 東京都 written, in order
  bool unrecognised = false;       // pages without links: the run read nothing it knows
};

// The case's label stands for it in test listings, instead of its bytes.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }

class LawsonListPaging : public testing::TestWithParam<ListCase> {};

TEST_P(LawsonListPaging, FollowsTheService) {
  const ListCase& c = GetParam();
  test::TempDir fixtures;
  test::WriteFile(fixtures / sim::FixtureName("/smt/lawson/zdcemaphttp2.cgi"),
                  std::string(c.firstLine) + "\n");
  LawsonRun run(4, fixtures.path());
  ASSERT_TRUE(run.Start());
  if (c.listPagesBeforeEmpty > 0)
    run.sim.SetFault({sim::FaultKind::Empty, "/smt/lawson/", c.listPagesBeforeEmpty});
  run.services.postalCode.clear();
  run.Run({kTokyo});

  EXPECT_EQ(run.RequestKinds(), c.expectedKinds);
  std::vector<std::string> lines;
  for (int n : c.expectedStores)
    lines.push_back(ExpectedLine(kTokyo, n, run.services.lawson, false));
  // A run that read nothing it recognises leaves no file of its own.
  EXPECT_EQ(run.Csv(), c.unrecognised ? std::string() : ExpectedCsv(lines));
  if (c.expectedStores.empty()) {
    EXPECT_EQ(run.progress.counts, (std::vector<FetchCount>{{"東京都", 0, 0}}));
    EXPECT_EQ(run.result.tally.storesWritten, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LawsonListPaging,
    testing::Values(
        // "error_msg" on the first page: no store is asked for, and the count is shown once.
        ListCase{"ErrorOnFirstPage", "<p class=\"error_msg\">inf%2F1300001%2F%3Fp_s1</p>", 0, {"list"}, {}},
        // Pages without links do not end the paging; only the empty answer does.
        ListCase{"PagesWithoutLinks", "<div class=\"result\"></div>", 2, {"list", "list", "list"}, {}, true},
        // A service that never stops answering pages without links (an error page) is not
        // paged forever: three such pages in a row end the search.
        ListCase{"BarrenPagesEndThePaging", "<html><body>Service Unavailable</body></html>", 50,
                 {"list", "list", "list"}, {}, true},
        // The same stores on two pages are fetched and written twice.
        ListCase{"DuplicatesAcrossPages",
                 "<a href=\"inf%2F1300002%2F%3Fp_s1\">a</a><a href=\"INF%2F1300001%2F%3FP_S1\">b</a>",
                 2,
                 {"list", "list", "list", "page 1300002", "page 1300001", "page 1300002", "page 1300001"},
                 {1, 0, 1, 0}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.label); });

TEST(LawsonEndToEnd, ListWithoutAnswerEndsThePaging) {
  // Six stores: two full pages. The second list request gets no answer.
  LawsonRun run(6);
  ASSERT_TRUE(run.Start());
  run.sim.SetFault({sim::FaultKind::Refuse, "/smt/lawson/", 1});
  run.Run({kTokyo});

  std::vector<std::string> lines;
  for (int n = 0; n < 3; ++n)
    lines.push_back(ExpectedLine(kTokyo, n, run.services.lawson));
  EXPECT_EQ(run.Csv(), ExpectedCsv(lines));
  const std::vector<std::string> kinds = run.RequestKinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "list"), 2);
}

TEST(LawsonEndToEnd, StorePageWithoutAnswerWritesNothing) {
  // Without a postal service the scratch file still holds the last store page when the next
  // page request fails; it must not be written under the next store's code.
  LawsonRun run(3);
  ASSERT_TRUE(run.Start());
  run.services.postalCode.clear();
  run.sim.SetFault({sim::FaultKind::Refuse, "/p/lawson/dtl/", 1});
  run.Run({kTokyo});

  EXPECT_EQ(run.Csv(), ExpectedCsv({ExpectedLine(kTokyo, 0, run.services.lawson, false)}));
  const std::vector<std::string> kinds = run.RequestKinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "postal"), 0);
  EXPECT_EQ(
      std::count_if(kinds.begin(), kinds.end(), [](const std::string& k) { return k.starts_with("page"); }),
      3);
  EXPECT_GT(run.result.tally.storesWritten, 0);
}

TEST(LawsonEndToEnd, CancelKeepsCompleteLines) {
  LawsonRun run(4);
  ASSERT_TRUE(run.Start());
  // Cancelled as the second store starts: its page is still requested but cut short before
  // its name, and the second prefecture is never started.
  run.progress.onFetchCount = [&run](const FetchProgress& fetch) {
    if (fetch.StoreDone == 2)
      run.progress.stop.Terminate();
  };
  run.Run({kTokyo, kKyoto});

  EXPECT_EQ(run.Csv(), ExpectedCsv({ExpectedLine(kTokyo, 0, run.services.lawson)}));
  const std::vector<std::string> kinds = run.RequestKinds();
  EXPECT_EQ(kinds.back(), "page " + sim::MakeStore(kTokyo, 1, "lawson").code);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "list"), 3);
  EXPECT_FALSE(run.scratchLeft);
  // The page the stop cut short is the stop's: nothing was missed.
  EXPECT_EQ(run.result.outcome, Outcome::Cancelled);
  EXPECT_EQ(run.result.tally.stopped, 1);
  EXPECT_EQ(run.result.tally.unrecognised, 0);
  EXPECT_TRUE(run.result.tally.missed.empty());
  EXPECT_TRUE(run.result.unrecognised.empty());
}

// A postal-code lookup that got no answer costs its store the code only: the store is
// written, the lookup counted apart from the pages, and the run is incomplete.
TEST(LawsonEndToEnd, PostalLookupsWithoutAnswerAreCountedApartFromPages) {
  LawsonRun run(4);
  ASSERT_TRUE(run.Start());
  sim::Fault fault{sim::FaultKind::ErrorStatus, "/PostanWs.aspx", 0};
  fault.status = 503;
  run.sim.SetFault(fault);
  run.Run({kTokyo});
  EXPECT_EQ(run.result.outcome, Outcome::Incomplete);
  EXPECT_EQ(run.result.tally.storesWritten, 4);
  EXPECT_EQ(run.result.tally.postalMissed, 4);
  EXPECT_EQ(run.result.tally.pagesMissed(), 0);
  const std::string summary = MissedSummary(run.result);
  EXPECT_NE(summary.find("郵便番号を調べられなかった店舗: 4 件"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("読めなかったページ"), std::string::npos) << summary;
  const std::vector<std::string> lines = run.CsvLinesUtf8();
  ASSERT_EQ(lines.size(), 5u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(test::SplitFields(lines[i]).at(2), "") << lines[i];
  }
}

// A forced stop breaks the request in flight off: that request is the stop's too, not a page
// the service failed to give.
TEST(LawsonEndToEnd, ARequestBrokenOffByAForcedStopIsNotMissed) {
  LawsonRun run(4);
  ASSERT_TRUE(run.Start());
  // Three list pages, the first store's page and its postal code, then the second store's
  // page, which never comes.
  run.sim.SetFault({sim::FaultKind::Stall, "/p/lawson/dtl/", 1});
  std::thread stopper([&run] {
    for (int i = 0; i < 2000 && run.sim.requests().size() < 6; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.progress.stop.Terminate();
    for (int i = 0; i < 2000 && !run.http; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.http->Abort();
  });
  run.Run({kTokyo});
  stopper.join();
  EXPECT_EQ(run.result.outcome, Outcome::Cancelled);
  EXPECT_EQ(run.result.tally.storesWritten, 1);
  EXPECT_EQ(run.result.tally.stopped, 1);
  EXPECT_EQ(run.result.tally.missingTotal(), 0);
  EXPECT_TRUE(run.result.tally.missed.empty());
}

TEST(LawsonEndToEnd, CancelWhilePagingSkipsTheStores) {
  LawsonRun run(6);
  ASSERT_TRUE(run.Start());
  run.progress.onCounting = [&run] { run.progress.stop.Terminate(); };
  run.Run({kTokyo, kKyoto});

  // The current page still counts; no store page is asked for and the count shows once.
  EXPECT_EQ(run.RequestKinds(), std::vector<std::string>{"list"});
  EXPECT_EQ(run.progress.counts, (std::vector<FetchCount>{{"東京都", 0, 3}}));
  EXPECT_FALSE(std::filesystem::exists(run.dir / "out.csv")) << "no store saved: no file made";
  EXPECT_EQ(run.result.tally.storesWritten, 0);
}

TEST(LawsonEndToEnd, CommandLineWritesTheSameFile) {
  LawsonRun run(4);
  ASSERT_TRUE(run.Start());
  CliProcess cli;
  ASSERT_TRUE(run.sim.WriteServices(cli.home / "kvx.ini"));
  const std::string out = (cli.home / "out.csv").string();

  const pid_t pid =
      cli.Spawn({"--chain", "lawson", "--prefecture", "13", "--prefecture", "26", "--output", out}, "0");
  ASSERT_GT(pid, 0);
  const int code = CliProcess::Wait(pid);
  ASSERT_TRUE(code >= 0 && code < 1000) << "ended by a signal or lost: " << code << "\n" << cli.Err();
  EXPECT_EQ(code, 0) << cli.Err();

  std::vector<std::string> expected;
  for (int prefecture : {kTokyo, kKyoto})
    for (int n = 0; n < 4; ++n)
      expected.push_back(ExpectedLine(prefecture, n, run.sim.services().lawson));
  EXPECT_EQ(test::ReadFile(out), ExpectedCsv(expected));
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

} // namespace
} // namespace varunda
