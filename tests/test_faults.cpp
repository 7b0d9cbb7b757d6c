// Whatever the services do, a run ends, the file holds the header and only whole record
// lines of the right stores, the scratch file is gone and the exit code says what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "common/iconv_converter.h"
#include "common/lines.h"
#include "common/codepage.h"
#include "common/settings.h"
#include "common/sjis.h"
#include "run/csv_writer.h"
#include "sim/simulator.h"
#include "support/run_support.h"
#include "support/test_support.h"

using namespace varunda;
using namespace varunda::sim;
using varunda::test::CliProcess;
using varunda::test::ReadFile;
using varunda::test::SplitFields;
using varunda::test::TempDir;
using varunda::test::WriteFile;

namespace {

struct ChainCase {
  const char* arg;
  Chain chain;
  const char* tag;
  const char* listPath;  // the request that lists a prefecture's stores
  const char* pagePath;  // the request for one store's page ("" when the list has everything)
};

// Test names and messages show the chain, not the bytes of the case.
void PrintTo(const ChainCase& chain, std::ostream* out) { *out << chain.arg; }

const ChainCase kChains[] = {
    {"seven-eleven", Chain::SevenEleven, "711", "/v1/search-by-condition", ""},
    {"lawson", Chain::Lawson, "lawson", "/smt/lawson/", "/p/lawson/dtl/"},
    {"familymart", Chain::FamilyMart, "famima", "/famima/articleList", "/famima/detailMap"},
};

// The header, then whole record lines of eleven fields whose code, name and telephone number
// belong to one simulated store; no line twice. With `lastMayBeCut`, the last line is a store a
// stop cut short (written with the fields read so far), which the caller checks itself.
void ExpectSoundFile(const std::filesystem::path& out, const ChainCase& chain, int stores,
                     bool lastMayBeCut = false) {
  std::string bytes = ReadFile(out);
  ASSERT_GE(bytes.size(), 2u) << "the header is always there";
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  auto lines = SplitLines(bytes);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], HeaderLine(chain.chain));
  std::map<std::string, SimStore> byPhone;
  for (int p = 0; p < 47; ++p) {
    for (int n = 0; n < stores; ++n) {
      auto store = MakeStore(p, n, chain.tag);
      byPhone[DecodeUtf8(store.phone)] = store;
    }
  }
  std::set<std::string> seen;
  const std::size_t whole = lastMayBeCut && lines.size() > 1 ? lines.size() - 1 : lines.size();
  for (std::size_t i = 1; i < whole; ++i) {
    auto fields = SplitFields(lines[i]);
    ASSERT_EQ(fields.size(), 11u) << "line " << i << ": " << EncodeUtf8(lines[i], Unconvertible::Marked);
    EXPECT_TRUE(seen.insert(lines[i]).second) << "line " << i << " written twice";
    auto it = byPhone.find(fields[4]);
    ASSERT_NE(it, byPhone.end()) << "line " << i << ": telephone of no store: " << EncodeUtf8(lines[i], Unconvertible::Marked);
    EXPECT_NE(fields[0].find(it->second.code), std::string::npos) << "code of another store: " << EncodeUtf8(lines[i], Unconvertible::Marked);
    EXPECT_NE(fields[1].find(DecodeUtf8(it->second.name)), std::string::npos)
        << "name of another store: " << EncodeUtf8(lines[i], Unconvertible::Marked);
  }
}

// Where a fault hits: every list request, or the store pages after the first one, or every
// store page.
enum class Where { List, PagesAfterFirst, EveryPage };

struct FaultCase {
  const char* name;
  FaultKind kind;
  Where where;
  // The designed exit code by chain: 7-Eleven, Lawson, FamilyMart.
  std::array<int, 3> exits;
  int status = 500;
};

// The first line of the run's closing message (after the demo and warning lines).
std::string ClosingLine(const std::string& err) {
  for (const std::string& line : SplitLines(err)) {
    if (line.empty() || line.front() == '[' || line.rfind("設定", 0) == 0) continue;
    return line;
  }
  return {};
}

}  // namespace

class FaultSuite : public ::testing::TestWithParam<ChainCase> {};

