// varunda-cli as a user runs it: exit codes, the guard, the file it leaves, cancel by signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "common/instance_lock.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "run/csv_writer.h"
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
  EXPECT_NE(cli.Err().find("99"), std::string::npos);
  EXPECT_NE(cli.Err().find("--chain"), std::string::npos) << "usage follows";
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
  // Wait for a few stores to be written, then cancel as Ctrl-C would.
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(out) && SplitLines(ReadFile(out)).size() > 3) break;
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
