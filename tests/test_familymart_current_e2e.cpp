// FamilyMart on its points service: runs through the real driver, adapter and HTTP client
// against the simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "chains/familymart/familymart_points.h"
#include "chains/familymart/familymart_points_parse.h"
#include "chains/politeness.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "run/run_state.h"
#include "sim/simulator.h"
#include "tests/support/run_support.h"
#include "tests/support/sim_run.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

// The whole file for 北海道, 東京都 and 沖縄県 with five synthetic stores each: of every five,
// the fourth opens in 2099 and the fifth is not public, so three are written; the second of
// each gives neither postal code nor telephone, and its code comes from the postal service.
// "HOST" stands for the simulator's host and port.
constexpr const char* kExpectedUtf8 =
    "\"店舗コード\",\"店舗名\",\"郵便番号\",\"住所\",\"電話番号\",\"取り扱い商品・サービス\",\"営業時間\","
    "\"備考\",\"緯度（世界測地系）\",\"経度（世界測地系）\",\"ページURL\"\r\n"
    R"("01000001","ファミリーマート札幌本町店","〒060-1001","北海道札幌市中央区本町1丁目19-11","011-811-0066","","7:00～23:00","","43.028668","141.318823","https://HOST/points/01000001",)"
    "\r\n"
    R"("01000002","ファミリーマート旭川本町店","〒060-2001","北海道旭川市本町二丁目25-12","","","7:00～23:00","","43.032867","141.299425","https://HOST/points/01000002",)"
    "\r\n"
    R"("01000003","ファミリーマート函館本町店","〒060-3001","北海道函館市本町1-8-13","011-820-9166","","24時間","","43.101461","141.368916","https://HOST/points/01000003",)"
    "\r\n"
    R"("13000003","ファミリーマート八王子若葉店","〒100-3121","東京都八王子市若葉五丁目24-10","03-1105-9243","","24時間","","35.675226","139.685698","https://HOST/points/13000003",)"
    "\r\n"
    R"("13000001","ファミリーマート千代田若葉店","〒100-1121","東京都千代田区若葉4丁目2-13","03-5026-1812","","24時間","","35.725720","139.658597","https://HOST/points/13000001",)"
    "\r\n"
    R"("13000002","ファミリーマート新宿若葉店","〒100-2121","東京都新宿区若葉1-3-15","","","24時間","","35.730121","139.719492","https://HOST/points/13000002",)"
    "\r\n"
    R"("47000001","ファミリーマート那覇泉町店","〒900-1141","沖縄県那覇市泉町四丁目26-20","098-101-4842","","24時間","","26.199130","127.696830","https://HOST/points/47000001",)"
    "\r\n"
    R"("47000002","ファミリーマート沖縄泉町店","〒900-2141","沖縄県沖縄市泉町4丁目11-19","","","24時間","","26.197730","127.694330","https://HOST/points/47000002",)"
    "\r\n"
    R"("47000003","ファミリーマート浦添泉町店","〒900-3141","沖縄県浦添市泉町1丁目17-13","098-129-5836","","24時間","","26.209929","127.666832","https://HOST/points/47000003",)"
    "\r\n";

std::tm JapanNoon() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 13;
  t.tm_hour = 12;
  return t;
}

using test::ReplacedAll;

// Runs of FamilyMart on the points service; one set of adapters serves every run, as in the
// window.
struct PointsRun : test::SimRun {
  explicit PointsRun(int storesPerPrefecture) : SimRun(Chain::FamilyMart, storesPerPrefecture) {
    adapters.familyMart = FetchFamilyMartPoints;
    japanTime = JapanNoon;
  }

  // A fixture answering one cell in place of the simulated service.
  void CellFixture(const std::string& cell, const std::string& body) const {
    WriteFixture(sim::FixtureName(kFamilyMartPointsPath + cell), body);
  }

  std::string Expected() const { return DecodeUtf8(ReplacedAll(kExpectedUtf8, "HOST", sim.hostPort())); }
};

std::vector<std::string> CellTargets() {
  std::vector<std::string> targets;
  for (const std::string& cell : FamilyMartPointsCells())
    targets.push_back(kFamilyMartPointsPath + cell);
  return targets;
}

