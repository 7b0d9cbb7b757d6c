// A 7-Eleven run through the real driver, adapter and HTTP client against the simulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/codepage.h"
#include "chains/politeness.h"
#include "chains/seven_eleven/seven_eleven_parse.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "run/run_state.h"
#include "sim/services.h"
#include "sim/sim_data.h"
#include "sim/simulator.h"
#include "tests/support/run_support.h"
#include "tests/support/sim_run.h"
#include "tests/support/test_support.h"

using namespace varunda;

namespace {

using test::CliProcess;
using test::FetchCount;
using test::HalfWidthDigits;
using test::SplitFields;

// The names the service's flags stand for, in the order of the output.
constexpr std::array<const char*, 16> kFlagNames{
    "たばこ",
    "お酒",
    "薬",
    "揚げ物総菜",
    "セブンカフェ",
    "セブンカフェスムージー",
    "セブンNOW",
    "セブンミール",
    "セブンあんしんお届け便",
    "ATM",
    "マルチコピー機",
    "モバイルバッテリーサービス",
    "店舗留置サービス",
    "お会計セルフレジ",
    "Tax Free",
    "ペットボトル回収機",
};

// The header row the CSV must open with, in UTF-8, taken from the shared test support.
constexpr const char* kHeaderUtf8 = test::kSevenElevenHeaderUtf8;

// One run of the real 7-Eleven adapter; pauses are recorded, not slept.
struct SevenElevenRun : test::SimRun {
  // When a fixtures folder is given, its files replace the simulator's answers. japanTime is
  // pinned so that every search asks for date-hour 2025040114 (tm_mon 3 is the fourth month), as
  // OnePoliteSearchPerPrefecture checks.
  explicit SevenElevenRun(int storesPerPrefecture, std::filesystem::path fixtures = {})
      : SimRun(Chain::SevenEleven, storesPerPrefecture, std::move(fixtures)) {
    japanTime = [] {
      std::tm t{};
      t.tm_year = 2025 - 1900;
      t.tm_mon = 3;
      t.tm_mday = 1;
      t.tm_hour = 14;
      t.tm_min = 5;
      return t;
    };
  }
};

// What a synthetic store must look like in the file, position fields aside.
void ExpectStoreLine(const std::string& lineUtf8, int prefectureIndex, int n, const std::string& mapHost) {
  // Rebuilds the simulator's store for this prefecture index and ordinal, so the expected fields
  // come from the same generator that served the answer.
  const sim::SimStore store = sim::MakeStore(prefectureIndex, n, "711");
  const std::vector<std::string> fields = SplitFields(lineUtf8);
  // Every line must have eleven fields. Fields 9 and 10 are expected to be empty.
  ASSERT_EQ(fields.size(), 11u) << lineUtf8;
  std::string services;
  // Joins the names of the set flags with 、 in table order. For example, flags 0 and 9 set give
  // たばこ、ATM.
  for (std::size_t i = 0; i < kFlagNames.size(); ++i) {
    if (!store.flags[i])
      continue;
    if (!services.empty())
      services += "、";
    services += kFlagNames[i];
  }
  EXPECT_EQ(fields[0], store.code);
  EXPECT_EQ(fields[1], store.name);
  EXPECT_EQ(fields[2], "〒" + store.postal);
  // The address is compared after converting its digits to half-width.
  EXPECT_EQ(fields[3], HalfWidthDigits(store.address));
  EXPECT_EQ(fields[4], store.phone);
  EXPECT_EQ(fields[5], services);
  // World-geodetic positions lie within a few hundred metres of the Tokyo-datum ones.
  EXPECT_NEAR(std::strtod(fields[6].c_str(), nullptr), store.tokyoLatitude, 0.01) << fields[6];
  EXPECT_NEAR(std::strtod(fields[7].c_str(), nullptr), store.tokyoLongitude, 0.01) << fields[7];
  EXPECT_EQ(fields[8], "https://" + mapHost + "/711map/info/" + store.code);
  EXPECT_EQ(fields[9], "");
  EXPECT_EQ(fields[10], "");
}

} // namespace

