// The run driver and the output file: header, framing, prefecture order, cancel, write errors.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <string>
#include <vector>

#include "common/lines.h"
#include "common/codepage.h"
#include "common/sjis.h"
#include "run/csv_writer.h"
#include "run/driver.h"
#include "common/prefectures.h"
#include "run/progress.h"
#include "support/test_support.h"

using namespace varunda;
using varunda::test::ReadFile;
using varunda::test::TempDir;
using varunda::test::WriteFile;

namespace {

// Records the order of progress operations and adapter calls as one event list.
struct Journal : Progress {
  std::vector<std::string> events;
  void ProgressInit(int prefectureCount) override { events.push_back("init " + std::to_string(prefectureCount)); }
  void ProgressStep() override { events.push_back("step"); }
  void ShowFetchCount(const FetchProgress& fetch) override {
    events.push_back("count " + std::to_string(fetch.StoreDone) + "/" + std::to_string(fetch.StoreTotal));
  }
  void ShowCounting(const std::string&) override { events.push_back("counting"); }
  void RunFinished(const RunResult& result) override {
    events.push_back("finished " + std::to_string(result.tally.storesWritten));
  }
};

StoreRecord Store(const std::string& code) {
  StoreRecord r;
  r.code = code;
  r.name = DecodeUtf8("テスト店");
  return r;
}

// The 7-Eleven file's header line and the 7-Eleven line of Store(code), as the file holds them.
const std::string kSevenElevenHeader =
    DecodeUtf8("\"店舗コード\",\"店舗名\",\"郵便番号\",\"住所\",\"電話番号\",\"取り扱い商品・サービス\","
         "\"緯度（世界測地系）\",\"経度（世界測地系）\",\"ページURL\"");
std::string StoreLine(const std::string& code) {
  return "\"" + code + "\",\"" + DecodeUtf8("テスト店") + "\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",";
}

// A fake adapter for every chain: leaves a scratch file behind, writes `stores` records and
// logs its argument. `stopAt` asks for a stop after that many stores of the given call.
struct FakeChain {
  Journal& journal;
  StopToken& stop;
  int stores = 2;
  int callToStop = -1;  // 0-based adapter call during which the stop request comes
  int stopAfter = 1;    // stores finished in that call before the stop
  int calls = 0;

  void Run(RunState& state, const std::string& arg) {
    journal.events.push_back("adapter " + arg + " area=" + EncodeUtf8(state.AreaName, Unconvertible::Marked));
    WriteFile(state.context.ScratchFileName, "response");
    state.StoreDone = 0;
    state.StoreTotal = stores;
    for (int i = 0; i < stores; ++i) {
      state.WriteRecord(Store(arg + "-" + std::to_string(i)));
      ++state.StoreDone;
      state.ShowFetchCount();
      if (calls == callToStop && state.StoreDone == stopAfter) stop.Terminate();
      if (state.Terminated()) break;
    }
    ++calls;
  }
  Adapters adapters() {
    return {[this](RunState& s, const std::string& code) { Run(s, code); },
            [this](RunState& s, const std::string& name) { Run(s, EncodeUtf8(name, Unconvertible::Marked)); },
            [this](RunState& s, int index) { Run(s, std::to_string(index)); }};
  }
};

struct RunFixture : ::testing::Test {
  TempDir dir;
  Journal journal;
  StopToken stop;
  FakeChain fake{journal, stop};

  // One run with the settings folder in `dir`; every run of a test shares the one stop.
  RunResult Run(const RunChoices& choices, const Adapters& adapters) {
    const RunContext context(RunEnv{}, dir / "tmp.dat");
    return Execute(context, stop, journal, choices, adapters);
  }
  std::vector<std::string> FileLines(const std::filesystem::path& file) { return SplitLines(ReadFile(file)); }
};

}  // namespace

TEST(CsvFrame, HeaderLines) {
  EXPECT_EQ(EncodeUtf8(HeaderLine(Chain::SevenEleven), Unconvertible::Marked),
            "\"店舗コード\",\"店舗名\",\"郵便番号\",\"住所\",\"電話番号\",\"取り扱い商品・サービス\","
            "\"緯度（世界測地系）\",\"経度（世界測地系）\",\"ページURL\"");
  std::string eleven = "\"店舗コード\",\"店舗名\",\"郵便番号\",\"住所\",\"電話番号\",\"取り扱い商品・サービス\","
                       "\"営業時間\",\"備考\",\"緯度（世界測地系）\",\"経度（世界測地系）\",\"ページURL\"";
  EXPECT_EQ(EncodeUtf8(HeaderLine(Chain::Lawson), Unconvertible::Marked), eleven);
  EXPECT_EQ(EncodeUtf8(HeaderLine(Chain::FamilyMart), Unconvertible::Marked), eleven);
}

