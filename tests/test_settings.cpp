// The settings folder, the ini file as the profile functions keep it, services, pause scale,
// and the single-instance lock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/instance_lock.h"
#include "common/settings.h"
#include "support/test_support.h"

using namespace varunda;
using varunda::test::ReadFile;
using varunda::test::TempDir;
using varunda::test::WriteFile;

namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Reads the current value before changing anything, so the destructor can put back exactly what
  // was there; a null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores the value saved at construction, or unsets the variable if it did not exist then, so
  // later tests see the environment as it was.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every caller here passes a
  // string literal.
  const char* name_;
  // Empty when the variable was unset, which tells "unset" apart from "set to an empty string".
  std::optional<std::string> old_;
};

}  // namespace

// The home path does not exist yet and has two missing levels, so SettingsFolder must create the
// whole chain as well as return it.
TEST(SettingsFolder, HomeVariableWinsAndIsCreated) {
  TempDir dir;
  auto home = dir / "nested" / "home";
  ScopedEnv env("VARUNDA_HOME", home.c_str());
  EXPECT_EQ(SettingsFolder(), home);
  EXPECT_TRUE(std::filesystem::is_directory(home));
}

TEST(SettingsFolder, WritableExecutableFolderWithoutHomeVariable) {
  ScopedEnv env("VARUNDA_HOME", nullptr);
  // With the variable unset, the expected folder is the directory of the running test binary,
  // found through /proc/self/exe; the test relies on that directory being writable.
  EXPECT_EQ(SettingsFolder(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(IniFile, WritesKeysInPlaceAndKeepsEverythingElse) {
  TempDir dir;
  auto path = dir / "kvx.ini";
  // The header is written "[config]" but the writes below say "Config": sections match regardless
  // of case, so SelArea is replaced on its own line instead of a second section being added.
  WriteFile(path,
            "; comment\r\n[Services]\r\nLawson=127.0.0.1:8443\r\n\r\n[config]\r\nSelArea=111\r\nOther=x\r\n");
  IniFile ini(path);
  // The 47-character value replaces the old one in place, while the new SelShop key lands after
  // Other=x, the section's last key, with the file's CR LF ends.
  ini.Write("Config", "SelArea", std::string(47, '0'));
  ini.Write("Config", "SelShop", "1");
  ASSERT_TRUE(ini.Save());
  EXPECT_EQ(ReadFile(path), "; comment\r\n[Services]\r\nLawson=127.0.0.1:8443\r\n\r\n[config]\r\nSelArea=" +
                                std::string(47, '0') + "\r\nOther=x\r\nSelShop=1\r\n");
  IniFile again(path);
  // Section and key are both spelled in a different case from the file and still match.
  EXPECT_EQ(again.ReadInt("CONFIG", "selshop", 0), 1);
  EXPECT_EQ(again.ReadString("Services", "Lawson", ""), "127.0.0.1:8443");
}

TEST(IniFile, NewFileAndReadDefaults) {
  TempDir dir;
  IniFile ini(dir / "kvx.ini");
  EXPECT_EQ(ini.ReadInt("Config", "SelShop", 0), 0);
  EXPECT_EQ(ini.ReadString("Config", "SelArea", ""), "");
  ini.Write("Config", "SelShop", "2");
  ASSERT_TRUE(ini.Save());
  // A file that did not exist is created with a section header and CR LF line ends.
  EXPECT_EQ(ReadFile(dir / "kvx.ini"), "[Config]\r\nSelShop=2\r\n");
}

TEST(IniFile, ValuesThatAreNotNumbersReadAsTheFallback) {
  TempDir dir;
  // Traced per key: " 7 " reads as 7 despite its spaces, "2x" falls back because of its trailing
  // letter, and a quoted "5" reads as 5.
  WriteFile(dir / "kvx.ini", "[Config]\nA=abc\nB= 7 \nC=2x\nD=\"5\"\n");
  IniFile ini(dir / "kvx.ini");
  EXPECT_EQ(ini.ReadInt("Config", "A", -1), -1);
  EXPECT_EQ(ini.ReadInt("Config", "B", -1), 7);
  EXPECT_EQ(ini.ReadInt("Config", "C", -1), -1);
  EXPECT_EQ(ini.ReadInt("Config", "D", -1), 5);
}

TEST(IniFile, SaveFailsInAMissingFolderAndLeavesNothing) {
  TempDir dir;
  // Save must fail rather than create the missing parent folder.
  IniFile ini(dir / "gone" / "kvx.ini");
  ini.Write("Config", "SelShop", "0");
  EXPECT_FALSE(ini.Save());
  EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(Services, DefaultsOverridesAndRejectedValues) {
  TempDir dir;
  WriteFile(dir / "ca.pem", "pem");
  // The Lawson value is a URL and ConnectTimeout is not a number; both fall back to their
  // defaults, which accounts for the two warnings.
  WriteFile(dir / "kvx.ini", "[Services]\nSevenEleven=127.0.0.1:9443\nLawson=https://evil.example/x\n"
                             "PostalCode=localhost:8443\nCaFile=" + (dir / "ca.pem").string() +
                             "\nReceiveTimeout=2\nConnectTimeout=soon\n");
  std::vector<std::string> warnings;
  auto services = LoadServices(IniFile(dir / "kvx.ini"), [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(services.sevenEleven, "127.0.0.1:9443");
  EXPECT_EQ(services.sevenElevenMap, "seven-eleven.areamarker.com");
  EXPECT_EQ(services.lawson, "www.e-map.ne.jp") << "a URL is not a host";
  EXPECT_EQ(services.familyMart, "as.chizumaru.com");
  EXPECT_EQ(services.postalCode, "localhost:8443");
  EXPECT_EQ(services.caFile, (dir / "ca.pem").string());
  EXPECT_EQ(services.receiveTimeout, std::chrono::seconds(2));
  EXPECT_EQ(services.connectTimeout, std::chrono::seconds(60));
  EXPECT_EQ(warnings.size(), 2u);
  EXPECT_EQ(Services().postalCode, "") << "no postal-code service by default";
}

TEST(Services, TheServiceOfEachChainAndTheLimitsOfARequest) {
  TempDir dir;
  // "areamarker" selects the current Lawson service, while "today" is unknown and gives the only
  // warning.
  WriteFile(dir / "kvx.ini", "[Services]\nLawsonApi=areamarker\nFamilyMartApi=today\nLawsonSearch=127.0.0.1:1\n"
                             "RequestTimeout=30\nMaxResponseMB=8\n");
  std::vector<std::string> warnings;
  const Services services =
      LoadServices(IniFile(dir / "kvx.ini"), [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(services.lawsonApi, ChainService::Current);
  EXPECT_EQ(services.familyMartApi, ChainService::Described) << "an unknown service keeps the described one";
  EXPECT_EQ(services.lawsonSearch, "127.0.0.1:1");
  EXPECT_EQ(services.lawsonMap, "www.areamarker.com");
  EXPECT_EQ(services.requestTimeout, std::chrono::seconds(30));
  // MaxResponseMB counts mebibytes: 8 becomes 8 × 1024 × 1024 = 8388608 bytes.
  EXPECT_EQ(services.maxResponseBytes, 8u * 1024 * 1024);
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(Services().maxResponseBytes, 64u * 1024 * 1024);
  EXPECT_EQ(Services().lawsonApi, ChainService::Described) << "the described services by default";

  // Today's hosts count for the pause only when a chain is read from them.
  Services local;
  // Only the four hosts of the described services are loopback; while Lawson uses the described
  // service, its search and map hosts are not counted, so the scale of 0 is honoured.
  local.sevenEleven = local.sevenElevenMap = local.lawson = local.familyMart = "127.0.0.1:8443";
  ScopedEnv env("VARUNDA_PAUSE_SCALE", "0");
  const auto ignore = [](const std::string&) {};
  EXPECT_EQ(PauseScale(local, ignore), 0.0);
  local.lawsonApi = ChainService::Current;
  // With Lawson on the current service, its search and map hosts still point off-machine, so full
  // pauses return.
  EXPECT_EQ(PauseScale(local, ignore), 1.0);
  local.lawsonSearch = local.lawsonMap = "127.0.0.1:8443";
  EXPECT_EQ(PauseScale(local, ignore), 0.0);
}

TEST(Services, PauseScaleOnlyForAllLoopbackHosts) {
  Services local;
  local.sevenEleven = local.sevenElevenMap = local.lawson = local.familyMart = "127.0.0.1:8443";
  int warnings = 0;
  auto warn = [&](const std::string&) { ++warnings; };
  {
    // With no scale variable, the pauses stay at 1.0.
    ScopedEnv env("VARUNDA_PAUSE_SCALE", nullptr);
    EXPECT_EQ(PauseScale(local, warn), 1.0);
  }
  ScopedEnv env("VARUNDA_PAUSE_SCALE", "0.5");
  EXPECT_EQ(PauseScale(local, warn), 0.5);
  EXPECT_EQ(warnings, 0);
  // Non-loopback hosts override the requested scale, and the one warning reports that it was
  // ignored.
  EXPECT_EQ(PauseScale(Services(), warn), 1.0) << "real services always get the full pauses";
  EXPECT_EQ(warnings, 1);
  // A negative scale is refused and the pauses stay full.
  ScopedEnv bad("VARUNDA_PAUSE_SCALE", "-1");
  EXPECT_EQ(PauseScale(local, warn), 1.0);
}

TEST(Services, AProxyFollowsTheHostRules) {
  TempDir dir;
  const auto ignore = [](const std::string&) {};
  EXPECT_EQ(Services().proxy, "") << "no proxy of the program's own by default";
  WriteFile(dir / "kvx.ini", "[Services]\nProxy=proxy.example:3128\n");
  EXPECT_EQ(LoadServices(IniFile(dir / "kvx.ini"), ignore).proxy, "proxy.example:3128");
  int warnings = 0;
  WriteFile(dir / "kvx.ini", "[Services]\nProxy=http://user:pw@proxy.example:3128/\n");
  // A scheme, credentials or a path make the proxy invalid; it is dropped, with one warning.
  EXPECT_EQ(LoadServices(IniFile(dir / "kvx.ini"), [&](const std::string&) { ++warnings; }).proxy, "");
  EXPECT_EQ(warnings, 1);

  // A proxy elsewhere means the real services may be asked through it: full pauses.
  Services local;
  local.sevenEleven = local.sevenElevenMap = local.lawson = local.familyMart = "127.0.0.1:8443";
  ScopedEnv env("VARUNDA_PAUSE_SCALE", "0");
  // A loopback proxy keeps the scale at 0; a proxy on another host forces 1.0.
  local.proxy = "127.0.0.1:3128";
  EXPECT_EQ(PauseScale(local, ignore), 0.0);
  local.proxy = "proxy.example:3128";
  EXPECT_EQ(PauseScale(local, ignore), 1.0);
}

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstEnds) {
  TempDir dir;
  // While the returned lock is held, a second Acquire in the same folder gives nothing, and the
  // lock file stays in that folder; resetting the optional releases the lock.
  auto first = InstanceLock::Acquire(dir.path());
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(std::filesystem::exists(dir / "Pelotra_csv"));
  EXPECT_FALSE(InstanceLock::Acquire(dir.path()).has_value());
  first.reset();
  EXPECT_TRUE(InstanceLock::Acquire(dir.path()).has_value());
}

TEST(IniFile, AFolderInPlaceOfTheFileReadsAsEmptyAndCannotBeSaved) {
  TempDir dir;
  // A directory sits where the ini file should be: reads return their fallbacks, Save fails, and
  // the directory is left untouched.
  std::filesystem::create_directory(dir / "kvx.ini");
  IniFile ini(dir / "kvx.ini");
  EXPECT_EQ(ini.ReadInt("Config", "SelShop", 3), 3);
  ini.Write("Config", "SelShop", "1");
  EXPECT_FALSE(ini.Save());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "kvx.ini"));
}
