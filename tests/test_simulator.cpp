// The simulator on its own: synthetic stores, fixtures, the request log, faults and its
// certificate folder, observed through the real client.
#include "chains/politeness.h"
#include "sim/simulator.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <set>

#include "common/http.h"
#include "common/settings.h"
#include "sim/sim_data.h"
#include "tests/support/test_support.h"

namespace varunda::sim {
namespace {

// libcurl needs its global init once, before any handle is made, and its cleanup once, after the
// last handle is gone. A gtest environment gives exactly that bracket around every test in the
// program.
class CurlEnvironment : public ::testing::Environment {
public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_DEFAULT); }
  void TearDown() override { curl_global_cleanup(); }
};
// Registering from a namespace-scope initializer runs before any test starts, and gtest takes
// ownership of the environment it is given, so the pointer is kept only to force the call.
const auto* const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// Covers all 47 prefecture indices with 60 stores each and checks the shape of every field, the
// consistency between fields, and uniqueness within a prefecture.
TEST(SimData, EveryPrefectureGivesWellFormedDistinctStores) {
  const std::regex postal("[0-9]{7}");
  const std::regex phone("0[0-9]{1,4}-[0-9]{1,4}-[0-9]{4}");
  const std::regex hours("[0-9]{1,2}:00");
  for (int p = 0; p < 47; ++p) {
    SCOPED_TRACE(p);
    std::set<std::string> names, codes;
    for (int n = 0; n < 60; ++n) {
      const SimStore store = MakeStore(p, n, "lawson");
      EXPECT_TRUE(std::regex_match(store.postal, postal)) << store.postal;
      std::string digits;
      // Hyphens are stripped so the ten-digit rule holds whatever the grouping: "03-1234-5678" and
      // "0123-45-6789" both leave ten digits.
      for (char c : store.phone)
        if (c != '-')
          digits += c;
      EXPECT_EQ(digits.size(), 10u) << store.phone;
      EXPECT_TRUE(std::regex_match(store.phone, phone)) << store.phone;
      EXPECT_TRUE(std::regex_match(store.opens, hours) && std::regex_match(store.closes, hours));
      EXPECT_TRUE(store.town.starts_with(store.prefecture));
      EXPECT_TRUE(store.address.starts_with(store.town));
      EXPECT_GT(store.address.size(), store.town.size());
      EXPECT_TRUE(store.name.starts_with("ローソン") && store.name.ends_with("店")) << store.name;
      // The postal service knows every town the stores stand in, with the stores' code.
      EXPECT_EQ(PostalCodeForTown(store.town), store.postal) << store.town;
      // The latitude and longitude bounds are a loose box around Japan; they only catch
      // coordinates that are swapped or far off.
      EXPECT_GT(store.tokyoLatitude, 24.0);
      EXPECT_LT(store.tokyoLatitude, 46.0);
      EXPECT_GT(store.tokyoLongitude, 122.0);
      EXPECT_LT(store.tokyoLongitude, 146.0);
      names.insert(store.name);
      codes.insert(store.code);
    }
    // The sets drop duplicates, so a size of 60 proves that no two of a prefecture's 60 stores
    // share a name or a code.
    EXPECT_EQ(names.size(), 60u);
    EXPECT_EQ(codes.size(), 60u);
  }
}

// Store generation is a pure function of prefecture, number and chain. Index 12 is 東京都, and a
// different chain changes both the brand prefix and the phone.
TEST(SimData, SameInputsSameStoreAndChainsDiffer) {
  const SimStore a = MakeStore(12, 3, "711");
  const SimStore b = MakeStore(12, 3, "711");
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.address, b.address);
  EXPECT_EQ(a.phone, b.phone);
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.tokyoLatitude, b.tokyoLatitude);
  EXPECT_EQ(a.prefecture, "東京都");
  EXPECT_TRUE(MakeStore(12, 3, "famima").name.starts_with("ファミリーマート"));
  EXPECT_NE(MakeStore(12, 3, "famima").phone, a.phone);
  // An unknown town and an empty town both give an empty postal code rather than a guess.
  EXPECT_EQ(PostalCodeForTown("東京都千代田区存在しない町"), "");
  EXPECT_EQ(PostalCodeForTown(""), "");
}

