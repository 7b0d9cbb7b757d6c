// varunda-cli as a user runs it: exit codes, the guard, the file it leaves, cancel by signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

#include "cli/display_width.h"
#include "common/instance_lock.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "run/csv_writer.h"
#include "common/settings.h"
#include "sim/simulator.h"
#include "support/run_support.h"
#include "support/test_support.h"

using namespace varunda;
using Cli = varunda::test::CliProcess;
using varunda::test::ReadFile;
using varunda::test::TempDir;
using varunda::test::WriteFile;

namespace {

// Every line ends with CR LF; the header first, then only whole record lines.
void ExpectWellFormed(const std::string& bytes, Chain chain) {
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  auto lines = SplitLines(bytes);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], HeaderLine(chain));
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].front(), '"');
    EXPECT_EQ(lines[i].substr(lines[i].size() - 2), "\",") << "line " << i;
  }
}

}  // namespace

TEST(CliRun, UsageErrorsWriteNothing) {
  Cli cli;
  auto out = cli.home / "out.csv";
  EXPECT_EQ(cli.Run({"--chain", "lawson", "--prefecture", "99", "--output", out.string()}), 2);
  EXPECT_EQ(cli.Err(), "varunda-cli: 不明な都道府県: 99\n使い方: varunda-cli --help\n")
      << "the value, then where the usage is, not the whole usage";
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(cli.Run({"--help"}), 0);
}

TEST(CliRun, SecondCopyOnTheSameFolderExitsFive) {
  Cli cli;
  auto lock = InstanceLock::Acquire(cli.home.path());
  ASSERT_TRUE(lock);
  auto out = cli.home / "out.csv";
  EXPECT_EQ(cli.Run({"--chain", "lawson", "--prefecture", "1", "--output", out.string()}), 5);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_NE(cli.Err().find("VARUNDA_HOME"), std::string::npos) << "the way to run a second copy: " << cli.Err();
}

TEST(CliRun, OutputThatCannotBeOpenedExitsFour) {
  Cli cli;
  auto out = cli.home / "no-such-folder" / "out.csv";
  EXPECT_EQ(cli.Run({"--chain", "seven-eleven", "--prefecture", "1", "--output", out.string()}), 4);
  EXPECT_NE(cli.Err().find(out.string() + " に書き込めません"), std::string::npos) << cli.Err();
}

TEST(CliRun, UnreachableServicesExitThree) {
  Cli cli;
  WriteFile(cli.home / "kvx.ini", "[Services]\r\nSevenEleven=127.0.0.1:1\r\nSevenElevenMap=127.0.0.1:1\r\n"
                                  "ConnectTimeout=5\r\n");
  cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
  auto out = cli.home / "out.csv";
  EXPECT_EQ(cli.Run({"--chain", "seven-eleven", "--prefecture", "1", "--prefecture", "2", "--output", out.string()}),
            3);
  EXPECT_NE(cli.Err().find("サイトにアクセスができませんでした。"), std::string::npos) << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(out)) << "a run that reached nothing keeps no file";
  EXPECT_TRUE(std::filesystem::exists(cli.home / "out.csv.log")) << "but says what it missed";
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

TEST(CliRun, DemoRunsEveryChainEndToEnd) {
  const std::vector<std::pair<std::string, Chain>> chains = {
      {"seven-eleven", Chain::SevenEleven}, {"lawson", Chain::Lawson}, {"familymart", Chain::FamilyMart}};
  for (const auto& [name, chain] : chains) {
    Cli cli;
    cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
    auto out = cli.home / "out.csv";
    EXPECT_EQ(cli.Run({"--demo", "--demo-stores", "3", "--chain", name, "--prefecture", "1", "--prefecture", "沖縄県",
                       "--output", out.string()}),
              0)
        << name << ": " << cli.Err();
    auto bytes = ReadFile(out);
    ExpectWellFormed(bytes, chain);
    EXPECT_EQ(SplitLines(bytes).size(), 1u + 6u) << name;
    EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
  }
}

TEST(CliRun, DemoWithoutStoresFindsNothing) {
  Cli cli;
  cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
  auto out = cli.home / "out.csv";
  EXPECT_EQ(cli.Run({"--demo", "--demo-stores", "0", "--chain", "seven-eleven", "--prefecture", "13", "--output",
                     out.string()}),
            1);
  EXPECT_NE(cli.Err().find("該当する情報は見つかりませんでした。"), std::string::npos);
}

TEST(CliRun, InterruptKeepsCompleteLinesAndExits130) {
  Cli cli;
  cli.env.push_back("VARUNDA_PAUSE_SCALE=0.05");
  auto out = cli.home / "out.csv";
  pid_t pid = cli.Spawn(
      {"--demo", "--demo-stores", "20", "--chain", "familymart", "--prefecture", "all", "--output", out.string()});
  ASSERT_GT(pid, 0);
  // Wait for a few stores to be written (to the temporary beside the output until the run
  // ends), then cancel as Ctrl-C would.
  const auto part = cli.home / "out.csv.part";
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(part) && SplitLines(ReadFile(part)).size() > 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGINT);
  EXPECT_EQ(Cli::Wait(pid), 130) << cli.Err();
  auto bytes = ReadFile(out);
  ExpectWellFormed(bytes, Chain::FamilyMart);
  auto lines = SplitLines(bytes);
  EXPECT_GT(lines.size(), 3u);
  EXPECT_LT(lines.size(), 1u + 47u * 20u) << "the run stopped early";
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