// Every fault ends in its designed outcome: the exit code, a message that says what was
// missed, the report beside the file when something was missed, a sound file (or none, when
// the run read nothing at all), and never a success for a failure.
TEST_P(FaultSuite, EveryFaultEndsInItsDesignedOutcome) {
  const ChainCase& chain = GetParam();
  const std::size_t c = static_cast<std::size_t>(chain.chain);
  const int stores = 3;
  SimConfig config;
  config.storesPerPrefecture = stores;
  Simulator sim(config);
  ASSERT_TRUE(sim.Start());

  const std::vector<FaultCase> faults = {
      {"none", FaultKind::None, Where::List, {0, 0, 0}},
      {"refuse", FaultKind::Refuse, Where::List, {3, 3, 3}},
      {"reset", FaultKind::Reset, Where::List, {3, 3, 3}},
      {"cut body", FaultKind::CutBody, Where::List, {3, 3, 3}},
      {"stall", FaultKind::Stall, Where::List, {3, 3, 3}},
      {"error status 500", FaultKind::ErrorStatus, Where::List, {3, 3, 3}},
      {"error status 503", FaultKind::ErrorStatus, Where::List, {3, 3, 3}, 503},
      // An empty Lawson answer is the service's own end of the list.
      {"empty", FaultKind::Empty, Where::List, {7, 1, 7}},
      {"maintenance page", FaultKind::Maintenance, Where::List, {7, 7, 7}},
      // Bytes invalid in the page's encoding where the readers' marks stand.
      {"bad encoding", FaultKind::BadEncoding, Where::List, {7, 7, 7}},
      {"huge line", FaultKind::HugeLine, Where::List, {7, 7, 7}},
      {"garbage", FaultKind::Garbage, Where::List, {7, 7, 7}},
      {"oversized", FaultKind::Oversized, Where::List, {3, 3, 3}},
      {"page refuse", FaultKind::Refuse, Where::PagesAfterFirst, {0, 6, 6}},
      {"page stall", FaultKind::Stall, Where::PagesAfterFirst, {0, 6, 6}},
      {"page garbage", FaultKind::Garbage, Where::PagesAfterFirst, {0, 6, 6}},
      {"page cut body", FaultKind::CutBody, Where::PagesAfterFirst, {0, 6, 6}},
      {"page 503", FaultKind::ErrorStatus, Where::PagesAfterFirst, {0, 6, 6}, 503},
      {"every page 503", FaultKind::ErrorStatus, Where::EveryPage, {0, 6, 6}, 503},
      // The lists were read: "nothing recognised" it is not, whatever the pages were.
      {"every page maintenance", FaultKind::Maintenance, Where::EveryPage, {0, 6, 6}},
  };
  for (const auto& fault : faults) {
    const bool onPages = fault.where != Where::List;
    if (onPages && *chain.pagePath == '\0') continue;
    SCOPED_TRACE(std::string(chain.arg) + " / " + fault.name);
    Fault set{fault.kind, onPages ? chain.pagePath : chain.listPath, fault.where == Where::PagesAfterFirst ? 1 : 0};
    set.status = fault.status;
    sim.SetFault(set);
    CliProcess cli;
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    {
      IniFile ini(cli.home / "kvx.ini");
      ini.Write("Services", "ReceiveTimeout", "2");
      ini.Write("Services", "ConnectTimeout", "5");
      ASSERT_TRUE(ini.Save());
    }
    auto out = cli.home / "out.csv";
    WriteFile(out, "previous run's lines\r\n");
    const int code = CliProcess::Wait(cli.Spawn(
        {"--chain", chain.arg, "--prefecture", "13", "--prefecture", "47", "--output", out.string()}, "0"));
    EXPECT_EQ(code, fault.exits[c]) << cli.Err();
    const bool missed = code == 3 || code == 6 || code == 7;
    EXPECT_EQ(std::filesystem::exists(cli.home / "out.csv.log"), missed) << cli.Err();
    if (missed) {
      EXPECT_NE(cli.Err().find("詳細: " + (cli.home / "out.csv.log").string()), std::string::npos);
    }
    if (code == 7 || fault.kind == FaultKind::Maintenance) {
      // The first answer no reader recognised is kept as it arrived, and the message names it.
      const auto copy = cli.home / (std::string("unrecognised-") + chain.arg + ".dat");
      EXPECT_TRUE(std::filesystem::exists(copy));
      EXPECT_NE(cli.Err().find(copy.string()), std::string::npos) << cli.Err();
    }
    // A run that saved no store, whatever the reason, keeps the previous file and says so.
    const bool savedNone = code == 3 || code == 7 || fault.where == Where::EveryPage;
    EXPECT_EQ(ReadFile(out) == "previous run's lines\r\n", savedNone);
    EXPECT_EQ(cli.Err().find("前のファイルをそのまま残しました: " + out.string()) != std::string::npos, savedNone)
        << cli.Err();
    if (!savedNone) ExpectSoundFile(out, chain, stores);
    if (code == 0) {
      EXPECT_EQ(SplitLines(ReadFile(out)).size(), 1u + 2u * stores);
    }
    EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
    EXPECT_FALSE(std::filesystem::exists(cli.home / "out.csv.part"));
    // One row of the fault table kept in docs/faults.md.
    const std::size_t lines = savedNone ? 0 : SplitLines(ReadFile(out)).size() - 1;
    std::printf("| %s | %s | %d | %zu | %s | %s |\n", chain.arg, fault.name, code, lines,
                ClosingLine(cli.Err()).c_str(), missed ? "yes" : "no");
  }
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child process is left running";
}

