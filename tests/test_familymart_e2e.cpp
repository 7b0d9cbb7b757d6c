// FamilyMart runs through the real driver, adapter and HTTP client against the simulator,
// and through varunda-cli.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "chains/politeness.h"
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
using test::HalfWidthDigits;
using test::SplitFields;

constexpr const char* kHeaderUtf8 = test::kElevenColumnHeaderUtf8;

// One FamilyMart run of the real adapters; the pauses are recorded instead of slept.
struct FamilyMartRun : test::SimRun {
  explicit FamilyMartRun(int storesPerPrefecture) : SimRun(Chain::FamilyMart, storesPerPrefecture) {}

  // A fixture answering every list request, or the page of one store code.
  void ListFixture(const std::string& bytes) const { WriteFixture("famima_articleList", bytes); }
  void PageFixture(const std::string& code, const std::string& bytes) const {
    WriteFixture(sim::FixtureName("/famima/detailMap?account=famima&accmd=0&bid=" + code), bytes);
  }

  std::string PageUrl(const std::string& code) const {
    return "https://" + sim.services().familyMart + "/famima/detailMap?account=famima&accmd=0&bid=" + code;
  }
};

std::string PageTarget(const std::string& code) {
  return "/famima/detailMap?account=famima&accmd=0&bid=" + code;
}

std::string Hyphenated(const std::string& postal) {
  return postal.size() == 7 ? postal.substr(0, 3) + "-" + postal.substr(3) : postal;
}

// The items a store's icons give: each name followed by the blank before its title.
std::string Items(const sim::SimStore& store, std::size_t first, std::size_t last) {
  std::string items;
  for (std::size_t i = first; i < last; ++i) {
    if (!store.flags[i])
      continue;
    if (!items.empty())
      items += "、";
    items += std::string(sim::kFamilyMartItems[i]) + " ";
  }
  return items;
}

std::string TrimmedBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  while (!text.empty() && text.front() == ' ')
    text.erase(0, 1);
  return text;
}

// The simulated store pages give the postal code on every third store; the others leave it
// to the postal-code service, which knows the store's town.
bool PageGivesPostal(int n) { return n % 3 == 0; }

// What store n of a prefecture must look like in the file, the position compared loosely.
void ExpectStoreLine(const std::string& lineUtf8, int prefectureIndex, int n, const std::string& pageUrl) {
  const sim::SimStore store = sim::MakeStore(prefectureIndex, n, "famima");
  const std::vector<std::string> fields = SplitFields(lineUtf8);
  ASSERT_EQ(fields.size(), 11u) << lineUtf8;
  const std::string facilities = TrimmedBlanks(Items(store, 0, sim::kFamilyMartFacilityCount));
  const std::string payment = Items(store, sim::kFamilyMartFacilityCount, sim::kFamilyMartItems.size());
  const std::string services = facilities.empty() ? TrimmedBlanks(payment)
                               : payment.empty()  ? facilities
                                                  : facilities + "、" + payment;
  const std::string postal = PageGivesPostal(n) ? store.postal : sim::PostalCodeForTown(store.town);

  EXPECT_EQ(fields[0], store.code);
  EXPECT_EQ(fields[1], store.name);
  EXPECT_EQ(fields[2], postal.empty() ? "" : "〒" + Hyphenated(postal));
  EXPECT_EQ(fields[3], HalfWidthDigits(store.address));
  EXPECT_EQ(fields[4], store.phone);
  EXPECT_EQ(fields[5], services);
  EXPECT_EQ(fields[6], store.opens + " " + store.closes);
  EXPECT_EQ(fields[7], "");
  // The world-datum position lies within a few hundred metres of the Tokyo-datum one.
  EXPECT_NEAR(std::strtod(fields[8].c_str(), nullptr), store.tokyoLatitude, 0.01) << fields[8];
  EXPECT_NEAR(std::strtod(fields[9].c_str(), nullptr), store.tokyoLongitude, 0.01) << fields[9];
  EXPECT_EQ(fields[10], pageUrl);
}

void ExpectCrLfFrame(const std::string& csv, std::size_t lines) {
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.front(), '"');
  std::size_t ends = 0;
  for (std::size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 1)) {
    EXPECT_EQ(csv[at - 1], '\r');
    ++ends;
  }
  EXPECT_EQ(ends, lines);
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
}

