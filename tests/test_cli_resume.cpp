// varunda-cli --resume against the simulator: a run cancelled or killed after its second
// prefecture, continued, gives the bytes of an uninterrupted run without asking the done
// prefectures again; a leftover of other choices is refused and left as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/settings.h"
#include "sim/search_condition.h"
#include "sim/simulator.h"
#include "support/run_support.h"
#include "support/test_support.h"

using namespace varunda;
using Cli = varunda::test::CliProcess;
using varunda::test::ReadFile;

namespace {

constexpr const char* kSearchPath = "/v1/search-by-condition";

// A 7-Eleven run of three prefectures, one search request each, in a settings folder of its
// own; the simulator serves two stores a prefecture.
struct ResumeRun {
  sim::Simulator sim{TwoStores()};
  Cli cli;

  static sim::SimConfig TwoStores() {
    sim::SimConfig config;
    config.storesPerPrefecture = 2;
    return config;
  }

  ResumeRun() {
    EXPECT_TRUE(sim.Start());
    EXPECT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    // A stalled search waits for the stop, not for a time-out.
    IniFile ini(cli.home / "kvx.ini");
    ini.Write("Services", "ReceiveTimeout", "600");
    EXPECT_TRUE(ini.Save());
  }

  std::filesystem::path File(const std::string& name) const { return cli.home / name; }
  // A run without the polite pauses.
  int Run(const std::vector<std::string>& args) const { return Cli::Wait(cli.Spawn(args, "0")); }
  static std::filesystem::path Beside(const std::filesystem::path& output, const char* suffix) {
    std::filesystem::path file = output;
    file += suffix;
    return file;
  }

  std::vector<std::string> Args(const std::filesystem::path& output, const std::string& format = "csv") const {
    return {"--chain", "seven-eleven", "-p", "1", "-p", "2", "-p", "3", "--format", format, "-o", output.string()};
  }

  // The run started with its third search stalled; returns once that search has arrived, when
  // the first two prefectures are done. `pauseScale` "0" skips the polite pauses.
  pid_t StartStalledAtThird(const std::vector<std::string>& args) {
    sim.ClearRequests();
    sim.SetFault({sim::FaultKind::Stall, kSearchPath, 0, 3});
    const pid_t pid = cli.Spawn(args, "0");
    for (int i = 0; i < 800 && pid > 0 && sim.requests().size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(sim.requests().size(), 3u) << cli.Err();
    return pid;
  }

  // The prefecture codes the searches since the last ClearRequests asked for.
  std::vector<std::string> Searched() const {
    std::vector<std::string> codes;
    for (const sim::LoggedRequest& request : sim.requests())
      if (request.target == kSearchPath) codes.push_back(sim::PrefectureConditionOf(request.body).code);
    return codes;
  }

  // Runs `args` with --resume and checks that it gives `expected` after asking only for the
  // third prefecture, leaving no record behind.
  void ResumeTo(std::vector<std::string> args, const std::filesystem::path& output, const std::string& expected,
                int exitCode = 0) {
    sim.SetFault({});
    sim.ClearRequests();
    args.push_back("--resume");
    EXPECT_EQ(Run(args), exitCode) << cli.Err();
    EXPECT_EQ(ReadFile(output), expected);
    EXPECT_EQ(Searched(), std::vector<std::string>{"03"}) << "the done prefectures are not asked again";
    EXPECT_NE(cli.Err().find("取得済みの 2 都道府県"), std::string::npos) << cli.Err();
    EXPECT_FALSE(std::filesystem::exists(Beside(output, ".resume")));
    EXPECT_FALSE(std::filesystem::exists(Beside(output, ".part")));
  }
};

}  // namespace

TEST(CliResume, ACancelledRunResumedIsTheUninterruptedFile) {
  for (const char* format : {"csv", "geojson", "csv-utf8"}) {
    SCOPED_TRACE(format);
    ResumeRun run;
    const auto whole = run.File("whole");
    ASSERT_EQ(run.Run(run.Args(whole, format)), 0) << run.cli.Err();
    const std::string expected = ReadFile(whole);
    EXPECT_FALSE(std::filesystem::exists(ResumeRun::Beside(whole, ".resume"))) << "a finished run leaves no record";

    const auto output = run.File("cut");
    const pid_t pid = run.StartStalledAtThird(run.Args(output, format));
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGINT);  // the stalled search is broken off
    ASSERT_EQ(Cli::Wait(pid), 130) << run.cli.Err();
    // The cancelled run's lines are in the file, as any cancelled run's; the record says so.
    const std::string cancelled = ReadFile(output);
    // A GeoJSON collection is closed after its last feature: "]}\n".
    const std::size_t lines = cancelled.size() - (std::string(format) == "geojson" ? 3 : 0);
    ASSERT_LT(lines, expected.size());
    EXPECT_EQ(cancelled.substr(0, lines), expected.substr(0, lines)) << "the first two prefectures' lines";
    const std::string record = ReadFile(ResumeRun::Beside(output, ".resume"));
    EXPECT_NE(record.find("\ndone=1+,2+\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nlines=output\n"), std::string::npos) << record;

    run.ResumeTo(run.Args(output, format), output, expected);
  }
}