TEST_P(FaultSuite, MixedFailuresOnATenthOfThePagesAreCountedAndReported) {
  const ChainCase& chain = GetParam();
  // Store pages where the chain has them; for 7-Eleven, whose search answers every store of a
  // prefecture at once, the searches of all 47 prefectures.
  const bool pages = *chain.pagePath != '\0';
  SimConfig config;
  config.storesPerPrefecture = 20;
  Simulator sim(config);
  ASSERT_TRUE(sim.Start());
  Fault mixed{FaultKind::Mixed, pages ? chain.pagePath : chain.listPath};
  mixed.every = 10;
  sim.SetFault(mixed);
  CliProcess cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  auto out = cli.home / "out.csv";
  const std::vector<std::string> prefectures =
      pages ? std::vector<std::string>{"--prefecture", "1", "--prefecture", "13", "--prefecture", "47"}
            : std::vector<std::string>{"--prefecture", "all"};
  std::vector<std::string> args = {"--chain", chain.arg, "--output", out.string()};
  args.insert(args.end(), prefectures.begin(), prefectures.end());
  const int code = CliProcess::Wait(cli.Spawn(args, "0"));
  EXPECT_EQ(code, 6) << cli.Err();
  // Every tenth request fails in turn: 503, cut, maintenance page, refused, 503, cut. Store
  // pages: 60, six of them lost; searches: 47, four prefectures of 20 stores lost.
  const int saved = pages ? 54 : 43 * 20;
  const std::string reasons = pages ? "読めなかったページ: 6 件（エラー応答 2、途中切断 2、接続できず 1、形式不明 1）"
                                    : "読めなかったページ: 4 件（エラー応答 1、途中切断 1、接続できず 1、形式不明 1）";
  EXPECT_EQ(SplitLines(ReadFile(out)).size(), 1u + static_cast<std::size_t>(saved));
  ExpectSoundFile(out, chain, 20);
  const std::string err = cli.Err();
  EXPECT_NE(err.find("保存した店舗: " + std::to_string(saved) + " 件"), std::string::npos) << err;
  EXPECT_NE(err.find(reasons), std::string::npos) << err;
  const std::string report = ReadFile(cli.home / "out.csv.log");
  EXPECT_NE(report.find("\tHTTP 503"), std::string::npos) << report;
  EXPECT_NE(report.find("保存した店舗: " + std::to_string(saved)), std::string::npos) << report;
  std::printf("exit %d\n%s%s", code, err.c_str(), report.c_str());
}

TEST_P(FaultSuite, UntrustedCertificateIsNoResponse) {
  const ChainCase& chain = GetParam();
  Simulator sim;
  Simulator other;  // a second test CA that did not sign the first server's certificate
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(other.Start());
  CliProcess cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  IniFile ini(cli.home / "kvx.ini");
  ini.Write("Services", "CaFile", other.caFile().string());
  ASSERT_TRUE(ini.Save());
  auto out = cli.home / "out.csv";
  EXPECT_EQ(
      CliProcess::Wait(cli.Spawn({"--chain", chain.arg, "--prefecture", "1", "--output", out.string()}, "0")),
      3)
      << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(out)) << "a run that reached nothing keeps no file";
  EXPECT_TRUE(sim.requests().empty()) << "nothing reached the untrusted server's handlers";
}