TEST(CsvFrame, RecordLineQuotesEveryFieldAndDoublesInnerQuotes) {
  StoreRecord r;
  r.code = "123";
  r.name = "say \"hi\", ok";
  r.address = DecodeUtf8("ソ表"); // trail bytes 0x5C stay untouched
  EXPECT_EQ(RecordLine(Chain::Lawson, r),
            "\"123\",\"say \"\"hi\"\", ok\",\"\",\"\x83\x5C\x95\x5C\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",");
}

TEST(CsvFrame, RecordLinePutsEachFieldInTheColumnOfItsChain) {
  const StoreRecord r{
      .code = "code",
      .name = "name",
      .postalCode = "postal",
      .address = "address",
      .telephone = "telephone",
      .services = "services",
      .hours = "hours",
      .remarks = "remarks",
      .latitude = "latitude",
      .longitude = "longitude",
      .pageUrl = "url",
  };
  // 7-Eleven has no hours or remarks columns; its line still has eleven fields.
  EXPECT_EQ(RecordLine(Chain::SevenEleven, r),
            R"("code","name","postal","address","telephone","services","latitude","longitude","url","","",)");
  const std::string eleven =
      R"("code","name","postal","address","telephone","services","hours","remarks","latitude","longitude","url",)";
  EXPECT_EQ(RecordLine(Chain::Lawson, r), eleven);
  EXPECT_EQ(RecordLine(Chain::FamilyMart, r), eleven);
}

TEST_F(RunFixture, SevenElevenRunWritesExactFrame) {
  fake.stores = 1;
  auto out = dir / "out.csv";
  const RunResult result = Run({Chain::SevenEleven, {12}, out}, fake.adapters());

  std::string bytes = ReadFile(out);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.front(), '"') << "no byte-order mark";
  EXPECT_EQ(bytes, kSevenElevenHeader + "\r\n" + StoreLine("13-0") + "\r\n");
  EXPECT_EQ(result.outcome, Outcome::Complete);
  EXPECT_EQ(result.tally.storesWritten, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp.dat"));
}

TEST_F(RunFixture, AdapterArgumentsAndOrderPerChain) {
  struct Case {
    Chain chain;
    std::vector<int> indexes;
    std::vector<std::string> adapterCalls;
  };
  const std::vector<Case> cases = {
      {Chain::SevenEleven, {12}, {"adapter 13 area=東京都"}},
      {Chain::Lawson, {25}, {"adapter 京都府 area=京都府"}},
      {Chain::FamilyMart, {2, 0}, {"adapter 0 area=北海道", "adapter 2 area=岩手県"}},
      {Chain::FamilyMart, {46, 46}, {"adapter 46 area=沖縄県"}},
  };
  for (const auto& c : cases) {
    journal.events.clear();
    fake.stores = 0;
    const RunResult result = Run({c.chain, c.indexes, dir / "out.csv"}, fake.adapters());
    std::vector<std::string> calls;
    for (const auto& e : journal.events) {
      if (e.rfind("adapter", 0) == 0) calls.push_back(e);
    }
    EXPECT_EQ(calls, c.adapterCalls);
    EXPECT_EQ(result.outcome, Outcome::NothingFound) << "no store handled";
    EXPECT_EQ(FileLines(dir / "out.csv").size(), 1u) << "header only";
  }
}

TEST_F(RunFixture, ProgressStepsBeforeEachAdapterAndFinishesWithTheResult) {
  fake.stores = 1;
  Run({Chain::Lawson, {0, 1, 2, 3, 4}, dir / "out.csv"}, fake.adapters());
  ASSERT_FALSE(journal.events.empty());
  EXPECT_EQ(journal.events.front(), "init 5");
  int steps = 0;
  for (std::size_t i = 0; i < journal.events.size(); ++i) {
    if (journal.events[i] != "step") continue;
    ++steps;
    ASSERT_LT(i + 1, journal.events.size());
    EXPECT_EQ(journal.events[i + 1].rfind("adapter", 0), 0u) << "a step comes right before its adapter";
  }
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(journal.events.back(), "finished 5");
  EXPECT_EQ(FileLines(dir / "out.csv").size(), 6u);
}

TEST_F(RunFixture, CancelDuringSecondOfThreeKeepsFinishedStoresAndStartsNoThird) {
  fake.stores = 3;
  fake.callToStop = 1;
  fake.stopAfter = 2;
  auto out = dir / "out.csv";
  Run({Chain::SevenEleven, {0, 1, 2}, out}, fake.adapters());

  auto lines = FileLines(out);
  ASSERT_EQ(lines.size(), 1u + 3u + 2u);
  EXPECT_EQ(lines[3], StoreLine("01-2"));
  EXPECT_EQ(lines[5], StoreLine("02-1"));
  for (const auto& e : journal.events) EXPECT_EQ(e.find("adapter 03"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp.dat"));
  std::string bytes = ReadFile(out);
  EXPECT_EQ(bytes.substr(bytes.size() - 3), ",\r\n");
}

TEST_F(RunFixture, UnopenableOutputEndsBeforeAnyAdapter) {
  auto out = dir / "missing-folder" / "out.csv";
  const RunResult result = Run({Chain::FamilyMart, {0}, out}, fake.adapters());
  EXPECT_EQ(result.outcome, Outcome::OutputError);
  EXPECT_EQ(result.error, out.string() + " に書き込めません");
  EXPECT_EQ(fake.calls, 0);
  EXPECT_EQ(journal.events, std::vector<std::string>{"finished 0"});
}

TEST_F(RunFixture, ADeviceAsOutputEndsBeforeAnyAdapter) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const RunResult result = Run({Chain::SevenEleven, {0, 1}, "/dev/full"}, fake.adapters());
  EXPECT_EQ(result.outcome, Outcome::OutputError);
  EXPECT_EQ(result.error.rfind("/dev/full", 0), 0u) << result.error;
  EXPECT_EQ(fake.calls, 0) << "refused before the header";
}

TEST_F(RunFixture, AFullDiskCutsTheFileBackToItsLastCompleteLine) {
  // A file-size limit stands in for a full disk: the second record fits only in part.
  Adapters adapters;
  adapters.sevenEleven = [](RunState& s, const std::string&) {
    s.WriteRecord(Store("a"));
    s.WriteRecord(Store("bbbbbbbbbbbbbbbbbbbb"));
    s.WriteRecord(Store("c"));
  };
  auto out = dir / "out.csv";
  const std::size_t fits = kSevenElevenHeader.size() + 2 + StoreLine("a").size() + 2 + 10;
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = fits;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const RunResult result = Run({Chain::SevenEleven, {0, 1}, out}, adapters);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);

  EXPECT_EQ(result.outcome, Outcome::OutputError);
  EXPECT_EQ(result.tally.storesWritten, 1);
  EXPECT_EQ(result.error, std::filesystem::absolute(out).string() + " に書き込めません");
  EXPECT_EQ(ReadFile(out), kSevenElevenHeader + "\r\n" + StoreLine("a") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.part"));
}

TEST(ProxyHint, NamesTheSettingWhenTheEnvironmentHasAProxyTheRunDidNotUse) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  Services services;
  EXPECT_EQ(ProxyHint(services), "");
  setenv("HTTPS_PROXY", "http://user:secret@proxy.example:8080", 1);
  const std::string hint = ProxyHint(services);
  EXPECT_NE(hint.find("HTTPS_PROXY"), std::string::npos) << hint;
  EXPECT_NE(hint.find("Proxy="), std::string::npos) << hint;
  EXPECT_EQ(hint.find("secret"), std::string::npos) << "the value is never shown";
  services.proxy = "proxy.example:8080";
  EXPECT_EQ(ProxyHint(services), "");
  unsetenv("HTTPS_PROXY");
}

TEST_F(RunFixture, AnExceptionInsideTheRunEndsItAsAFailureKeepingEveryLine) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    const char* said;
  };
  const Case cases[] = {
      {"memory exhausted", [] { throw std::bad_alloc(); }, "メモリが足りません"},
      {"a fault of the program's own", [] { throw std::logic_error("broken invariant"); }, "broken invariant"},
      {"anything else", [] { throw 42; }, "不明な例外"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Adapters adapters;
    adapters.sevenEleven = [&c](RunState& s, const std::string&) {
      WriteFile(s.context.ScratchFileName, "response");
      s.WriteRecord(Store("a"));
      s.WriteRecord(Store("b"));
      c.raise();
    };
    auto out = dir / "out.csv";
    const RunResult result = Run({Chain::SevenEleven, {0, 1}, out}, adapters);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_NE(result.error.find(c.said), std::string::npos) << result.error;
    EXPECT_TRUE(result.kept);
    EXPECT_EQ(ReadFile(out), kSevenElevenHeader + "\r\n" + StoreLine("a") + "\r\n" + StoreLine("b") + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.part"));
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp.dat"));
  }
}

TEST_F(RunFixture, OutputsThatAreNoPlaceForTheLinesAreRefusedBeforeAnyRequest) {
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  WriteFile(dir / "kvx.ini", "[Config]\r\nSelShop=1\r\n");
  std::filesystem::create_symlink(dir / "kvx.ini", dir / "settings-link.csv");
  struct Case {
    std::filesystem::path output;
    Outcome outcome;
    const char* message;
  };
  const Case cases[] = {
      {fifo, Outcome::OutputError, "はファイルではありません"},
      {dir / "folder", Outcome::OutputError, "はファイルではありません"},
      {dir / "kvx.ini", Outcome::OutputError, "自身のファイル"},
      {dir / "settings-link.csv", Outcome::OutputError, "自身のファイル"},
      {dir / "tmp.dat", Outcome::OutputError, "自身のファイル"},
      {dir / "Pelotra_csv", Outcome::OutputError, "自身のファイル"},
      {dir / "missing-folder" / "out.csv", Outcome::OutputError, "に書き込めません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string());
    const RunResult result = Run({Chain::FamilyMart, {0}, c.output}, fake.adapters());
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_EQ(fake.calls, 0);
  }
  EXPECT_EQ(ReadFile(dir / "kvx.ini"), "[Config]\r\nSelShop=1\r\n");
}

TEST_F(RunFixture, AScratchFileThatCannotBeClearedEndsTheRunBeforeAnyRequest) {
  // A folder with something in it where the scratch file goes: no answer could be kept, and
  // the run says so instead of reporting nothing found.
  std::filesystem::create_directory(dir / "tmp.dat");
  WriteFile(dir / "tmp.dat" / "inside", "x");
  WriteFile(dir / "out.csv", "previous\r\n");
  const RunResult result = Run({Chain::Lawson, {12}, dir / "out.csv"}, fake.adapters());
  EXPECT_EQ(result.outcome, Outcome::OutputError);
  EXPECT_EQ(result.error, (dir / "tmp.dat").string() + " に書き込めません");
  EXPECT_EQ(fake.calls, 0);
  EXPECT_EQ(ReadFile(dir / "out.csv"), "previous\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.part"));
}

TEST_F(RunFixture, OneRunPerOutputFile) {
  auto out = dir / "out.csv";
  CsvWriter first(out);
  ASSERT_TRUE(first.ok());
  const RunResult second = Run({Chain::Lawson, {0}, out}, fake.adapters());
  EXPECT_EQ(second.outcome, Outcome::InUse);
  EXPECT_EQ(fake.calls, 0);
  first.Finish(false);

  // A temporary that no run holds is what a crashed run left: it is never overwritten.
  WriteFile(dir / "out.csv.part", "lines of a crashed run\r\n");
  const RunResult leftover = Run({Chain::Lawson, {0}, out}, fake.adapters());
  EXPECT_EQ(leftover.outcome, Outcome::OutputError);
  EXPECT_NE(leftover.error.find(".part が残っています"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "out.csv.part"), "lines of a crashed run\r\n");
}

TEST_F(RunFixture, ARunThatReadNothingLeavesThePreviousFileAsItWas) {
  auto out = dir / "out.csv";
  WriteFile(out, "previous run's lines\r\n");
  Adapters adapters;
  adapters.familyMart = [](RunState& s, int) {
    s.NoteRequest({RequestStatus::Unreachable, 0, "refused"});
    s.NoteMissing("ファミリーマート店舗一覧", "https://host/famima/articleList", {RequestStatus::Unreachable, 0, "refused"});
  };
  const RunResult result = Run({Chain::FamilyMart, {0}, out}, adapters);
  EXPECT_EQ(result.outcome, Outcome::Unreachable);
  EXPECT_FALSE(result.kept);
  EXPECT_EQ(ReadFile(out), "previous run's lines\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.part"));
  // The report says what was missed, though nothing was replaced.
  ASSERT_EQ(result.report, dir / "out.csv.log");
  EXPECT_NE(ReadFile(result.report).find("https://host/famima/articleList\t接続できず"), std::string::npos);
}

