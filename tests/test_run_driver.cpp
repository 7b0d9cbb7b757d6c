// The run driver and the output file: header, framing, prefecture order, cancel, write errors.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <csignal>
#include <functional>
#include <map>

#include <string>
#include <vector>

#include "common/lines.h"
#include "common/codepage.h"
#include "common/json_value.h"
#include "common/sjis.h"
#include "chains/fetch.h"
#include "run/csv_writer.h"
#include "run/driver.h"
#include "common/prefectures.h"
#include "run/progress.h"
#include "run/resume_state.h"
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

TEST(GeoJsonFrame, FeatureTakesTheCsvsPositionOrNoneAndEscapesItsText) {
  struct Case {
    const char* latitude;
    const char* longitude;
    const char* geometry;
  };
  for (const Case& c : {Case{"35.6812", "139.7671", R"({"type":"Point","coordinates":[139.7671,35.6812]})"},
                        Case{"-0.5e1", "0", R"({"type":"Point","coordinates":[0,-0.5e1]})"},
                        Case{"", "139.7671", "null"}, Case{"35.6812", "", "null"}, Case{"北緯35", "139", "null"},
                        Case{"35.", "139", "null"}, Case{"035", "139", "null"}, Case{"+35", "139", "null"},
                        Case{"95", "139", "null"}, Case{"35", "181", "null"}, Case{"35 ", "139", "null"}}) {
    SCOPED_TRACE(std::string(c.latitude) + " " + c.longitude);
    StoreRecord r;
    r.latitude = c.latitude;
    r.longitude = c.longitude;
    const std::string text = FeatureText(Chain::Lawson, r);
    EXPECT_EQ(text.substr(0, text.find(",\"properties\"")), std::string(R"({"type":"Feature","geometry":)") + c.geometry);
    EXPECT_TRUE(ReadJson(text).has_value()) << text;
  }

  StoreRecord r;
  r.code = "1";
  r.name = DecodeUtf8("ソ\"表\\\t\x01");
  r.remarks = "a\r\nb";
  const std::string text = FeatureText(Chain::SevenEleven, r);
  EXPECT_NE(text.find(R"("chain":"seven-eleven","code":"1","name":"ソ\"表\\\u0009\u0001",)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("remarks":"a\u000d\u000ab",)"), std::string::npos) << text;
  const std::optional<JsonValue> read = ReadJson(text);
  ASSERT_TRUE(read.has_value()) << text;
  const JsonValue* properties = read->Member("properties");
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(properties->Member("name")->text, "ソ\"表\\\t\x01");
  for (const char* key : {"postal_code", "address", "phone", "services", "hours", "url"})
    EXPECT_EQ(properties->Member(key)->text, "") << key;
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

TEST_F(RunFixture, TheResumeRecordFollowsTheRunAndAResumeStepsOverWhatItHolds) {
  fake.stores = 2;
  const auto whole = dir / "whole.csv";
  const auto out = dir / "out.csv";
  const auto record = dir / "out.csv.resume";
  const RunChoices choices{Chain::SevenEleven, {0, 1, 2}, out};
  RunChoices wholeChoices = choices;
  wholeChoices.output = whole;
  Run(wholeChoices, fake.adapters());
  EXPECT_FALSE(std::filesystem::exists(dir / "whole.csv.resume")) << "every prefecture done: nothing to continue";

  // A record from an earlier run goes when a run starts afresh; a cancel in the second
  // prefecture leaves one naming the first as done, its lines in the file.
  WriteFile(record, "stale");
  fake.callToStop = fake.calls + 1;
  fake.stopAfter = 1;
  const RunResult cancelled = Run(choices, fake.adapters());
  ASSERT_EQ(cancelled.outcome, Outcome::Cancelled);
  const ResumeStateRead read = ReadResumeState(record);
  ASSERT_TRUE(read.state) << read.problem;
  EXPECT_EQ(read.state->lines, LinesPlace::Output);
  EXPECT_EQ(read.state->done, (std::vector<DonePrefecture>{{0, true}}));
  EXPECT_EQ(read.state->tally.storesWritten, 2);
  const std::string firstPrefecture = kSevenElevenHeader + "\r\n" + StoreLine("01-0") + "\r\n" + StoreLine("01-1") + "\r\n";
  EXPECT_EQ(read.state->length, firstPrefecture.size());

  // The resume counts the done prefecture as a step, asks only for the others and ends with
  // the whole run's counts and bytes.
  journal.events.clear();
  RunChoices resume = choices;
  resume.resume = true;
  fake.callToStop = -1;
  const RunContext context(RunEnv{}, dir / "tmp.dat");
  StopToken going;
  const RunResult resumed = Execute(context, going, journal, resume, fake.adapters());
  EXPECT_EQ(resumed.outcome, Outcome::Complete);
  EXPECT_EQ(resumed.tally.storesWritten, 6);
  EXPECT_EQ(resumed.resumedPrefectures, 1);
  EXPECT_EQ(ReadFile(out), ReadFile(whole));
  std::vector<std::string> events(journal.events.begin(), journal.events.begin() + 4);
  EXPECT_EQ(events, (std::vector<std::string>{"init 3", "step", "step", "adapter 02 area=青森県"}));
  EXPECT_FALSE(std::filesystem::exists(record));

  // A cancel before any store is saved keeps the previous file, and leaves nothing to continue.
  WriteFile(record, "stale");
  fake.stores = 0;
  StopToken stopped;
  stopped.Terminate();
  EXPECT_EQ(Execute(context, stopped, journal, choices, fake.adapters()).outcome, Outcome::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(ReadFile(out), ReadFile(whole));
}

TEST_F(RunFixture, UnopenableOutputEndsBeforeAnyAdapter) {
  auto out = dir / "missing-folder" / "out.csv";
  const RunResult result = Run({Chain::FamilyMart, {0}, out}, fake.adapters());
  EXPECT_EQ(result.outcome, Outcome::OutputError);
  EXPECT_EQ(result.error, out.string() + " に書き込めません");
  EXPECT_EQ(fake.calls, 0);
  EXPECT_EQ(journal.events, std::vector<std::string>{"finished 0"});
}

TEST_F(RunFixture, AFullDiskCutsTheFileBackToItsLastCompleteLine) {
  // A file-size limit stands in for a full disk: the second record fits only in part.
  Adapters adapters;
  int calls = 0;
  bool endedAtTheFailure = false;
  adapters.sevenEleven = [&](RunState& s, const std::string&) {
    ++calls;
    s.WriteRecord(Store("a"));
    s.WriteRecord(Store("bbbbbbbbbbbbbbbbbbbb"));
    endedAtTheFailure = s.Terminated();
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
  EXPECT_TRUE(endedAtTheFailure) << "the adapter is told to stop at the failed line";
  EXPECT_EQ(calls, 1) << "no further prefecture is started";
  EXPECT_EQ(result.tally.storesWritten, 1);
  EXPECT_EQ(result.error, std::filesystem::absolute(out).string() + " に書き込めません");
  EXPECT_EQ(ReadFile(out), kSevenElevenHeader + "\r\n" + StoreLine("a") + "\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "out.csv.part"));
}

// The lines go over the previous file only once they are on disk, and a rename refused at
// the end is a failure: either way the lines are left in the temporary, which the message
// names, and the previous file stays as it was.
TEST_F(RunFixture, LinesThatCannotBePutInPlaceAreLeftBesideThePreviousFile) {
  auto out = dir / "out.csv";
  WriteFile(out, "previous\r\n");
  {
    CsvWriter writer(out);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer.WriteLine("line"));
    writer.SetSync([](int) { return -1; });
    EXPECT_FALSE(writer.Finish(true)) << "a failed fsync is no kept file";
    EXPECT_TRUE(writer.partLeft());
  }
  EXPECT_EQ(ReadFile(out), "previous\r\n");
  EXPECT_EQ(ReadFile(dir / "out.csv.part"), "line\r\n");
  std::filesystem::remove(dir / "out.csv.part");

  // A folder that takes the file's place during the run: the final rename cannot replace it.
  auto taken = dir / "taken.csv";
  Adapters adapters;
  adapters.sevenEleven = [&](RunState& s, const std::string&) {
    s.ledger().Read();
    s.WriteRecord(Store("1"));
    std::filesystem::create_directory(taken);
    WriteFile(taken / "inside", "x");
  };
  const RunResult result = Run({Chain::SevenEleven, {0}, taken}, adapters);
  EXPECT_EQ(result.outcome, Outcome::OutputError);
  EXPECT_EQ(ExitCodeOf(result.outcome), 4);
  EXPECT_FALSE(result.kept);
  EXPECT_EQ(result.error, taken.string() + " に書き込めません");
  EXPECT_EQ(result.leftPart, dir / "taken.csv.part");
  EXPECT_EQ(ReadFile(dir / "taken.csv.part"), kSevenElevenHeader + "\r\n" + StoreLine("1") + "\r\n");
  EXPECT_NE(MissedSummary(result).find((dir / "taken.csv.part").string()), std::string::npos) << MissedSummary(result);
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
  WriteFile(dir / "Pelotra_csv", "");
  std::filesystem::create_symlink("Pelotra_csv", dir / "lock-link.csv");
  WriteFile(dir / "unrecognised-lawson.dat", "an answer kept for a look");
  // A device node of the test's own (the kind /dev/full is), made where root may make one:
  // a broken guard could only ever replace this node.
  const auto device = dir / "full";
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  struct Case {
    std::filesystem::path output;
    Outcome outcome;
    const char* message;
  };
  const Case cases[] = {
      {fifo, Outcome::OutputError, "はファイルではありません"},
      {dir / "folder", Outcome::OutputError, "はファイルではありません"},
      {haveDevice ? device : fifo, Outcome::OutputError, "はファイルではありません"},
      {dir / "kvx.ini", Outcome::OutputError, "自身のファイル"},
      {dir / "settings-link.csv", Outcome::OutputError, "自身のファイル"},
      {dir / "tmp.dat", Outcome::OutputError, "自身のファイル"},
      {dir / "Pelotra_csv", Outcome::OutputError, "自身のファイル"},
      {dir / "unrecognised-lawson.dat", Outcome::OutputError, "自身のファイル"},
      {dir / "kvx.ini.Ab12Cd", Outcome::OutputError, "自身のファイル"},
      {dir / "lock-link.csv", Outcome::OutputError, "自身のファイル"},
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
  EXPECT_EQ(ReadFile(dir / "unrecognised-lawson.dat"), "an answer kept for a look");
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

// The fates of one run's pages as counts, for the outcome table.
struct Fates {
  int storesWritten = 0;
  int read = 0;
  int excluded = 0;
  int errorStatus = 0;
  int brokenOff = 0;
  int unreachable = 0;
  int badLink = 0;
  int unrecognised = 0;
  int stopped = 0;
  int unsettled = 0;
  int postalMissed = 0;
  int postalUnusable = 0;
  bool cancelled = false;
  bool outputFailed = false;
  bool failed = false;
};

RunTally TallyOf(const Fates& f) {
  RunTally t;
  t.storesWritten = f.storesWritten;
  t.read = f.read;
  t.excluded = f.excluded;
  for (const auto& [status, count] : {std::pair{RequestStatus::ErrorStatus, f.errorStatus},
                                      std::pair{RequestStatus::BrokenOff, f.brokenOff},
                                      std::pair{RequestStatus::Unreachable, f.unreachable},
                                      std::pair{RequestStatus::BadLink, f.badLink}})
    if (count > 0) t.missing[status] = count;
  t.unrecognised = f.unrecognised;
  t.stopped = f.stopped;
  t.unsettled = f.unsettled;
  t.postalMissed = f.postalMissed;
  t.postalUnusable = f.postalUnusable;
  t.cancelled = f.cancelled;
  t.outputFailed = f.outputFailed;
  t.failed = f.failed;
  return t;
}

// The outcome and exit code of every combination of fates that matters, from the ledger
// alone, and whether the run's lines replace the previous file.
TEST(DecideOutcome, FollowsTheLedgerAlone) {
  struct Case {
    const char* name;
    Fates tally;
    Outcome outcome;
    int exit;
    bool replaces;
  };
  const Case cases[] = {
      {"complete", {.storesWritten = 2, .read = 3}, Outcome::Complete, 0, true},
      {"nothing found", {.read = 1}, Outcome::NothingFound, 1, true},
      {"京都府 search finding 府中市: excluded, no failure", {.storesWritten = 1, .read = 2, .excluded = 1},
       Outcome::Complete, 0, true},
      {"only 府中市 found", {.read = 1, .excluded = 1}, Outcome::NothingFound, 1, true},
      {"a page a stop cut short", {.storesWritten = 1, .read = 2, .stopped = 1, .cancelled = true},
       Outcome::Cancelled, 130, true},
      {"stopped before any store", {.read = 1, .stopped = 1, .cancelled = true}, Outcome::Cancelled, 130, false},
      {"a store page failed", {.storesWritten = 2, .read = 3, .errorStatus = 1},
       Outcome::Incomplete, 6, true},
      {"every store page 503", {.read = 1, .errorStatus = 3},
       Outcome::Incomplete, 6, false},
      {"nothing answered", {.unreachable = 2}, Outcome::Unreachable, 3, false},
      {"every answer an error", {.errorStatus = 1, .brokenOff = 1},
       Outcome::Unreachable, 3, false},
      {"maintenance pages only", {.unrecognised = 2}, Outcome::Unrecognised, 7, false},
      {"unreachable and unrecognised", {.unreachable = 1, .unrecognised = 1},
       Outcome::Incomplete, 6, false},
      {"50 points cells read, 1 unrecognised", {.read = 50, .unrecognised = 1}, Outcome::Incomplete, 6, false},
      {"a store page unrecognised", {.storesWritten = 1, .read = 2, .unrecognised = 1}, Outcome::Incomplete, 6, true},
      {"postal lookups unanswered", {.storesWritten = 3, .read = 3, .postalMissed = 1}, Outcome::Incomplete, 6, true},
      {"postal table unusable", {.storesWritten = 3, .read = 3, .postalUnusable = 3}, Outcome::Incomplete, 6, true},
      {"an answer left unsettled", {.storesWritten = 1, .read = 1, .unsettled = 1}, Outcome::Incomplete, 6, true},
      {"a full disk", {.storesWritten = 1, .read = 2, .outputFailed = true}, Outcome::OutputError, 4, true},
      {"a full disk while stopping", {.storesWritten = 1, .read = 2, .cancelled = true, .outputFailed = true},
       Outcome::OutputError, 4, true},
      {"a store linked by an identifier that cannot be sent", {.storesWritten = 2, .read = 3, .badLink = 1},
       Outcome::Incomplete, 6, true},
      {"an error inside the program after stores", {.storesWritten = 2, .read = 2, .failed = true},
       Outcome::Failed, 8, true},
      {"an error inside the program before any store", {.read = 1, .failed = true}, Outcome::Failed, 8, false},
      {"cancelled with pages missed",
       {.storesWritten = 1, .read = 2, .brokenOff = 1, .cancelled = true},
       Outcome::Cancelled, 130, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunTally tally = TallyOf(c.tally);
    EXPECT_EQ(DecideOutcome(tally), c.outcome);
    EXPECT_EQ(ExitCodeOf(DecideOutcome(tally)), c.exit);
    EXPECT_EQ(ReplacesPrevious(tally, DecideOutcome(tally)), c.replaces);
  }
}

// Whatever ends a run that saved no store, the previous file stays as it was and the message
// says so; a run that saved stores replaces it, and a run that read every page and found none
// leaves the header alone.
TEST_F(RunFixture, ThePreviousFileIsKeptWhenTheRunSavedNoStore) {
  const RequestResult failed{RequestStatus::ErrorStatus, 503, ""};
  const RequestResult refused{RequestStatus::Unreachable, 0, "refused"};
  struct Case {
    const char* name;
    std::function<void(RunState&, StopToken&)> run;
    Outcome outcome;
    bool replaced;
  };
  const Case cases[] = {
      {"every store page 503",
       [&](RunState& s, StopToken&) {
         s.ledger().Read();
         s.ledger().Missing("ローソン店舗ページ", "https://host/p/lawson/dtl/1/", failed);
       },
       Outcome::Incomplete, false},
      {"cancelled before the first answer", [](RunState&, StopToken& stop) { stop.Terminate(); }, Outcome::Cancelled,
       false},
      {"unreachable",
       [&](RunState& s, StopToken&) { s.ledger().Missing("ローソン店舗一覧", "https://host/list", refused); },
       Outcome::Unreachable, false},
      {"unrecognised", [](RunState& s, StopToken&) { s.Unrecognised("ローソン店舗一覧", "https://host/list"); },
       Outcome::Unrecognised, false},
      {"nothing found", [](RunState& s, StopToken&) { s.ledger().Read(); }, Outcome::NothingFound, true},
      {"one store, then cancelled",
       [](RunState& s, StopToken& stop) {
         s.ledger().Read();
         s.WriteRecord(Store("1"));
         stop.Terminate();
       },
       Outcome::Cancelled, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopToken own;
    auto out = dir / (std::string(c.name) + ".csv");
    WriteFile(out, "previous run's lines\r\n");
    Adapters adapters;
    adapters.lawson = [&](RunState& s, const std::string&) { c.run(s, own); };
    const RunContext context(RunEnv{}, dir / "tmp.dat");
    const RunResult result = Execute(context, own, journal, {Chain::Lawson, {12}, out}, adapters);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.kept, c.replaced);
    EXPECT_EQ(result.previousKept, !c.replaced);
    EXPECT_EQ(ReadFile(out) == "previous run's lines\r\n", !c.replaced);
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.name) + ".csv.part")));
    const std::string summary = MissedSummary(result);
    EXPECT_EQ(summary.find("前のファイルをそのまま残しました: " + out.string()) != std::string::npos, !c.replaced)
        << summary;
  }
  // With no file there before, the message says none was made.
  StopToken own;
  Adapters adapters;
  adapters.lawson = [&](RunState&, const std::string&) { own.Terminate(); };
  const RunContext context(RunEnv{}, dir / "tmp.dat");
  const RunResult result = Execute(context, own, journal, {Chain::Lawson, {12}, dir / "new.csv"}, adapters);
  EXPECT_FALSE(std::filesystem::exists(dir / "new.csv"));
  EXPECT_NE(MissedSummary(result).find("ファイルは作成していません"), std::string::npos) << MissedSummary(result);
}

TEST_F(RunFixture, TheReportListsWhatWasMissedAndNeverOutlivesItsRun) {
  const RequestResult failed{RequestStatus::ErrorStatus, 503, ""};
  struct Case {
    const char* name;
    int stores;
    bool missing;
    bool unrecognised;
  };
  const Case cases[] = {
      {"complete", 2, false, false},
      {"a store page failed", 2, true, false},
      {"a store page unrecognised", 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = dir / (std::string(c.name) + ".csv");
    WriteFile(dir / (std::string(c.name) + ".csv.log"), "an earlier report");
    Adapters adapters;
    adapters.lawson = [&c, &failed](RunState& s, const std::string&) {
      s.ledger().Read();
      if (c.missing) s.ledger().Missing("ローソン店舗ページ", "https://host/p/lawson/dtl/1/", failed);
      if (c.unrecognised) s.Unrecognised("ローソン店舗ページ", "https://host/p/lawson/dtl/2/");
      for (int i = 0; i < c.stores; ++i) s.WriteRecord(Store(std::to_string(i)));
    };
    const RunResult result = Run({Chain::Lawson, {12}, out}, adapters);
    EXPECT_EQ(FileLines(out).size(), 1u + static_cast<std::size_t>(c.stores));
    const bool missed = c.missing || c.unrecognised;
    EXPECT_EQ(std::filesystem::exists(dir / (std::string(c.name) + ".csv.log")), missed)
        << "a report only when something was missed; an earlier one never outlives its run";
    EXPECT_EQ(MissedSummary(result).empty(), !missed);
    if (c.missing) {
      EXPECT_NE(ReadFile(result.report).find("https://host/p/lawson/dtl/1/\tエラー応答\tHTTP 503"), std::string::npos);
    }
  }
}

// An answer is given exactly one fate by its reader; one that no reader settled is never
// taken as read, and an unrecognised one under a stop is the stop's.
TEST_F(RunFixture, AnAnswerIsSettledOnceAndAnUnsettledOneIsNoSuccess) {
  struct Case {
    const char* name;
    std::function<void(Fetched&)> settle;
    bool stop;
    Outcome outcome;
    int read, unrecognised, stopped, unsettled;
  };
  const Case cases[] = {
      {"read", [](Fetched& f) { f.Read(); }, false, Outcome::Complete, 1, 0, 0, 0},
      {"read twice counts once", [](Fetched& f) { f.Read(); f.Read(); }, false, Outcome::Complete, 1, 0, 0, 0},
      {"excluded", [](Fetched& f) { f.Excluded(); }, false, Outcome::Complete, 0, 0, 0, 0},
      {"unrecognised", [](Fetched& f) { f.Unrecognised(); }, false, Outcome::Incomplete, 0, 1, 0, 0},
      {"unrecognised under a stop", [](Fetched& f) { f.Unrecognised(); }, true, Outcome::Cancelled, 0, 0, 1, 0},
      {"never settled", [](Fetched&) {}, false, Outcome::Incomplete, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopToken own;
    Adapters adapters;
    adapters.sevenEleven = [&](RunState& s, const std::string&) {
      s.WriteRecord(Store("1"));
      if (c.stop) own.Terminate();
      Fetched answer(s, "セブン-イレブン検索 01", "https://host/", Lines{"answer"});
      c.settle(answer);
    };
    const RunContext context(RunEnv{}, dir / "tmp.dat");
    const RunResult result = Execute(context, own, journal, {Chain::SevenEleven, {0}, dir / "out.csv"}, adapters);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.tally.read, c.read);
    EXPECT_EQ(result.tally.unrecognised, c.unrecognised);
    EXPECT_EQ(result.tally.stopped, c.stopped);
    EXPECT_EQ(result.tally.unsettled, c.unsettled);
  }
}

// The answer kept for a look at what the service sent is the run's first unrecognised one.
TEST_F(RunFixture, TheFirstUnrecognisedAnswerIsTheOneKept) {
  Adapters adapters;
  adapters.sevenEleven = [](RunState& s, const std::string&) {
    WriteFile(s.context.ScratchFileName, "first answer");
    s.Unrecognised("セブン-イレブン検索 01", "https://host/1");
    WriteFile(s.context.ScratchFileName, "second answer");
    s.Unrecognised("セブン-イレブン検索 01", "https://host/2");
  };
  const RunResult result = Run({Chain::SevenEleven, {0}, dir / "out.csv"}, adapters);
  EXPECT_EQ(result.outcome, Outcome::Unrecognised);
  ASSERT_EQ(result.unrecognised, dir / "unrecognised-seven-eleven.dat");
  EXPECT_EQ(ReadFile(result.unrecognised), "first answer");
  EXPECT_EQ(result.tally.unrecognised, 2);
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