// From the cases, the leading "/" is dropped and each "/", "?", "=", "%" and "&" becomes one "_",
// while "." stays. So "inputWords=%e6" yields "inputWords__e6".
TEST(SimData, FixtureNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/famima/articleList?adr=13", "famima_articleList_adr_13"},
      {"/p/lawson/dtl/1300001/", "p_lawson_dtl_1300001_"},
      {"/PostanWs.aspx?inputWords=%e6%9d%b1", "PostanWs.aspx_inputWords__e6_9d_b1"},
      {"/a&b=c", "a_b_c"},
  };
  for (const auto& [target, name] : cases)
    EXPECT_EQ(FixtureName(target), name) << target;
}

// Each test gets a fresh simulator over its own empty fixture folder. An ASSERT failing in SetUp
// stops the test before its body runs.
class SimulatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    SimConfig config;
    config.fixturesDir = fixtures_.path();
    simulator_ = std::make_unique<Simulator>(config);
    ASSERT_TRUE(simulator_->Start());
  }

  // The body the client wrote for `target`, or "<no response>".
  std::string Get(const std::string& target) {
    // A new client and the same output file are used on each call, so each Get overwrites the
    // previous body. Only an Unreachable status counts as no answer; every other status still
    // reads the file.
    HttpClient client(simulator_->services());
    const auto file = work_ / "tmp.dat";
    if (client.HttpGetToFile("https://" + simulator_->hostPort() + target, file, LawsonPolicy()).status ==
        RequestStatus::Unreachable)
      return "<no response>";
    return test::ReadFile(file);
  }

  test::TempDir fixtures_;
  test::TempDir work_;
  std::unique_ptr<Simulator> simulator_;
};

// Lookup tries the file named after the whole target first, then the file named after the path
// without its query. With neither present, the body is "not simulated".
TEST_F(SimulatorTest, FixtureByTargetThenByPath) {
  test::WriteFile(fixtures_ / "famima_articleList_adr_13", "for thirteen");
  test::WriteFile(fixtures_ / "famima_articleList", "for any prefecture");
  EXPECT_EQ(Get("/famima/articleList?adr=13"), "for thirteen");
  EXPECT_EQ(Get("/famima/articleList?adr=14"), "for any prefecture");
  EXPECT_EQ(Get("/nowhere"), "not simulated");
}

TEST_F(SimulatorTest, LogRecordsEachRequest) {
  Get("/first?x=1");
  HttpClient client(simulator_->services());
  client.HttpPostToFile("{\"q\":1}", work_ / "tmp.dat",
                        "https://" + simulator_->hostPort() + "/v1/search-by-condition", "https://ref/",
                        SevenElevenSearchPolicy(simulator_->hostPort()));
  // Requests are logged in arrival order, one entry per request: the GET from Get, then the POST.
  auto log = simulator_->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/first?x=1");
  EXPECT_EQ(log[0].version, "HTTP/1.1");
  // The headers are exactly what arrived on the wire, so nothing server-side such as REMOTE_ADDR
  // is mixed in.
  EXPECT_EQ(log[0].headers.count("REMOTE_ADDR"), 0u) << "only what the client sent";
  EXPECT_EQ(log[0].headers.find("Host")->second, simulator_->hostPort());
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].body, "{\"q\":1}");
  EXPECT_LE(log[0].received, log[1].received);
  simulator_->ClearRequests();
  EXPECT_TRUE(simulator_->requests().empty());
}