TEST_P(FaultSuite, CancelAtRandomMomentsKeepsExactlyTheFinishedStores) {
  const ChainCase& chain = GetParam();
  const int stores = 6;
  SimConfig config;
  config.storesPerPrefecture = stores;
  Simulator sim(config);
  ASSERT_TRUE(sim.Start());

  // The whole run, uncancelled: a cancelled run's file must be a beginning of this one.
  std::vector<std::string> full;
  {
    CliProcess cli;
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    auto out = cli.home / "out.csv";
    ASSERT_EQ(cli.Wait(cli.Spawn({"--chain", chain.arg, "--prefecture", "all", "--output", out.string()}, "0")), 0)
        << cli.Err();
    full = SplitLines(ReadFile(out));
    ASSERT_EQ(full.size(), 1u + 47u * stores);
  }

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("moments drawn with seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int interrupted = 0;
  for (int round = 0; round < 8; ++round) {
    CliProcess cli;
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    sim.ClearRequests();
    auto out = cli.home / "out.csv";
    pid_t pid = cli.Spawn({"--chain", chain.arg, "--prefecture", "all", "--output", out.string()}, "0.02");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 1500)(random)));
    ::kill(pid, SIGINT);
    int code = CliProcess::Wait(pid);
    SCOPED_TRACE("round " + std::to_string(round) + " exit " + std::to_string(code));
    EXPECT_TRUE(code == 130 || code == 0) << cli.Err();
    // A cancel before any store was saved leaves no file: there was none before.
    EXPECT_FALSE(std::filesystem::exists(cli.home / "out.csv.part"));
    if (code == 130) ++interrupted;
    EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
    if (!std::filesystem::exists(out)) {
      EXPECT_NE(cli.Err().find("ファイルは作成していません"), std::string::npos) << cli.Err();
      continue;
    }
    ExpectSoundFile(out, chain, stores, /*lastMayBeCut=*/true);

    auto lines = SplitLines(ReadFile(out));
    ASSERT_LE(lines.size(), full.size());
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], full[i]) << "line " << i;
    if (lines.size() > 1) {
      // The store in hand when the cancel came is still written, perhaps cut short: it is the
      // next store of the full run all the same, and each of its fields is empty or the start
      // of that store's field in the full run.
      const auto cut = SplitFields(lines.back());
      const auto store = SplitFields(full[lines.size() - 1]);
      ASSERT_EQ(cut.size(), store.size()) << EncodeUtf8(lines.back(), Unconvertible::Marked);
      EXPECT_EQ(cut.at(0), store.at(0));
      EXPECT_FALSE(cut.at(1).empty()) << "a store without its name is never written";
      for (std::size_t f = 0; f < cut.size(); ++f)
        EXPECT_TRUE(store[f].starts_with(cut[f])) << "field " << f << ": " << EncodeUtf8(lines.back(), Unconvertible::Marked);
    }
    if (*chain.pagePath != '\0') {
      std::size_t pages = 0;
      for (const auto& request : sim.requests()) pages += request.target.rfind(chain.pagePath, 0) == 0;
      // Every page fetched gives its line, except the one in hand when the cancel came: it
      // is dropped when the cancel arrived before its store name was read.
      const std::size_t records = lines.size() - 1;
      EXPECT_TRUE(records == pages || records + 1 == pages) << records << " lines for " << pages << " pages";
    }
  }
  EXPECT_GT(interrupted, 0) << "no round was cut short: the moments chosen were all too late";
}