// Prefecture indexes 0, 12 and 46, with three stores each, give a header and nine store lines.
TEST(SevenElevenEndToEnd, ThreePrefecturesGiveHeaderAndEveryStore) {
  SevenElevenRun run(3);
  ASSERT_TRUE(run.Start());
  run.Run({0, 12, 46});

  const std::string csv = run.Csv();
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.front(), '"'); // no byte-order mark
  // The last line also ends in a comma followed by CRLF.
  EXPECT_EQ(csv.substr(csv.size() - 3), ",\r\n");
  std::size_t lineEnds = 0;
  // Counts line feeds and requires a carriage return before each one; ten means the header plus
  // nine stores.
  for (std::size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 1)) {
    EXPECT_EQ(csv[at - 1], '\r');
    ++lineEnds;
  }
  EXPECT_EQ(lineEnds, 10u);

  const std::vector<std::string> lines = run.CsvLinesUtf8();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], kHeaderUtf8);
  const std::string mapHost = run.sim.services().sevenElevenMap;
  const std::array<int, 3> prefectures{0, 12, 46};
  for (std::size_t p = 0; p < prefectures.size(); ++p) {
    for (int n = 0; n < 3; ++n)
      ExpectStoreLine(lines[1 + p * 3 + static_cast<std::size_t>(n)], prefectures[p], n, mapHost);
  }

  EXPECT_GT(run.result.tally.storesWritten, 0);
  EXPECT_FALSE(run.scratchLeft);
  // Three prefectures leave nine progress entries. Entry 0 names 北海道, entry 3 names 東京都, and entry
  // 5 shows 3 of 3 done.
  ASSERT_EQ(run.progress.counts.size(), 9u);
  EXPECT_EQ(run.progress.counts[0].area, "北海道");
  EXPECT_EQ(run.progress.counts[3].area, "東京都");
  EXPECT_EQ(run.progress.counts[5].done, 3);
  EXPECT_EQ(run.progress.counts[5].total, 3);
}

// With one store per prefecture and two prefectures, exactly two searches go out. Index 12 asks
// for code 13 and index 26 for code 27. Each search carries the pinned date-hour and a single
// referer, the map host's root.
TEST(SevenElevenEndToEnd, OnePoliteSearchPerPrefecture) {
  SevenElevenRun run(1);
  ASSERT_TRUE(run.Start());
  run.Run({12, 26});

  const std::vector<sim::LoggedRequest> requests = run.sim.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string referrer = "https://" + run.sim.services().sevenElevenMap + "/";
  const std::array<const char*, 2> codes{"13", "27"};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const sim::LoggedRequest& request = requests[i];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1/search-by-condition");
    EXPECT_EQ(request.body.size(), 737u);
    EXPECT_NE(request.body.find(std::string(R"("pre_code","value":")") + codes[i] + "\""), std::string::npos);
    EXPECT_NE(request.body.find(R"("value":"2025040114")"), std::string::npos);
    EXPECT_EQ(test::HeaderValues(request, "referer"), std::vector<std::string>{referrer});
  }
  // The full pause follows each search, before its answer is read and the next search goes out.
  EXPECT_EQ(run.pauses, (std::vector<std::chrono::milliseconds>{kSevenElevenPause, kSevenElevenPause}));
  // requestsAtPause holds the simulator's request count as each pause began. The values 1 then 2
  // put each pause after its own search and before the next.
  EXPECT_EQ(run.requestsAtPause, (std::vector<std::size_t>{1, 2}));
}