TEST(FamilyMartPointsEndToEnd, ThreePrefecturesByteForByte) {
  PointsRun run(5);
  ASSERT_TRUE(run.Start());
  const RunResult result = run.Run({0, 12, 46});

  EXPECT_EQ(run.Csv(), run.Expected());
  EXPECT_EQ(result.outcome, Outcome::Complete);
  EXPECT_EQ(result.tally.storesWritten, 9);
  EXPECT_FALSE(std::filesystem::exists(run.dir / "tmp.dat"));

  // Every cell once, in order, for the whole run; then the postal codes the answers lacked.
  std::vector<std::string> expected = CellTargets();
  const std::vector<std::string> targets = run.Targets();
  ASSERT_EQ(targets.size(), expected.size() + 3);
  EXPECT_EQ(std::vector<std::string>(targets.begin(), targets.begin() + 51), expected);
  for (std::size_t i = 51; i < targets.size(); ++i)
    EXPECT_TRUE(targets[i].starts_with("/PostanWs.aspx")) << targets[i];
  // FamilyMart's pause after every cell.
  ASSERT_GE(run.pauses.size(), 51u);
  for (std::size_t i = 0; i < 51; ++i)
    EXPECT_EQ(run.pauses[i], kFamilyMartPause) << i;
  // The counts of each prefecture as its stores are written.
  ASSERT_EQ(run.progress.counts.size(), 9u);
  EXPECT_EQ(run.progress.counts[3], (test::FetchCount{"東京都", 1, 3}));
  EXPECT_EQ(run.progress.counts[8], (test::FetchCount{"沖縄県", 3, 3}));
}

TEST(FamilyMartPointsEndToEnd, EveryRunAsksTheCellsAfresh) {
  PointsRun run(5);
  ASSERT_TRUE(run.Start());
  run.Run({12});
  ASSERT_EQ(run.sim.requests().size(), 52u);
  const std::string tokyo = run.Csv();

  // The same adapter in a second run, with a store the first run did not see.
  run.CellFixture("xn7z", R"({"items":[{"key":"13999999","name":"新店","address":"東京都港区芝公園4-2-8",)"
                          R"("latitude":35.6586,"longitude":139.7454,"extra_fields":{"PublicFlg":"1",)"
                          R"("ZipCode":"1050011","I1":"24時間"}}]})");
  run.sim.ClearRequests();
  run.Run({0, 12});
  EXPECT_EQ(run.sim.requests().size(), 51u + 2u);
  const std::string csv = run.Csv();
  EXPECT_NE(csv.find(DecodeUtf8("ファミリーマート新店")), std::string::npos);
  EXPECT_NE(csv.find(tokyo.substr(tokyo.find("\r\n") + 2)), std::string::npos);
}

// Cells that fail or answer something else cost their stores only; the run says so.
TEST(FamilyMartPointsEndToEnd, ACellMissedCostsItsStoresOnly) {
  const std::string expectedAll = DecodeUtf8(kExpectedUtf8);
  const Lines all = SplitLines(expectedAll);
  struct Case {
    const char* name;
    sim::FaultKind fault;
    const char* faultPath;
    const char* fixtureCell;
    std::string fixture;
    std::vector<std::size_t> linesWritten; // of the full file's lines
    Outcome outcome;
    const char* missedCell;
    std::vector<int> prefectures = {0, 12, 46};
  };
  // 沖縄県's stores lie in cell "w", 北海道's in "xp", 東京都's in "xn76" and "xn77".
  const std::vector<Case> cases = {
      {"an error status",
       sim::FaultKind::ErrorStatus,
       "/api/points/w",
       nullptr,
       "",
       {0, 1, 2, 3, 4, 5, 6},
       Outcome::Incomplete,
       "w"},
      {"a maintenance page",
       sim::FaultKind::None,
       "",
       "xn77",
       "<html><body>メンテナンス中</body></html>\n",
       {0, 1, 2, 3, 4, 7, 8, 9},
       Outcome::Incomplete,
       "xn77"},
      {"a broken answer",
       sim::FaultKind::None,
       "",
       "xp",
       R"({"items":[{"key":)",
       {0, 4, 5, 6, 7, 8, 9},
       Outcome::Incomplete,
       "xp"},
      // 50 cells read and one not, and the one not read held every store asked for: the
      // run read most of what it needed, so it is incomplete, not "nothing recognised".
      {"the only prefecture's cell unrecognised",
       sim::FaultKind::None,
       "",
       "w",
       "<html><body>メンテナンス中</body></html>\n",
       {},
       Outcome::Incomplete,
       "w",
       {46}},
      {"every cell refused",
       sim::FaultKind::Refuse,
       "/api/points/",
       nullptr,
       "",
       {},
       Outcome::Unreachable,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointsRun run(5);
    if (c.fixtureCell != nullptr)
      run.CellFixture(c.fixtureCell, c.fixture);
    ASSERT_TRUE(run.Start());
    run.sim.SetFault({c.fault, c.faultPath, 0});
    const RunResult result = run.Run(c.prefectures);

    std::string expected;
    for (std::size_t line : c.linesWritten)
      expected += all[line] + "\r\n";
    // A run that saved no store leaves no file of its own.
    if (c.linesWritten.empty())
      EXPECT_FALSE(std::filesystem::exists(run.dir / "out.csv"));
    else
      EXPECT_EQ(run.Csv(), ReplacedAll(expected, "HOST", run.sim.hostPort()));
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.missedCell != nullptr) {
      ASSERT_EQ(result.tally.missed.size(), 1u);
      EXPECT_EQ(result.tally.missed[0].what, std::string("ファミリーマート店舗位置 ") + c.missedCell);
      EXPECT_EQ(result.tally.missed[0].url, FamilyMartPointsUrl(run.sim.hostPort(), c.missedCell));
    } else {
      EXPECT_EQ(result.tally.missed.size(), 51u);
    }
  }
}