TEST(CliResume, AKilledRunIsRefusedWithoutResumeAndForOtherChoicesThenResumed) {
  ResumeRun run;
  const auto whole = run.File("whole.csv");
  ASSERT_EQ(run.Run(run.Args(whole)), 0) << run.cli.Err();
  const std::string expected = ReadFile(whole);

  const auto output = run.File("killed.csv");
  const auto part = ResumeRun::Beside(output, ".part");
  const auto record = ResumeRun::Beside(output, ".resume");
  const pid_t pid = run.StartStalledAtThird(run.Args(output));
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  ASSERT_EQ(Cli::Wait(pid), 1000 + SIGKILL);
  ASSERT_TRUE(std::filesystem::exists(part));
  ASSERT_TRUE(std::filesystem::exists(record));
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_NE(ReadFile(record).find("\nlines=part\n"), std::string::npos);
  const std::string partBytes = ReadFile(part);
  const std::string recordBytes = ReadFile(record);

  struct Refused {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  const auto with = [&](std::vector<std::string> args, std::vector<std::string> more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Refused refusals[] = {
      {"no --resume", run.Args(output), 4, "--resume を付けて"},
      {"other prefectures",
       {"--chain", "seven-eleven", "-p", "1", "-p", "2", "-o", output.string(), "--resume"},
       4,
       "都道府県が違います（前回 1,2,3、今回 1,2）"},
      {"another chain",
       {"--chain", "lawson", "-p", "1", "-p", "2", "-p", "3", "-o", output.string(), "--resume"},
       4,
       "チェーンが違います（前回 seven-eleven、今回 lawson）"},
      {"another format", with(run.Args(output, "geojson"), {"--resume"}), 4, "出力の形式が違います"},
      {"another file", with(run.Args(run.File("other.csv")), {"--resume"}), 4, "記録"},
      {"standard output", with(run.Args("-"), {"--resume"}), 2, "--resume は --output - と一緒には使えません"},
  };
  run.sim.ClearRequests();
  for (const Refused& refused : refusals) {
    SCOPED_TRACE(refused.what);
    EXPECT_EQ(run.Run(refused.args), refused.exitCode) << run.cli.Err();
    EXPECT_NE(run.cli.Err().find(refused.says), std::string::npos) << run.cli.Err();
    EXPECT_EQ(ReadFile(part), partBytes);
    EXPECT_EQ(ReadFile(record), recordBytes);
  }
  EXPECT_TRUE(run.sim.requests().empty()) << "a refused run asks nothing";

  run.ResumeTo(run.Args(output), output, expected);
}

TEST(CliResume, AResumedRunThatContinuesAMissedPageIsNotComplete) {
  // The second search answers 500: its prefecture is done, incomplete.
  ResumeRun run;
  const sim::Fault secondFails{sim::FaultKind::ErrorStatus, kSearchPath, 0, 2};
  run.sim.SetFault(secondFails);
  const auto whole = run.File("whole.csv");
  ASSERT_EQ(run.Run(run.Args(whole)), 6) << run.cli.Err();
  const std::string expected = ReadFile(whole);

  // Killed in the polite pause after the third search (doubled here to two seconds, so the
  // kill lands in it on a busy machine too): the first two prefectures are recorded.
  run.sim.SetFault(secondFails);
  run.sim.ClearRequests();
  const auto output = run.File("missed.csv");
  const pid_t pid = run.cli.Spawn(run.Args(output), "2");
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 2000 && run.sim.requests().size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  ASSERT_EQ(Cli::Wait(pid), 1000 + SIGKILL) << "killed before it ended: " << run.cli.Err();
  const std::string record = ReadFile(ResumeRun::Beside(output, ".resume"));
  EXPECT_NE(record.find("\ndone=1+,2-\n"), std::string::npos) << record;

  run.ResumeTo(run.Args(output), output, expected, 6);
  EXPECT_NE(run.cli.Err().find("一部の情報を取得できませんでした"), std::string::npos) << run.cli.Err();
  const std::string report = ReadFile(ResumeRun::Beside(output, ".log"));
  EXPECT_NE(report.find("セブン-イレブン検索 02\t"), std::string::npos) << report;
  EXPECT_NE(report.find("エラー応答"), std::string::npos) << report;
}

// A sitting cancelled after its second prefecture replaces the file as any cancelled run does;
// the run that completes it lists the changes since the file that sitting replaced, the very
// list an uninterrupted run writes.
TEST(CliResume, AResumedRunListsTheChangesSinceTheFileBeforeItsFirstSitting) {
  Cli cli;
  const auto base = cli.home / "base.csv";
  const std::vector<std::string> prefectures{"-p", "1", "-p", "2", "-p", "3"};
  const auto args = [&](const std::filesystem::path& output) {
    std::vector<std::string> all{"--chain", "familymart", "-o", output.string()};
    all.insert(all.end(), prefectures.begin(), prefectures.end());
    return all;
  };
  {
    sim::SimConfig before;
    before.storesPerPrefecture = 3;
    sim::Simulator sim(before);
    ASSERT_TRUE(sim.Start());
    ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
    ASSERT_EQ(Cli::Wait(cli.Spawn(args(base), "0")), 0) << cli.Err();
  }
  // Since then, in every prefecture: store 0 closed, store 1 renumbered, store 3 opened.
  sim::SimConfig after;
  after.storesPerPrefecture = 4;
  after.closedStores = {0};
  after.renumberedStores = {1};
  sim::Simulator sim(after);
  ASSERT_TRUE(sim.Start());
  ASSERT_TRUE(sim.WriteServices(cli.home / "kvx.ini"));
  IniFile ini(cli.home / "kvx.ini");
  ini.Write("Services", "ReceiveTimeout", "600");
  ASSERT_TRUE(ini.Save());

  const auto whole = cli.home / "whole.csv";
  std::filesystem::copy_file(base, whole);
  ASSERT_EQ(Cli::Wait(cli.Spawn(args(whole), "0")), 0) << cli.Err();
  const std::string expected = ReadFile(ResumeRun::Beside(whole, ".changes.csv"));
  ASSERT_NE(cli.Err().find("前回から: 新規 3 件、掲載終了 3 件、変更 3 件"), std::string::npos) << cli.Err();

  const auto output = cli.home / "cut.csv";
  std::filesystem::copy_file(base, output);
  sim.SetFault({sim::FaultKind::Stall, "/famima/articleList", 2});
  sim.ClearRequests();
  const pid_t pid = cli.Spawn(args(output), "0");
  ASSERT_GT(pid, 0);
  const auto lists = [&sim] {
    int count = 0;
    for (const sim::LoggedRequest& request : sim.requests()) count += request.target.starts_with("/famima/articleList");
    return count;
  };
  for (int i = 0; i < 800 && lists() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(lists(), 3) << cli.Err();
  ::kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ::kill(pid, SIGINT);  // the stalled list is broken off
  ASSERT_EQ(Cli::Wait(pid), 130) << cli.Err();
  const auto kept = ResumeRun::Beside(output, ".resume-previous");
  EXPECT_EQ(ReadFile(kept), ReadFile(base)) << "the file the cancelled lines replaced waits beside them";

  sim.SetFault({});
  std::vector<std::string> resume = args(output);
  resume.push_back("--resume");
  ASSERT_EQ(Cli::Wait(cli.Spawn(resume, "0")), 0) << cli.Err();
  EXPECT_EQ(ReadFile(output), ReadFile(whole));
  EXPECT_EQ(ReadFile(ResumeRun::Beside(output, ".changes.csv")), expected);
  EXPECT_NE(cli.Err().find("前回から: 新規 3 件、掲載終了 3 件、変更 3 件"), std::string::npos) << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(kept)) << "nothing is left to complete";
}