// The stop is asked from the progress callback once Tokyo reports its second store. Tokyo's third
// store and the last prefecture are therefore never written.
TEST(SevenElevenEndToEnd, CancelKeepsEveryCompleteLineAndStartsNoMore) {
  SevenElevenRun run(3);
  ASSERT_TRUE(run.Start());
  run.progress.onFetchCount = [&run](const FetchProgress& fetch) {
    if (fetch.AreaName == DecodeUtf8("東京都") && fetch.StoreDone == 2)
      run.progress.stop.Terminate();
  };
  run.Run({0, 12, 46});

  const std::vector<std::string> lines = run.CsvLinesUtf8();
  ASSERT_EQ(lines.size(), 6u); // header, three of 北海道, two of 東京都
  const std::string mapHost = run.sim.services().sevenElevenMap;
  // The last Hokkaido line and the last Tokyo line match stores 2 and 1 of their prefectures, so
  // the lines that were kept are whole and in their places.
  ExpectStoreLine(lines[3], 0, 2, mapHost);
  ExpectStoreLine(lines[5], 12, 1, mapHost);
  // Only two searches went out; the prefecture after the stop is never asked for.
  EXPECT_EQ(run.sim.requests().size(), 2u);
  EXPECT_FALSE(run.scratchLeft);
  EXPECT_EQ(run.progress.finished, 1);
}

