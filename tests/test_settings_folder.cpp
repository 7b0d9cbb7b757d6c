// The files the program owns, against other users and planted links: which folder holds
// them, the single-instance lock, and the settings save. Where another user is needed the
// test runs as root and acts as "nobody" (65534) through setpriv, creating no account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>

#include "common/instance_lock.h"
#include "common/settings.h"
#include "support/run_support.h"
#include "support/test_support.h"

extern char** environ;

using namespace varunda;
using varunda::test::CliProcess;
using varunda::test::ReadFile;
using varunda::test::TempDir;
using varunda::test::WriteFile;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// Every service on a closed loopback port: should a refusal ever let a run through, it still
// asks nothing of the outside world.
constexpr const char* kLoopbackServices =
    "[Services]\r\nSevenEleven=127.0.0.1:1\r\nSevenElevenMap=127.0.0.1:1\r\nLawson=127.0.0.1:1\r\n"
    "FamilyMart=127.0.0.1:1\r\nConnectTimeout=5\r\n";

// Sets an environment variable for one scope (nullptr: unset).
class ScopedEnv {
public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name))
      old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

// A folder with exactly `mode`; handing it to another owner needs root.
void MakeFolder(const fs::path& folder, mode_t mode, std::optional<uid_t> owner = std::nullopt) {
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
  if (owner) {
    ASSERT_EQ(::chown(folder.c_str(), *owner, *owner), 0);
  }
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// Runs `argv` with exactly `env`, standard error into `errFile`; the exit code.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const fs::path& errFile) {
  std::vector<std::string> args = argv, vars = env;
  std::vector<char*> a, e;
  for (auto& s : args)
    a.push_back(s.data());
  for (auto& s : vars)
    e.push_back(s.data());
  a.push_back(nullptr);
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid)
    return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// As "nobody": the command-line words that run `argv` under that identity.
std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  std::vector<std::string> words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

#define REQUIRE_ROOT()                                                                                       \
  if (::geteuid() != 0)                                                                                      \
  GTEST_SKIP() << "needs root to play a second user"

} // namespace

// Which folder a start ends up with. The root of each case holds "exe" (the executable's
// folder), "home" (named by VARUNDA_HOME when the case says so) and "xdg" ($XDG_CONFIG_HOME).
TEST(SettingsFolderRule, OnlyAFolderOfTheUsersOwn) {
  REQUIRE_ROOT();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool namedHome;
    const char* folder; // expected, relative to the root
    const char* error;  // expected in the refusal; empty: usable
  };
  const std::vector<Case> cases = {
      {"private executable folder", [](const fs::path& r) { MakeFolder(r / "exe", 0755); }, false, "exe", ""},
      {"sticky folder open to all, like /tmp", [](const fs::path& r) { MakeFolder(r / "exe", 01777); }, false,
       "xdg/varunda", ""},
      {"group-writable executable folder", [](const fs::path& r) { MakeFolder(r / "exe", 0775); }, false,
       "xdg/varunda", ""},
      {"another user's executable folder", [](const fs::path& r) { MakeFolder(r / "exe", 0755, kNobody); },
       false, "xdg/varunda", ""},
      {"missing named folder", [](const fs::path&) {}, true, "home", ""},
      {"named folder writable by others", [](const fs::path& r) { MakeFolder(r / "home", 0777); }, true,
       "home", "chmod go-w "},
      {"named sticky folder", [](const fs::path& r) { MakeFolder(r / "home", 01777); }, true, "home",
       "chmod go-w "},
      {"named group-writable folder", [](const fs::path& r) { MakeFolder(r / "home", 0770); }, true, "home",
       "chmod go-w "},
      {"named folder of another user", [](const fs::path& r) { MakeFolder(r / "home", 0700, kNobody); }, true,
       "home", "別のユーザー"},
      {"named file, not a folder", [](const fs::path& r) { WriteFile(r / "home", "x"); }, true, "home",
       "に書き込めません"},
      {"configuration folder writable by others",
       [](const fs::path& r) {
         MakeFolder(r / "exe", 01777);
         MakeFolder(r / "xdg" / "varunda", 0777);
       },
       false, "xdg/varunda", "chmod go-w "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    c.prepare(root.path());
    const std::string home = (root / "home").string(), xdg = (root / "xdg").string();
    ScopedEnv homeVar("VARUNDA_HOME", c.namedHome ? home.c_str() : nullptr);
    ScopedEnv xdgVar("XDG_CONFIG_HOME", xdg.c_str());
    const auto result = FindSettingsFolder(root / "exe");
    const fs::path expected = root / c.folder;
    EXPECT_EQ(result.folder, expected);
    if (*c.error == '\0') {
      EXPECT_TRUE(result.ok()) << result.error;
      EXPECT_EQ(ModeOf(expected) & 022, 0) << "a folder the program made is its user's alone";
      continue;
    }
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error.find(expected.string()), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
    if (std::string_view(c.error) == "chmod go-w ") {
      EXPECT_NE(result.error.find("chmod go-w " + expected.string()), std::string::npos) << result.error;
    }
  }
}