TEST(FamilyMartPointsEndToEnd, AStoreInTwoCellsIsWrittenOnce) {
  PointsRun run(5);
  // A later cell lists a Tokyo store again under another name, and one store of its own.
  run.CellFixture(
      "xn7z",
      R"({"items":[)"
      R"({"key":"13000001","name":"重複店","address":"東京都千代田区","extra_fields":{"PublicFlg":"1","ZipCode":"1000001"}},)"
      R"({"key":"13999999","name":"芝公園店","address":"東京都港区芝公園4-2-8","latitude":35.6586,"longitude":139.7454,)"
      R"("extra_fields":{"PublicFlg":"1","ZipCode":"105-0011","Tel":"03-0000-0000","I1":"6:00～24:00"}}]})");
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.Run({12}).outcome, Outcome::Complete);
  const Lines lines = SplitLines(run.Csv());
  const Lines expected = SplitLines(run.Expected());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], expected[4]);
  EXPECT_EQ(lines[2], expected[5]);
  EXPECT_EQ(lines[3], expected[6]);
  EXPECT_EQ(
      EncodeUtf8(lines[4], Unconvertible::Marked),
      R"("13999999","ファミリーマート芝公園店","〒105-0011","東京都港区芝公園4-2-8","03-0000-0000","","6:00～24:00","","35.6586","139.7454","https://)" +
          run.sim.hostPort() + R"(/points/13999999",)");
}

TEST(FamilyMartPointsEndToEnd, AStopBetweenCellsAsksNoMore) {
  PointsRun run(5);
  ASSERT_TRUE(run.Start());
  run.onPause = [&run] {
    if (run.pauses.size() == 10)
      run.progress.stop.Terminate();
  };
  const RunResult result = run.Run({0, 12, 46});
  EXPECT_EQ(result.outcome, Outcome::Cancelled);
  EXPECT_EQ(run.sim.requests().size(), 10u);
  EXPECT_FALSE(std::filesystem::exists(run.dir / "out.csv")) << "no store saved: no file made";
  EXPECT_TRUE(result.previousKept);
  EXPECT_EQ(result.tally.storesWritten, 0);
}

// The same file through the command line with --api current, byte for byte.
TEST(FamilyMartPointsCommandLine, ApiCurrentWritesTheExpectedFile) {
  PointsRun run(5);
  ASSERT_TRUE(run.Start());
  test::CliProcess cli;
  ASSERT_TRUE(run.sim.WriteServices(cli.home / "kvx.ini"));
  const auto out = cli.home / "out.csv";
  ASSERT_EQ(test::CliProcess::Wait(cli.Spawn({"--api", "current", "--chain", "familymart", "--prefecture", "1",
                                              "--prefecture", "13", "--prefecture", "47", "--output", out.string()},
                                             "0")),
            0)
      << cli.Err();
  EXPECT_EQ(test::ReadFile(out), run.Expected());
  for (const auto& request : run.sim.requests())
    EXPECT_EQ(request.target.rfind("/famima/", 0), std::string::npos) << "the described service is not asked";
}

} // namespace
} // namespace varunda