// In each case both searches (indexes 12 and 13) yield no store, whether through the count, a
// fixture or a fault, and progress shows 0 of 0 for each. Only a count of zero gives NothingFound
// and keeps a file, which holds the header alone.
TEST(SevenElevenEndToEnd, AnswersWithoutStoresWriteNothingAndShowTheCountOnce) {
  struct Case {
    const char* name;
    int stores;
    sim::FaultKind fault;
    const char* answerFixture; // replaces the service's answer when set
    Outcome outcome;
    bool kept;                 // a run that read nothing leaves no file of its own
  };
  const std::vector<Case> cases = {
      {"count of 0", 0, sim::FaultKind::None, nullptr, Outcome::NothingFound, true},
      {"answer on one line", 2, sim::FaultKind::None, "seven_eleven/one_line.json", Outcome::Unrecognised, false},
      {"no response", 2, sim::FaultKind::Refuse, nullptr, Outcome::Unreachable, false},
      {"error page", 2, sim::FaultKind::ErrorStatus, nullptr, Outcome::Unreachable, false},
      {"empty answer", 2, sim::FaultKind::Empty, nullptr, Outcome::Unrecognised, false},
      {"stores announced and none listed", 2, sim::FaultKind::None, "seven_eleven/announced_none.json",
       Outcome::Unrecognised, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir fixtures;
    // The fixture is saved under the name the simulator derives from the search path, so it stands
    // in for the answer to every search.
    if (c.answerFixture != nullptr) {
      test::WriteFile(fixtures / sim::FixtureName(kSevenElevenSearchPath),
                      test::ReadFile(test::DataPath(c.answerFixture)));
    }
    SevenElevenRun run(c.stores, fixtures.path());
    ASSERT_TRUE(run.Start());
    run.sim.SetFault({c.fault, "", 0});
    run.Run({12, 13});
    // Both prefectures are searched, even when the first answer fails.
    EXPECT_EQ(run.sim.requests().size(), 2u);
    EXPECT_EQ(run.CsvLinesUtf8(), c.kept ? std::vector<std::string>{kHeaderUtf8} : std::vector<std::string>{});
    ASSERT_EQ(run.progress.counts.size(), 2u);
    for (const FetchCount& count : run.progress.counts) {
      EXPECT_EQ(count.done, 0);
      EXPECT_EQ(count.total, 0);
    }
    EXPECT_EQ(run.result.outcome, c.outcome);
    EXPECT_FALSE(run.scratchLeft);
  }
}

// Calls the simulator's 7-Eleven handler directly. A body for prefecture 13 gets a 200 answer that
// the real parser reads as two stores, and the second of them is the generator's store 1 of index
// 12.
TEST(SevenElevenService, AnswersTheSearchedPrefectureOnly) {
  sim::SimConfig config;
  config.storesPerPrefecture = 2;
  std::tm local{};
  // tm_year 125 means 2025; with month 0 and day 1, this is the time whose date-hour goes into the
  // body.
  local.tm_year = 125;
  local.tm_mday = 1;
  sim::SimRequest request{
      "POST", kSevenElevenSearchPath, kSevenElevenSearchPath, {}, SevenElevenSearchBody("13", local)};

  const sim::SimResponse answer = sim::ServeSevenEleven(config, request);
  EXPECT_EQ(answer.status, 200);
  const SevenElevenStores stores = ParseSevenEleven(SplitLines(answer.body), "map", [] { return false; });
  EXPECT_EQ(stores.total, 2);
  ASSERT_EQ(stores.records.size(), 2u);
  EXPECT_EQ(stores.records[1].code, sim::MakeStore(12, 1, "711").code);
  // Only escapes and ASCII: the answer carries no byte of any code page.
  for (char c : answer.body)
    EXPECT_LT(static_cast<unsigned char>(c), 0x80u);

  // Prefecture code 48 gets an answer the parser counts as zero stores. A body with no search
  // conditions gets status 400.
  request.body = SevenElevenSearchBody("48", local);
  EXPECT_EQ(
      ParseSevenEleven(SplitLines(sim::ServeSevenEleven(config, request).body), "map", [] { return false; })
          .total,
      0);
  request.body = "{}";
  EXPECT_EQ(sim::ServeSevenEleven(config, request).status, 400);
}

// The reference CSV comes from the in-process driver for indexes 0, 12 and 46. The command line is
// then run against the same simulator with those prefectures named as 47, 東京都 and 01, in a
// different order. For the bytes to match, the command line must write the prefectures in the
// driver's order, whatever the order of its arguments.
TEST(SevenElevenCommandLine, WritesTheSameBytesAsTheDriver) {
  SevenElevenRun reference(3);
  ASSERT_TRUE(reference.Start());
  reference.Run({0, 12, 46});
  const std::string expected = reference.Csv();
  ASSERT_EQ(SplitLines(expected).size(), 10u);

  // The same simulator answers the command line, so every byte must agree.
  CliProcess cli;
  // Writes a kvx.ini into the command line's home folder that points its services at this
  // simulator.
  ASSERT_TRUE(reference.sim.WriteServices(cli.home / "kvx.ini"));
  const std::filesystem::path out = cli.home / "out.csv";
  const pid_t pid = cli.Spawn({"--chain", "seven-eleven", "--prefecture", "47", "--prefecture", "東京都",
                               "--prefecture", "01", "--output", out.string()},
                              "0");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(CliProcess::Wait(pid), 0) << cli.Err();
  EXPECT_EQ(test::ReadFile(out), expected);
  // The run must leave no tmp.dat in the home folder.
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

TEST(SevenElevenCommandLine, InterruptKeepsEveryCompleteLine) {
  SevenElevenRun reference(3);
  ASSERT_TRUE(reference.Start());
  reference.Run({0, 12, 26, 46});
  const Lines expected = SplitLines(reference.Csv());
  // Four prefectures with three stores each give thirteen reference lines, the header included.
  ASSERT_EQ(expected.size(), 13u);

  CliProcess cli;
  ASSERT_TRUE(reference.sim.WriteServices(cli.home / "kvx.ini"));
  const std::filesystem::path out = cli.home / "out.csv";
  // Full pauses: the interrupt lands while the second prefecture's search is answered.
  const pid_t pid = cli.Spawn({"--chain", "seven-eleven", "--prefecture", "1", "--prefecture", "13",
                               "--prefecture", "27", "--prefecture", "47", "--output", out.string()},
                              "1");
  ASSERT_GT(pid, 0);
  // The lines go to the temporary beside the output until the run ends.
  const std::filesystem::path part = cli.home / "out.csv.part";
  // Polls every 10 ms, up to 1200 times, until the .part file holds more than the header, and only
  // then interrupts.
  for (int i = 0; i < 1200; ++i) {
    if (std::filesystem::exists(part) && SplitLines(test::ReadFile(part)).size() > 1)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGINT);
  // 130 is 128 plus SIGINT's number, 2.
  EXPECT_EQ(CliProcess::Wait(pid), 130) << cli.Err();

  const std::string bytes = test::ReadFile(out);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const Lines lines = SplitLines(bytes);
  // At least four lines means the header plus the first prefecture's three stores. Each line kept
  // must equal the reference line at the same position.
  EXPECT_GE(lines.size(), 4u);
  EXPECT_LT(lines.size(), expected.size()) << "the run stopped early";
  for (std::size_t i = 0; i < lines.size() && i < expected.size(); ++i)
    EXPECT_EQ(lines[i], expected[i]) << i;
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

namespace varunda {
namespace {

// The service's dates are Japan's: the search asks by Japan's date and hour whatever zone the
// machine keeps.
TEST(SevenElevenCommandLine, SearchesByJapansHourInEveryTimeZone) {
  // Japan's date-hour from the wall clock, whatever the TZ: nine hours are added to the epoch
  // time, and gmtime_r breaks the result down as UTC.
  const auto japanHour = [] {
    const std::time_t japan = std::time(nullptr) + 9 * 60 * 60;
    std::tm time{};
    gmtime_r(&japan, &time);
    return SevenElevenDateHour(time);
  };
  for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Kolkata", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    sim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    CliProcess cli;
    // TZ is set only in the child's environment; each zone also gets its own simulator and home
    // folder.
    cli.env.push_back(std::string("TZ=") + zone);
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    const std::string before = japanHour();
    const int code = CliProcess::Wait(
        cli.Spawn({"--chain", "seven-eleven", "--prefecture", "13", "--output", (cli.home / "o.csv").string()}, "0"));
    const std::string after = japanHour();
    EXPECT_EQ(code, 0) << cli.Err();
    const auto log = sim.requests();
    ASSERT_EQ(log.size(), 1u);
    // The hour may turn during the run: either side of it is Japan's.
    const bool before_ = log[0].body.find(before) != std::string::npos;
    const bool after_ = log[0].body.find(after) != std::string::npos;
    EXPECT_TRUE(before_ || after_) << before << " " << log[0].body;
  }
}

}  // namespace
}  // namespace varunda

// Fewer stores listed than the count announced: the stores listed are kept and the run says
// how many are missing, in the report beside the file.
TEST(SevenElevenEndToEnd, AListShortOfItsCountIsIncomplete) {
  test::TempDir fixtures;
  // Rewrites the count in two_stores.json from 2 to 5, so the answer announces five stores but
  // lists two.
  test::WriteFile(fixtures / sim::FixtureName(kSevenElevenSearchPath),
                  test::ReplacedAll(test::ReadFile(test::DataPath("seven_eleven/two_stores.json")), "\"found\": 2",
                                    "\"found\": 5"));
  SevenElevenRun run(2, fixtures.path());
  ASSERT_TRUE(run.Start());
  run.Run({12});
  EXPECT_EQ(run.result.outcome, Outcome::Incomplete);
  EXPECT_EQ(run.result.tally.storesWritten, 2);
  // The 2 stores written and the 3 short add up to the announced 5; both the report file and the
  // summary must state the shortfall.
  EXPECT_EQ(run.result.tally.storesShort, 3);
  ASSERT_FALSE(run.result.report.empty());
  const std::string report = test::ReadFile(run.result.report);
  EXPECT_NE(report.find("件数不足\t5 件の表示に 2 件"), std::string::npos) << report;
  EXPECT_NE(MissedSummary(run.result).find("一覧に載らなかった店舗: 3 件"), std::string::npos);
}