TEST_F(RunFixture, OutcomesFollowWhatWasWrittenAndWhatWasMissed) {
  const RequestResult failed{RequestStatus::ErrorStatus, 503, ""};
  struct Case {
    const char* name;
    int stores;
    int answered;
    int recognised;
    bool missing;
    bool unrecognised;
    Outcome outcome;
  };
  const Case cases[] = {
      {"complete", 2, 3, 3, false, false, Outcome::Complete},
      {"nothing found", 0, 1, 1, false, false, Outcome::NothingFound},
      {"a store page failed", 2, 3, 3, true, false, Outcome::Incomplete},
      {"every store page failed", 0, 1, 1, true, false, Outcome::Incomplete},
      {"every answer an error", 0, 0, 0, true, false, Outcome::Unreachable},
      {"maintenance pages only", 0, 2, 1, false, true, Outcome::Unrecognised},
      {"a store page unrecognised", 1, 3, 2, false, true, Outcome::Incomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = dir / (std::string(c.name) + ".csv");
    WriteFile(out, "old\r\n");
    WriteFile(dir / (std::string(c.name) + ".csv.log"), "an earlier report");
    Adapters adapters;
    adapters.lawson = [&c, &failed](RunState& s, const std::string&) {
      for (int i = 0; i < c.answered; ++i) s.NoteRequest({RequestStatus::Answered, 200, ""});
      for (int i = 0; i < c.recognised; ++i) s.NoteRecognised();
      if (c.missing) {
        s.NoteRequest(failed);
        s.NoteMissing("ローソン店舗ページ", "https://host/p/lawson/dtl/1/", failed);
      }
      if (c.unrecognised) s.NoteUnrecognised("ローソン店舗ページ", "https://host/p/lawson/dtl/2/");
      for (int i = 0; i < c.stores; ++i) s.WriteRecord(Store(std::to_string(i)));
    };
    const RunResult result = Run({Chain::Lawson, {12}, out}, adapters);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.tally.storesWritten, c.stores);
    const bool readSomething = c.outcome != Outcome::Unreachable && c.outcome != Outcome::Unrecognised;
    EXPECT_EQ(result.kept, readSomething);
    EXPECT_EQ(FileLines(out).size(), readSomething ? 1u + static_cast<std::size_t>(c.stores) : 1u);
    const bool missed = c.missing || c.unrecognised;
    EXPECT_EQ(std::filesystem::exists(dir / (std::string(c.name) + ".csv.log")), missed)
        << "a report only when something was missed; an earlier one never outlives its run";
    EXPECT_EQ(MissedSummary(result).empty(), !missed);
  }
}

TEST_F(RunFixture, StandardOutputTakesTheLinesDirectly) {
  fake.stores = 1;
  ::testing::internal::CaptureStdout();
  const RunResult result = Run({Chain::SevenEleven, {12}, "-"}, fake.adapters());
  const std::string written = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result.outcome, Outcome::Complete);
  EXPECT_EQ(written, kSevenElevenHeader + "\r\n" + StoreLine("13-0") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "-"));
}

TEST(Prefectures, CodesAndNames) {
  EXPECT_EQ(PrefectureCode(0), "01");
  EXPECT_EQ(PrefectureCode(12), "13");
  EXPECT_EQ(PrefectureCode(46), "47");
  EXPECT_EQ(EncodeUtf8(PrefectureNameSjis(0), Unconvertible::Marked), "北海道");
  EXPECT_EQ(EncodeUtf8(PrefectureNameSjis(29), Unconvertible::Marked), "和歌山県");
  EXPECT_EQ(EncodeUtf8(PrefectureNameSjis(46), Unconvertible::Marked), "沖縄県");
}