// With logging off, requests are still served but never appended, which keeps memory flat over
// long runs.
TEST(SimulatorLog, CanBeTurnedOffForLongRuns) {
  SimConfig config;
  config.logRequests = false;
  Simulator simulator(config);
  ASSERT_TRUE(simulator.Start());
  test::TempDir work;
  HttpClient client(simulator.services());
  ASSERT_TRUE(client
                  .HttpGetToFile("https://" + simulator.hostPort() + "/famima/articleList?adr=13", work / "tmp.dat",
                                 FamilyMartPolicy())
                  .answered());
  EXPECT_FALSE(test::ReadFile(work / "tmp.dat").empty()) << "still answered";
  EXPECT_TRUE(simulator.requests().empty());
}

TEST(SimulatorPort, APortAlreadyServedIsRefused) {
  Simulator first;
  ASSERT_TRUE(first.Start());
  Simulator second;
  // Start with an explicit port fails while another listener holds that port, instead of sharing
  // it.
  EXPECT_FALSE(second.Start(first.port())) << "two simulators would share out the connections of one port";
  first.Stop();
  // After Stop, the same port can be bound again immediately.
  EXPECT_TRUE(second.Start(first.port())) << "a port given back is taken at once";
}

// A fault is a kind, a path prefix and a count of grace requests. Here the first "/famima/"
// request passes untouched. "/other" does not match the prefix, so it neither uses up the grace
// nor is harmed. An empty fault clears everything.
TEST_F(SimulatorTest, FaultHitsOnlyItsPathAfterItsGraceRequests) {
  test::WriteFile(fixtures_ / "famima_page", "normal");
  test::WriteFile(fixtures_ / "other", "other");
  simulator_->SetFault({FaultKind::Empty, "/famima/", 1});
  EXPECT_EQ(Get("/famima/page"), "normal"); // the grace request
  EXPECT_EQ(Get("/other"), "other");        // another path is never touched
  EXPECT_EQ(Get("/famima/page"), "");
  EXPECT_EQ(Get("/famima/page"), "");
  simulator_->SetFault({});
  EXPECT_EQ(Get("/famima/page"), "normal");
}

// An empty prefix matches every path, so each fault below applies to "/page" from its first
// request.
TEST_F(SimulatorTest, FaultyBodies) {
  test::WriteFile(fixtures_ / "page", "line one\r\nline two\r\n");

  simulator_->SetFault({FaultKind::BadEncoding, ""});
  const std::string bad = Get("/page");
  EXPECT_NE(bad.find("line two"), std::string::npos) << "the markers stay";
  EXPECT_NE(bad.find("\xff\xfe"), std::string::npos);

  simulator_->SetFault({FaultKind::Garbage, ""});
  const std::string garbage = Get("/page");
  EXPECT_GT(garbage.size(), 1000u);
  EXPECT_EQ(garbage.find("line"), std::string::npos);

  simulator_->SetFault({FaultKind::HugeLine, ""});
  const std::string huge = Get("/page");
  EXPECT_GT(huge.size(), 10u * 1024 * 1024);
  // The first newline being the last byte means the whole body, over 10 MiB, is a single line.
  EXPECT_EQ(huge.find('\n'), huge.size() - 1) << "one line";

  simulator_->SetFault({FaultKind::Refuse, ""});
  EXPECT_EQ(Get("/page"), "<no response>");
}

// Every service host resolves to the simulator's own loopback port, and the CA file it reports
// exists on disk.
TEST_F(SimulatorTest, ServicesPointEveryHostHere) {
  const Services services = simulator_->services();
  for (const std::string* host : {&services.sevenEleven, &services.sevenElevenMap, &services.lawson,
                                  &services.familyMart, &services.postalCode})
    EXPECT_EQ(*host, "127.0.0.1:" + std::to_string(simulator_->port()));
  EXPECT_EQ(services.caFile, simulator_->caFile().string());
  EXPECT_TRUE(std::filesystem::exists(simulator_->caFile()));

  const auto ini = work_ / "kvx.ini";
  // The existing [Config] entry checks that WriteServices adds its settings without discarding the
  // other contents of the ini.
  test::WriteFile(ini, "[Config]\r\nSelShop=1\r\n");
  ASSERT_TRUE(simulator_->WriteServices(ini));
  std::vector<std::string> warnings;
  const Services loaded = LoadServices(IniFile(ini), [&](const std::string& w) { warnings.push_back(w); });
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(loaded.lawson, services.lawson);
  EXPECT_EQ(loaded.postalCode, services.postalCode);
  EXPECT_EQ(loaded.caFile, services.caFile);
  EXPECT_EQ(IniFile(ini).ReadString("Config", "SelShop", ""), "1");
}