TEST(FamilyMartEndToEnd, TwoPrefecturesGiveEveryStoreOnce) {
  FamilyMartRun run(4);
  ASSERT_TRUE(run.Start());
  run.Run({0, 46});

  ExpectCrLfFrame(run.Csv(), 9);
  const std::vector<std::string> lines = run.CsvLinesUtf8();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], kHeaderUtf8);
  const std::array<int, 2> prefectures{0, 46};
  for (std::size_t p = 0; p < prefectures.size(); ++p) {
    for (int n = 0; n < 4; ++n) {
      const std::string code = sim::MakeStore(prefectures[p], n, "famima").code;
      ExpectStoreLine(lines[1 + p * 4 + static_cast<std::size_t>(n)], prefectures[p], n, run.PageUrl(code));
    }
  }

  // Each list once, each store's page once although the list links it twice, the postal
  // service for the stores whose page gives no usable postal code; 500 ms after every list
  // and page request, 300 ms after every lookup.
  std::vector<std::string> expectedPaths;
  std::vector<std::chrono::milliseconds> expectedPauses;
  for (const int index : prefectures) {
    expectedPaths.push_back("/famima/articleList?account=famima&accmd=0&adr=" +
                            std::string(index == 0 ? "01" : "47") + "&pgret=7&c2=1");
    expectedPauses.push_back(kFamilyMartPause);
    for (int n = 0; n < 4; ++n) {
      expectedPaths.push_back(PageTarget(sim::MakeStore(index, n, "famima").code));
      expectedPauses.push_back(kFamilyMartPause);
      if (!PageGivesPostal(n))
        expectedPauses.push_back(kPostalCodePause);
    }
  }
  std::vector<std::string> paths;
  for (const std::string& target : run.Targets()) {
    if (target.rfind("/famima/", 0) == 0)
      paths.push_back(target);
  }
  EXPECT_EQ(paths, expectedPaths);
  EXPECT_EQ(run.pauses, expectedPauses);
  for (const sim::LoggedRequest& request : run.sim.requests()) {
    if (request.target.rfind("/famima/", 0) != 0)
      continue;
    const auto agent = request.headers.find("User-Agent");
    ASSERT_NE(agent, request.headers.end());
    EXPECT_EQ(agent->second, kFamilyMartIdentity);
  }

  // The count shows the store about to be fetched.
  ASSERT_EQ(run.progress.counts.size(), 8u);
  EXPECT_EQ(run.progress.counts[0], (FetchCount{"北海道", 1, 4}));
  EXPECT_EQ(run.progress.counts[7], (FetchCount{"沖縄県", 4, 4}));
  EXPECT_GT(run.result.tally.storesWritten, 0);
  EXPECT_FALSE(run.scratchLeft);
}

TEST(FamilyMartEndToEnd, CancelKeepsCompleteLinesAndStartsNothingMore) {
  FamilyMartRun run(4);
  ASSERT_TRUE(run.Start());
  // Asked to stop as the third store of 北海道 is announced: its page is still fetched, but
  // reading stops on its first line, so no partial store reaches the file.
  run.progress.onFetchCount = [&run](const FetchProgress& fetch) {
    if (fetch.StoreDone == 3)
      run.progress.stop.Terminate();
  };
  run.Run({0, 46});

  const std::vector<std::string> lines = run.CsvLinesUtf8();
  ASSERT_EQ(lines.size(), 3u);
  ExpectStoreLine(lines[2], 0, 1, run.PageUrl(sim::MakeStore(0, 1, "famima").code));
  ExpectCrLfFrame(run.Csv(), 3);
  const std::vector<std::string> targets = run.Targets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.back(), PageTarget(sim::MakeStore(0, 2, "famima").code));
  for (const std::string& target : targets)
    EXPECT_EQ(target.find("adr=47"), std::string::npos);
  EXPECT_FALSE(run.scratchLeft);
}

std::string FixtureText(const std::string& name) { return test::ReadFile(test::DataPath("familymart/" + name)); }

// The fixture list page with its count replaced.
std::string ListWithCount(const std::string& count) {
  std::string page = FixtureText("list.html");
  const std::string from = "<span>1,234</span>件";
  page.replace(page.find(from), from.size(), count);
  return page;
}