TEST(SettingsFolderRule, MadeFoldersAreMode0700) {
  TempDir root;
  const std::string home = (root / "a" / "home").string();
  ScopedEnv homeVar("VARUNDA_HOME", home.c_str());
  ASSERT_TRUE(FindSettingsFolder(root / "none").ok());
  EXPECT_EQ(ModeOf(home), 0700);

  ScopedEnv noHome("VARUNDA_HOME", nullptr);
  const std::string xdg = (root / "xdg").string();
  ScopedEnv xdgVar("XDG_CONFIG_HOME", xdg.c_str());
  const auto result = FindSettingsFolder(root / "none");
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.folder, root / "xdg" / "varunda");
  EXPECT_EQ(ModeOf(result.folder), 0700);
}

// $XDG_CONFIG_HOME must be absolute; a relative one would put the settings wherever the
// program happens to be started.
TEST(SettingsFolderRule, ARelativeConfigHomeIsIgnored) {
  TempDir root;
  ScopedEnv noHome("VARUNDA_HOME", nullptr);
  ScopedEnv xdgVar("XDG_CONFIG_HOME", "relative/xdg");
  const std::string home = (root / "home").string();
  ScopedEnv homeVar("HOME", home.c_str());
  const auto result = FindSettingsFolder(root / "none");
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.folder, root / "home" / ".config" / "varunda");
}

TEST(InstanceLockFile, PrivateNeverThroughALinkAndTellsWhyItFailed) {
  TempDir dir;
  {
    auto first = InstanceLock::Acquire(dir.path());
    ASSERT_EQ(first.status, InstanceLockResult::Status::Acquired);
    EXPECT_EQ(ModeOf(dir / "Pelotra_csv"), 0600);
    auto second = InstanceLock::Acquire(dir.path());
    EXPECT_EQ(second.status, InstanceLockResult::Status::HeldByAnother);
    EXPECT_TRUE(second.error.empty());
  }
  // A link planted under the lock's name, to a file and to a name that does not exist yet.
  TempDir other;
  WriteFile(other / "victim", "keep me\n");
  for (const char* target : {"victim", "new-file"}) {
    SCOPED_TRACE(target);
    TempDir planted;
    fs::create_symlink(other / target, planted / "Pelotra_csv");
    auto lock = InstanceLock::Acquire(planted.path());
    EXPECT_FALSE(lock);
    EXPECT_EQ(lock.status, InstanceLockResult::Status::CannotOpen);
    EXPECT_EQ(lock.error, (planted / "Pelotra_csv").string() + " に書き込めません");
    EXPECT_TRUE(fs::is_symlink(planted / "Pelotra_csv"));
  }
  EXPECT_EQ(ReadFile(other / "victim"), "keep me\n");
  EXPECT_FALSE(fs::exists(other / "new-file"));

  // A FIFO under the lock's name is no lock, and opening it does not wait for a writer.
  TempDir fifo;
  ASSERT_EQ(::mkfifo((fifo / "Pelotra_csv").c_str(), 0600), 0);
  auto lock = InstanceLock::Acquire(fifo.path());
  EXPECT_FALSE(lock);
  EXPECT_EQ(lock.status, InstanceLockResult::Status::CannotOpen);
}

TEST(SettingsSave, APlantedLinkAtTheOldTemporaryNameIsNeverFollowed) {
  TempDir dir, elsewhere;
  WriteFile(elsewhere / "victim", "unrelated file\n");
  WriteFile(dir / "kvx.ini", "[Config]\r\nSelShop=0\r\n");
  fs::create_symlink(elsewhere / "victim", dir / "kvx.ini.tmp");
  IniFile ini(dir / "kvx.ini");
  ini.Write("Config", "SelShop", "2");
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadFile(elsewhere / "victim"), "unrelated file\n");
  EXPECT_FALSE(fs::is_symlink(dir / "kvx.ini"));
  EXPECT_EQ(ReadFile(dir / "kvx.ini"), "[Config]\r\nSelShop=2\r\n");
  EXPECT_EQ(ModeOf(dir / "kvx.ini"), 0600);
  EXPECT_TRUE(fs::is_symlink(dir / "kvx.ini.tmp"));
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"kvx.ini", "kvx.ini.tmp"}))
      << "no temporary left behind";
}