TEST(FaultSuiteLawson, EndlessPagingCanStillBeCancelled) {
  Simulator sim;
  ASSERT_TRUE(sim.Start());
  sim.SetFault({FaultKind::EndlessPages, "/smt/lawson/", 0});
  CliProcess cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  auto out = cli.home / "out.csv";
  pid_t pid = cli.Spawn({"--chain", "lawson", "--prefecture", "13", "--output", out.string()}, "0");
  ASSERT_GT(pid, 0);
  // Wait until the paging has clearly gone past the simulated stores, then cancel.
  for (int i = 0; i < 400 && sim.requests().size() < 30; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_GE(sim.requests().size(), 30u);
  ::kill(pid, SIGINT);
  EXPECT_EQ(CliProcess::Wait(pid), 130) << cli.Err();
  // No store page was reached: no store saved, so no file is made, and the message says so.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_NE(cli.Err().find("ファイルは作成していません"), std::string::npos) << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

// A Ctrl-C before the first answer came: nothing was saved, so the previous file stays and
// the message says so instead of promising what was read.
TEST(RunEndsAsBuilt, ACancelBeforeTheFirstAnswerKeepsThePreviousFile) {
  Simulator sim;
  ASSERT_TRUE(sim.Start());
  sim.SetFault({FaultKind::Stall, "/smt/lawson/", 0});
  CliProcess cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  {
    IniFile ini(cli.home / "kvx.ini");
    ini.Write("Services", "ReceiveTimeout", "2");
    ASSERT_TRUE(ini.Save());
  }
  auto out = cli.home / "out.csv";
  WriteFile(out, "previous run's lines\r\n");
  const pid_t pid = cli.Spawn({"--chain", "lawson", "--prefecture", "13", "--output", out.string()}, "0");
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 400 && sim.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  EXPECT_EQ(CliProcess::Wait(pid), 130) << cli.Err();
  EXPECT_EQ(ReadFile(out), "previous run's lines\r\n");
  EXPECT_NE(cli.Err().find("前のファイルをそのまま残しました: " + out.string()), std::string::npos) << cli.Err();
  EXPECT_EQ(cli.Err().find("中断までの情報が保存されています"), std::string::npos) << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(cli.home / "out.csv.part"));
}

// With standard output closed, the file's lines have nowhere to go: the run says so with the
// output error, and the lock file that took the descriptor's number before gets none of them.
TEST(RunEndsAsBuilt, OutputToAClosedStandardOutputIsAnOutputError) {
  Simulator sim;
  ASSERT_TRUE(sim.Start());
  CliProcess cli;
  cli.closeStdout = true;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  EXPECT_EQ(CliProcess::Wait(cli.Spawn({"--chain", "seven-eleven", "--prefecture", "13", "--output", "-"}, "0")), 4)
      << cli.Err();
  EXPECT_NE(cli.Err().find("に書き込めません"), std::string::npos) << cli.Err();
  EXPECT_EQ(ReadFile(cli.home / "Pelotra_csv"), "");
  EXPECT_EQ(sim.requests().size(), 0u) << "ended at the header, before any request";
}

// None of the files the program keeps beside its settings is ever taken as the output.
TEST(RunEndsAsBuilt, TheProgramsOwnFilesAreRefusedAsOutput) {
  Simulator sim;
  ASSERT_TRUE(sim.Start());
  // (The scratch file tmp.dat, refused all the same, is removed by every run.)
  for (const char* name : {"unrecognised-lawson.dat", "kvx.ini", "Pelotra_csv"}) {
    SCOPED_TRACE(name);
    CliProcess cli;
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    const auto own = cli.home / name;
    if (!std::filesystem::exists(own)) WriteFile(own, "the program's own\n");
    const std::string before = ReadFile(own);
    EXPECT_EQ(CliProcess::Wait(cli.Spawn({"--chain", "lawson", "--prefecture", "13", "--output", own.string()}, "0")), 4)
        << cli.Err();
    EXPECT_NE(cli.Err().find("自身のファイル"), std::string::npos) << cli.Err();
    EXPECT_EQ(ReadFile(own), before);
  }
  EXPECT_EQ(sim.requests().size(), 0u);
}

// 京都府's keyword search also finds 東京都府中市: that store is left out by rule, which is
// no failure. Here the second store's page is such a page.
TEST(RunEndsAsBuilt, TheKyotoRuleExclusionIsNoFailure) {
  TempDir fixtures;
  SimConfig config;
  config.storesPerPrefecture = 2;
  config.fixturesDir = fixtures.path();
  const SimStore fuchu = MakeStore(25, 1, "lawson");
  IconvConverter euc("EUC-JP-MS", "UTF-8");
  WriteFile(fixtures / FixtureName("/p/lawson/dtl/" + fuchu.code + "/"),
            euc.Convert("<html>\n<h1 class=\"n\">\nローソン 府中宮町店\n</h1>\n<dt>住所</dt>\n<dd>\n"
                        "東京都府中市宮町１－５０\n</dd>\n</body>\n</html>\n",
                        "?", SkipUtf8Char)
                .value_or(""));
  Simulator sim(config);
  ASSERT_TRUE(sim.Start());
  CliProcess cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  auto out = cli.home / "out.csv";
  EXPECT_EQ(CliProcess::Wait(cli.Spawn({"--chain", "lawson", "--prefecture", "26", "--output", out.string()}, "0")), 0)
      << cli.Err();
  const auto lines = SplitLines(ReadFile(out));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find(MakeStore(25, 0, "lawson").code), std::string::npos);
  EXPECT_EQ(cli.Err().find("形式不明"), std::string::npos) << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(cli.home / "out.csv.log"));
}

INSTANTIATE_TEST_SUITE_P(Chains, FaultSuite, ::testing::ValuesIn(kChains),
                         [](const auto& info) {
                           switch (info.param.chain) {
                             case Chain::SevenEleven:
                               return std::string("SevenEleven");
                             case Chain::Lawson:
                               return std::string("Lawson");
                             case Chain::FamilyMart:
                               break;
                           }
                           return std::string("FamilyMart");
                         });