TEST(FamilyMartEndToEnd, CountAndLinksDecideWhichPagesAreFetched) {
  struct Case {
    const char* name;
    std::string count;
    std::vector<std::string> codes; // pages requested, in order
    int total;
  };
  const std::vector<Case> cases = {
      {"fewer links than the count", "1,234件", {"123", "AB7", "789", "555"}, 1234},
      {"more links than the count", "2件", {"123", "AB7"}, 2},
      {"count of 0", "0件", {}, 0},
      {"count not a number", "約12件", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamilyMartRun run(2);
    run.ListFixture(ListWithCount(c.count));
    ASSERT_TRUE(run.Start());
    run.Run({12});

    std::vector<std::string> expected{"/famima/articleList?account=famima&accmd=0&adr=13&pgret=7&c2=1"};
    for (const std::string& code : c.codes)
      expected.push_back(PageTarget(code));
    EXPECT_EQ(run.Targets(), expected);
    ASSERT_FALSE(run.progress.counts.empty());
    EXPECT_EQ(run.progress.counts.back().done, static_cast<int>(c.codes.size()));
    EXPECT_EQ(run.progress.counts.back().total, c.total);
    EXPECT_EQ(run.progress.counts.size(), std::max<std::size_t>(c.codes.size(), 1));
  }
}

TEST(FamilyMartEndToEnd, OnlyPagesWithANameWriteALine) {
  FamilyMartRun run(2);
  run.ListFixture(ListWithCount("3件"));
  run.PageFixture("123", FixtureText("page_full.html"));
  std::string nameless = FixtureText("page_full.html");
  nameless.erase(nameless.find("<h1"), nameless.find("</h1>") + 5 - nameless.find("<h1"));
  run.PageFixture("AB7", nameless);
  // 789 is unknown to the service, whose error page has no name either.
  ASSERT_TRUE(run.Start());
  run.Run({12});

  const std::vector<std::string> lines = run.CsvLinesUtf8();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "\"123\",\"ファミリーマート丸の内A&amp;B店\",\"〒100-0001\",\"東京都千代田区千代田1-1\","
            "\"03-1234-5678\",\"ATM 、マルチコピー機、現金 \",\"7:00 23:00\",\"\",\"35.6850068766104\","
            "\"139.91689734028\",\"" +
                run.PageUrl("123") + "\",");
  EXPECT_EQ(run.progress.counts.back().done, 3);
  EXPECT_GT(run.result.tally.storesWritten, 0);
}

TEST(FamilyMartEndToEnd, RequestsWithoutResponseGiveNoStore) {
  {
    SCOPED_TRACE("list");
    FamilyMartRun run(2);
    ASSERT_TRUE(run.Start());
    run.sim.SetFault({sim::FaultKind::Refuse, "/famima/articleList", 0});
    run.Run({0, 12});
    EXPECT_EQ(run.CsvLinesUtf8(), std::vector<std::string>{}) << "a run that reached nothing keeps no file";
    EXPECT_EQ(run.progress.counts, (std::vector<FetchCount>{{"北海道", 0, 0}, {"東京都", 0, 0}}));
    for (const std::string& target : run.Targets())
      EXPECT_EQ(target.find("/famima/detailMap"), std::string::npos);
    EXPECT_FALSE(run.scratchLeft);
  }
  {
    // After the first store's page, no page answers: the list page left in no scratch file
    // is never read as a store page.
    SCOPED_TRACE("store pages");
    FamilyMartRun run(3);
    run.ListFixture(ListWithCount("3件"));
    run.PageFixture("123", FixtureText("page_full.html"));
    ASSERT_TRUE(run.Start());
    run.sim.SetFault({sim::FaultKind::Refuse, "/famima/detailMap", 1});
    run.Run({12});
    const std::vector<std::string> lines = run.CsvLinesUtf8();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(SplitFields(lines[1]).at(0), "123");
    EXPECT_EQ(run.progress.counts.back().done, 3);
  }
}

// varunda-cli against the same simulator writes the same file as the run in this process.
TEST(FamilyMartEndToEnd, CommandLineWritesTheSameFile) {
  FamilyMartRun run(3);
  ASSERT_TRUE(run.Start());
  run.Run({0, 46});

  CliProcess cli;
  ASSERT_TRUE(run.sim.WriteServices(cli.home / "kvx.ini"));
  const std::filesystem::path out = cli.home / "cli.csv";
  EXPECT_EQ(CliProcess::Wait(cli.Spawn({"--chain", "familymart", "--prefecture", "1", "--prefecture",
                                        "沖縄県", "--output", out.string()},
                                       "0")),
            0)
      << cli.Err();
  EXPECT_EQ(test::ReadFile(out), run.Csv());
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

} // namespace
} // namespace varunda