// kvx.ini as a dotfile manager leaves it: a link into the user's own folder.
TEST(SettingsSave, ALinkedSettingsFileStaysALinkAndItsTargetChanges) {
  struct Case {
    const char* name;
    bool relative;
    bool viaSecondLink;
    bool targetExists;
  };
  const std::vector<Case> cases = {
      {"absolute link", false, false, true},
      {"relative link", true, false, true},
      {"link to a link", false, true, true},
      {"link to a file not yet made", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directory(dir / "dotfiles");
    ASSERT_EQ(::chmod((dir / "dotfiles").c_str(), 0700), 0);
    const fs::path target = dir / "dotfiles" / "kvx.ini";
    if (c.targetExists)
      WriteFile(target, "; mine\n[Config]\nSelShop=0\n");
    fs::path linkText = c.relative ? fs::path("dotfiles/kvx.ini") : target;
    if (c.viaSecondLink) {
      fs::create_symlink(target, dir / "middle");
      linkText = dir / "middle";
    }
    fs::create_symlink(linkText, dir / "kvx.ini");
    IniFile ini(dir / "kvx.ini");
    ini.Write("Config", "SelShop", "1");
    ASSERT_TRUE(ini.Save());
    ASSERT_TRUE(fs::is_symlink(dir / "kvx.ini"));
    EXPECT_EQ(fs::read_symlink(dir / "kvx.ini"), linkText);
    EXPECT_EQ(ReadFile(target),
              c.targetExists ? "; mine\n[Config]\nSelShop=1\n" : "[Config]\r\nSelShop=1\r\n");
    EXPECT_EQ(Names(dir / "dotfiles"), std::set<std::string>{"kvx.ini"});
  }
}

TEST(SettingsSave, ALinkIntoAFolderOthersCanWriteIsNeitherReadNorSaved) {
  TempDir dir;
  MakeFolder(dir / "shared", 01777);
  WriteFile(dir / "shared" / "kvx.ini", "[Config]\nSelShop=0\n[Services]\nCaFile=/planted/ca.pem\n");
  fs::create_symlink(dir / "shared" / "kvx.ini", dir / "kvx.ini");
  IniFile ini(dir / "kvx.ini");
  // Whoever can change the file could name their own servers and certificate: nothing of it
  // is read, and loading the services says why the defaults are used.
  EXPECT_EQ(ini.Read("Config", "SelShop"), std::nullopt);
  std::vector<std::string> warnings;
  const Services services = LoadServices(ini, [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(services.caFile, Services{}.caFile);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find((dir / "shared" / "kvx.ini").string()), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("既定値を使います"), std::string::npos) << warnings[0];
  ini.Write("Config", "SelShop", "2");
  EXPECT_FALSE(ini.Save());
  EXPECT_EQ(ReadFile(dir / "shared" / "kvx.ini"), "[Config]\nSelShop=0\n[Services]\nCaFile=/planted/ca.pem\n");
  EXPECT_TRUE(fs::is_symlink(dir / "kvx.ini"));
  EXPECT_EQ(Names(dir / "shared"), std::set<std::string>{"kvx.ini"});
}

// The same through the command line: the warning says which file was not read and that the
// defaults are used; the run itself goes on (here against the demo's simulator).
TEST(SettingsFolderAsUsed, ALinkedSettingsFileInASharedFolderIsWarnedAboutAndNotRead) {
  CliProcess cli;
  TempDir shared;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  WriteFile(shared / "kvx.ini", "[Services]\nCaFile=/planted/ca.pem\n");
  fs::create_symlink(shared / "kvx.ini", cli.home / "kvx.ini");
  const fs::path out = cli.home / "out.csv";
  EXPECT_EQ(cli.Wait(cli.Spawn({"--demo", "--demo-stores", "1", "--chain", "lawson", "--prefecture", "13", "--output",
                                out.string()},
                               "0")),
            0)
      << cli.Err();
  EXPECT_NE(cli.Err().find("設定ファイル " + (cli.home / "kvx.ini").string() + " のリンク先 " +
                           (shared / "kvx.ini").string() + " を読みません"),
            std::string::npos)
      << cli.Err();
  EXPECT_EQ(cli.Err().find("/planted/ca.pem"), std::string::npos) << cli.Err();
}

// The executable in a sticky folder open to all (such as /tmp), where another user has
// planted a kvx.ini that names their own certificate, and a link under the lock's name.
TEST(SettingsFolderAsUsed, ASharedExecutableFolderIsPassedOverForTheUsersOwn) {
  REQUIRE_ROOT();
  TempDir root;
  MakeFolder(root / "shared", 01777);
  const fs::path cli = root / "shared" / "varunda-cli";
  fs::copy_file(VARUNDA_CLI_PATH, cli);
  // The demo's simulator is found beside the program.
  fs::copy_file(VARUNDA_SIM_PATH, root / "shared" / "varunda-sim");
  WriteFile(root / "victim", "root's file\n");
  const fs::path planted = root / "shared" / "kvx.ini";
  const std::string plantedText = "[Services]\nCaFile=/planted/ca.pem\n";
  WriteFile(root / "their.ini", plantedText);
  const std::string plant = "cp " + (root / "their.ini").string() + " " + planted.string() + " && ln -s " +
                            (root / "victim").string() + " " + (root / "shared" / "Pelotra_csv").string();
  ASSERT_EQ(RunProgram(AsNobody({"sh", "-c", plant}), {"PATH=/usr/bin:/bin"}, root / "plant.txt"), 0)
      << ReadFile(root / "plant.txt");
  ASSERT_EQ(ReadFile(planted), plantedText);

  const fs::path out = root / "out.csv";
  const int code = RunProgram({cli.string(), "--demo", "--demo-stores", "0", "--chain", "seven-eleven",
                               "--prefecture", "13", "--output", out.string()},
                              {"PATH=/usr/bin:/bin", "HOME=" + (root / "nohome").string(),
                               "XDG_CONFIG_HOME=" + (root / "xdg").string(), "VARUNDA_PAUSE_SCALE=0"},
                              root / "err.txt");
  const std::string err = ReadFile(root / "err.txt");
  EXPECT_EQ(code, 1) << err;
  EXPECT_EQ(err.find("planted"), std::string::npos) << "the planted kvx.ini was read: " << err;
  EXPECT_TRUE(fs::exists(root / "xdg" / "varunda" / "Pelotra_csv"));
  EXPECT_EQ(ModeOf(root / "xdg" / "varunda"), 0700);
  EXPECT_EQ(ReadFile(root / "victim"), "root's file\n");
  EXPECT_EQ(ReadFile(planted), plantedText);
  EXPECT_EQ(Names(root / "shared"), (std::set<std::string>{"Pelotra_csv", "kvx.ini", "varunda-cli", "varunda-sim"}));
}

TEST(SettingsFolderAsUsed, ANamedFolderOthersCanWriteEndsTheRunWithExitFour) {
  CliProcess cli;
  WriteFile(cli.home / "kvx.ini", kLoopbackServices);
  ASSERT_EQ(::chmod(cli.home.path().c_str(), 0777), 0);
  const auto out = cli.home / "out.csv";
  EXPECT_EQ(cli.Run({"--chain", "lawson", "--prefecture", "1", "--output", out.string()}), 4);
  EXPECT_NE(cli.Err().find("chmod go-w " + cli.home.path().string()), std::string::npos) << cli.Err();
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(cli.home / "Pelotra_csv"));
}

// A settings folder its user cannot write to is said so, not taken for another copy running.
TEST(SettingsFolderAsUsed, AFolderThatCannotBeWrittenIsNotAnotherCopy) {
  REQUIRE_ROOT();
  TempDir root;
  MakeFolder(root / "home", 0500, kNobody);
  WriteFile(root / "home" / "kvx.ini", kLoopbackServices);
  const fs::path out = root / "out.csv";
  const int code = RunProgram(
      AsNobody({VARUNDA_CLI_PATH, "--chain", "lawson", "--prefecture", "1", "--output", out.string()}),
      {"PATH=/usr/bin:/bin", "VARUNDA_HOME=" + (root / "home").string()}, root / "err.txt");
  const std::string err = ReadFile(root / "err.txt");
  EXPECT_EQ(code, 4) << err;
  EXPECT_NE(err.find((root / "home" / "Pelotra_csv").string() + " に書き込めません"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("実行中"), std::string::npos) << err;
}