namespace {

// A simulator whose store pages stall forever after the first two, and a command line set to
// wait for them for ten minutes.
struct StallingService {
  sim::Simulator sim{[] {
    sim::SimConfig config;
    config.storesPerPrefecture = 5;
    return config;
  }()};
  Cli cli;

  bool Start() {
    if (!sim.Start() || !sim.WriteServices(cli.home / "kvx.ini")) return false;
    sim.SetFault({sim::FaultKind::Stall, "/famima/detailMap", 2});
    IniFile ini(cli.home / "kvx.ini");
    ini.Write("Services", "ReceiveTimeout", "600");
    return ini.Save();
  }
  // Waits until the stalled request is in flight.
  void WaitForStall() {
    for (int i = 0; i < 400 && sim.requests().size() < 4; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
};

}  // namespace

TEST(CliRun, SignalsCancelAndASecondOneBreaksTheRequestOff) {
  struct Case {
    const char* name;
    std::vector<int> signals;
  };
  // One SIGHUP lets the stalled request run on (it would take ten minutes), so it is
  // followed by a SIGTERM; the second signal ends the request at once.
  for (const Case& c : {Case{"SIGINT twice", {SIGINT, SIGINT}}, Case{"SIGHUP then SIGTERM", {SIGHUP, SIGTERM}}}) {
    SCOPED_TRACE(c.name);
    StallingService service;
    ASSERT_TRUE(service.Start());
    auto out = service.cli.home / "out.csv";
    const pid_t pid =
        service.cli.Spawn({"--chain", "familymart", "--prefecture", "13", "--output", out.string()}, "0");
    ASSERT_GT(pid, 0);
    service.WaitForStall();
    for (int signal : c.signals) {
      ::kill(pid, signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(Cli::Wait(pid), 130) << service.cli.Err();
    const auto lines = SplitLines(ReadFile(out));
    EXPECT_EQ(lines.size(), 1u + 2u) << "the two stores read before the stall are kept";
    EXPECT_FALSE(std::filesystem::exists(service.cli.home / "tmp.dat"));
    EXPECT_FALSE(std::filesystem::exists(service.cli.home / "out.csv.part"));
  }
}

TEST(CliRun, CheckAsksEachServiceOnceAndSaysWhatAnswered) {
  sim::Simulator sim;
  ASSERT_TRUE(sim.Start());
  Cli cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  EXPECT_EQ(cli.Run({"--check"}), 0) << cli.Err();
  // The 7-Eleven search; Lawson's list, page and today's search; FamilyMart's list, page and
  // one cell of today's points service; the postal service: one request each.
  EXPECT_EQ(sim.requests().size(), 8u);
  // A table on standard output: a heading and a line per service, each column starting at the
  // same terminal column whatever the width of the kana and kanji before it.
  const std::string table = cli.Out();
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = table.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(table.substr(at, end - at));
  ASSERT_EQ(rows.size(), 1u + 8u) << table;
  EXPECT_EQ(rows[0].rfind("サービス", 0), 0u) << rows[0];
  std::set<std::pair<int, int>> columns;
  for (const std::string& row : rows) {
    const std::size_t labelEnd = row.find("  ");
    const std::size_t hostStart = row.find_first_not_of(' ', labelEnd);
    const std::size_t verdictStart = row.find_first_not_of(' ', row.find("  ", hostStart));
    ASSERT_NE(verdictStart, std::string::npos) << row;
    columns.insert({cli::DisplayWidth(row.substr(0, hostStart)), cli::DisplayWidth(row.substr(0, verdictStart))});
  }
  EXPECT_EQ(columns.size(), 1u) << table;
  EXPECT_EQ(table.find("応答あり・形式不明"), std::string::npos) << table;

  sim.ClearRequests();
  sim.SetFault({sim::FaultKind::Maintenance, "/famima/"});
  EXPECT_EQ(cli.Run({"--check", "--chain", "familymart"}), 7);
  EXPECT_NE(cli.Out().find("応答あり・形式不明"), std::string::npos) << cli.Out();
  // Today's service still answers: the setting that switches to it is named.
  EXPECT_NE(cli.Err().find("設定ファイル " + (cli.home / "kvx.ini").string() + " の [Services] に FamilyMartApi=points"),
            std::string::npos)
      << cli.Err();
  // Chosen already, it is not suggested.
  EXPECT_EQ(cli.Run({"--check", "--chain", "familymart", "--api", "current"}), 0) << cli.Err();
  EXPECT_EQ(cli.Err().find("FamilyMartApi=points"), std::string::npos) << cli.Err();
  sim.SetFault({sim::FaultKind::ErrorStatus, "/v1/", 0, 1, 503});
  EXPECT_EQ(cli.Run({"--check", "--chain", "seven-eleven"}), 3);
  EXPECT_NE(cli.Out().find("エラー応答 503"), std::string::npos) << cli.Out();
  EXPECT_FALSE(std::filesystem::exists(cli.home / "tmp.dat"));
}

// Only the services the configured run would use decide the exit code; the chain's other
// service is shown and does not count.
TEST(CliRun, CheckExitCodeFollowsTheServicesTheRunWouldUse) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    sim::Fault fault;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {"described Lawson healthy, today's search failing", {"--chain", "lawson"},
       {sim::FaultKind::ErrorStatus, "/v1/", 0, 1, 503}, 0},
      {"today's Lawson search failing and chosen", {"--chain", "lawson", "--api", "current"},
       {sim::FaultKind::ErrorStatus, "/v1/", 0, 1, 503}, 3},
      {"today's points answering something else and chosen", {"--chain", "familymart", "--api", "current"},
       {sim::FaultKind::Maintenance, "/api/points/"}, 7},
      {"described FamilyMart healthy, points unrecognised", {"--chain", "familymart"},
       {sim::FaultKind::Maintenance, "/api/points/"}, 0},
      {"nothing answers", {}, {sim::FaultKind::Refuse, ""}, 3},
  };
  sim::Simulator sim;
  ASSERT_TRUE(sim.Start());
  Cli cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim.SetFault(c.fault);
    std::vector<std::string> args = {"--check"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(cli.Run(args), c.exitCode) << cli.Err();
  }
}

TEST(CliRun, AClosedStandardErrorOnlyEndsTheStatusLines) {
  TempDir home;
  const auto out = home / "out.csv";
  // The reader of the pipe is gone before the run writes its first status line.
  WriteFile(home / "run.sh", "VARUNDA_HOME='" + home.path().string() + "' VARUNDA_PAUSE_SCALE=0 '" VARUNDA_CLI_PATH
                                 "' --demo --chain lawson --prefecture 13 --output '" + out.string() +
                                 "' 2>&1 | (exec 0<&-; sleep 0.2)\nexit ${PIPESTATUS[0]}\n");
  const int status = std::system(("bash " + (home / "run.sh").string()).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SplitLines(ReadFile(out)).size(), 1u + 5u);
  EXPECT_FALSE(std::filesystem::exists(home / "tmp.dat"));
}

TEST(CliRun, ACompletedRunSaysHowManyStoresItSavedAndWhere) {
  Cli cli;
  cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
  const auto out = cli.home / "out.csv";
  EXPECT_EQ(cli.Run({"--demo", "--demo-stores", "3", "--chain", "lawson", "-p", "13", "-p", "1", "-o", out.string()}), 0)
      << cli.Err();
  EXPECT_NE(cli.Err().find("情報の取得が完了しました。6 件の店舗を " + out.string() + " に保存しました。\n"),
            std::string::npos)
      << cli.Err();

  EXPECT_EQ(cli.Run({"--demo", "--demo-stores", "3", "--chain", "lawson", "-p", "13", "--output", "-"}), 0) << cli.Err();
  EXPECT_EQ(SplitLines(cli.Out()).size(), 1u + 3u);
  const std::string err = cli.Err();
  const std::string last = "情報の取得が完了しました。3 件の店舗を標準出力に書き出しました。\n";
  ASSERT_GE(err.size(), last.size());
  EXPECT_EQ(err.substr(err.size() - last.size()), last) << err;
  EXPECT_EQ(err.find("- に保存"), std::string::npos) << err;
}

// A run that reached nothing names the chain's other service: the one-run option, and the
// settings file by its full path with the section and key that make the switch last.
TEST(CliRun, AServiceThatGaveNothingNamesTheOtherOneAndWhereToSetIt) {
  struct Case {
    std::vector<std::string> args;
    const char* option;
    const char* setting;
  };
  const std::vector<Case> cases = {
      {{"--chain", "lawson"}, "--api current", "LawsonApi=areamarker"},
      {{"--chain", "familymart", "--api", "current"}, "--api described", "FamilyMartApi=chizumaru"},
  };
  sim::Simulator sim;
  ASSERT_TRUE(sim.Start());
  sim.SetFault({sim::FaultKind::ErrorStatus, "", 0, 1, 503});
  Cli cli;
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--prefecture", "13", "--output", (cli.home / "out.csv").string()});
    EXPECT_EQ(Cli::Wait(cli.Spawn(args, "0")), 3) << cli.Err();
    const std::string err = cli.Err();
    EXPECT_NE(err.find(c.option), std::string::npos) << err;
    EXPECT_NE(err.find("設定ファイル " + (cli.home / "kvx.ini").string() + " の [Services] に " + c.setting),
              std::string::npos)
        << err;
  }
}