TEST(SimulatorCertificates, CertFolderIsMadeOnceAndReused) {
  test::TempDir certs;
  std::string firstCa;
  {
    Simulator first;
    ASSERT_TRUE(first.Start(0, certs.path()));
    firstCa = test::ReadFile(first.caFile());
  }
  ASSERT_TRUE(std::filesystem::exists(certs / "ca.pem")) << "a given folder is kept";
  Simulator second;
  ASSERT_TRUE(second.Start(0, certs.path()));
  EXPECT_EQ(test::ReadFile(second.caFile()), firstCa);
  HttpClient client(second.services());
  test::TempDir work;
  EXPECT_NE(client.HttpGetToFile("https://" + second.hostPort() + "/x", work / "tmp.dat", LawsonPolicy()).status,
            RequestStatus::Unreachable);
  // The same host under its name is covered by the certificate too.
  EXPECT_NE(client
                .HttpGetToFile("https://localhost:" + std::to_string(second.port()) + "/x", work / "tmp.dat",
                               LawsonPolicy())
                .status,
            RequestStatus::Unreachable);
}

// When no folder is given, the simulator creates its own, and that folder is deleted together with
// the simulator.
TEST(SimulatorCertificates, GeneratedFolderGoesWithTheSimulator) {
  std::filesystem::path ca;
  {
    Simulator simulator;
    ASSERT_TRUE(simulator.Start());
    ca = simulator.caFile();
    EXPECT_TRUE(std::filesystem::exists(ca));
  }
  EXPECT_FALSE(std::filesystem::exists(ca));
}

TEST(SimulatorProgram, ServesUntilTerminatedAndWritesServices) {
  test::TempDir dir;
  int out[2];
  // A pipe captures the child's stdout, so the test can read the line that announces the address.
  ASSERT_EQ(::pipe(out), 0);
  const std::string certs = (dir / "certs").string();
  const std::string ini = (dir / "kvx.ini").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // In the child, _exit(127) runs only if execl fails, so a failed exec never continues into the
  // test runner's own code.
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::execl(VARUNDA_SIM_PATH, "varunda-sim", "--cert-dir", certs.c_str(), "--write-services", ini.c_str(),
            "--fault", "empty:/famima/", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::FILE* lines = ::fdopen(out[0], "r");
  char line[128] = {};
  // fgets blocks until the program prints its first line. The test reads the ini right afterwards,
  // so it relies on the services being written before that line appears.
  ASSERT_NE(std::fgets(line, sizeof line, lines), nullptr);
  const std::string listening = line;
  ASSERT_TRUE(listening.starts_with("listening 127.0.0.1:")) << listening;
  const std::string hostPort = listening.substr(10, listening.size() - 11);

  const Services services = LoadServices(IniFile(ini), [](const std::string&) {});
  EXPECT_EQ(services.familyMart, hostPort);
  HttpClient client(services);
  // The "empty:/famima/" fault gives no grace requests, so the very first matching request already
  // returns an empty body while still counting as answered.
  EXPECT_TRUE(client.HttpGetToFile("https://" + hostPort + "/famima/detailMap?bid=1", dir / "tmp.dat", FamilyMartPolicy())
                  .answered());
  EXPECT_EQ(test::ReadFile(dir / "tmp.dat"), "") << "the fault given on the command line";

  ::kill(child, SIGTERM);
  int status = 0;
  // SIGTERM must end the program through a normal exit with status 0, not death by the signal.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::fclose(lines);
}

} // namespace
} // namespace varunda::sim
