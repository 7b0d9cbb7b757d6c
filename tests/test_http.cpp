// The HTTP client against the simulator: what goes on the wire, and what lands in the file.
#include "common/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "sim/simulator.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

class CurlEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The POST honours the environment's proxy; loopback must stay direct here.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
  void TearDown() override { curl_global_cleanup(); }
};
const auto* const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

constexpr const char* kSearchPath = "/v1/search-by-condition";

// A simulator whose fixtures folder answers the test's own paths.
class HttpTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim::SimConfig config;
    config.fixturesDir = fixtures_.path();
    simulator_ = std::make_unique<sim::Simulator>(config);
    ASSERT_TRUE(simulator_->Start());
  }

  std::string Url(const std::string& target) const { return "https://" + simulator_->hostPort() + target; }
  void Fixture(const std::string& target, const std::string& bytes) {
    test::WriteFile(fixtures_ / sim::FixtureName(target), bytes);
  }

  test::TempDir fixtures_;
  test::TempDir work_;
  std::unique_ptr<sim::Simulator> simulator_;
};

std::string Header(const sim::LoggedRequest& request, const std::string& name) {
  const auto found = request.headers.find(name);
  return found == request.headers.end() ? std::string("<none>") : found->second;
}

TEST_F(HttpTest, GetWritesTheBodyByteForByteAndCounts) {
  std::string body = "line one\r\n\x82\xa0\x82\xa2\r\n";
  for (int i = 0; i < 400; ++i)
    body += "0123456789"; // several 1000-byte reads
  Fixture("/page?a=1", body);
  HttpClient client(simulator_->services());
  const auto file = work_ / "tmp.dat";

  EXPECT_TRUE(client.HttpGetToFile(Url("/page?a=1"), file));
  EXPECT_EQ(test::ReadFile(file), body);
  EXPECT_EQ(client.requests(), 1);
  EXPECT_EQ(client.responses(), 1);
  const auto log = simulator_->requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/page?a=1");
}

TEST_F(HttpTest, GetCutsEachReadAtItsFirstNul) {
  // One 1000-byte read holds "abc", a NUL and filler; the rest of that read is dropped, the
  // next read is written again.
  std::string body = std::string("abc") + '\0' + std::string(996, 'x') + "next";
  Fixture("/nul", body);
  HttpClient client(simulator_->services());
  const auto file = work_ / "tmp.dat";
  ASSERT_TRUE(client.HttpGetToFile(Url("/nul"), file));
  EXPECT_EQ(test::ReadFile(file), "abcnext");
}

TEST_F(HttpTest, PostSendsTheSearchRequestExactly) {
  const std::string body = R"({"query":{"todofuken":"13"},"paging_mode":"search_after"})";
  HttpClient client(simulator_->services());
  const auto file = work_ / "tmp.dat";
  const std::string referrer = "https://" + simulator_->hostPort() + "/";

  EXPECT_TRUE(client.HttpPostToFile(body, file, kSearchPath, referrer));
  EXPECT_TRUE(std::filesystem::exists(file));
  const auto log = simulator_->requests();
  ASSERT_EQ(log.size(), 1u);
  const auto& request = log[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kSearchPath);
  EXPECT_EQ(request.version, "HTTP/1.0");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(Header(request, "Accept"), "application/json, text/plain, */*");
  EXPECT_EQ(Header(request, "Accept-Language"), "ja,en-US;q=0.7,en;q=0.3");
  EXPECT_EQ(Header(request, "Accept-Encoding"), "none");
  EXPECT_EQ(Header(request, "Connection"), "keep-alive");
  EXPECT_EQ(Header(request, "X-Amss-Shopsite-Corp-ID"), "711map");
  EXPECT_EQ(Header(request, "User-Agent"), kSearchIdentity);
  EXPECT_EQ(Header(request, "Referer"), referrer);
  EXPECT_EQ(Header(request, "Content-Length"), std::to_string(body.size()));
  // Nothing else: no content type, no expectation, no cache or encoding headers of curl's.
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers)
    names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Referer", "Accept", "Accept-Language",
                                          "Accept-Encoding", "Connection", "X-Amss-Shopsite-Corp-ID",
                                          "Content-Length"}));
}

TEST_F(HttpTest, AnyStatusIsAResponseAndItsBodyIsWritten) {
  struct Case {
    sim::FaultKind fault;
    bool nonEmpty;
  };
  for (const Case& c : {Case{sim::FaultKind::ErrorStatus, true}, Case{sim::FaultKind::Empty, false}}) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    simulator_->SetFault({c.fault, "/famima/"});
    HttpClient client(simulator_->services());
    const auto file = work_ / "tmp.dat";
    test::WriteFile(file, "previous response");
    EXPECT_TRUE(client.HttpGetToFile(Url("/famima/articleList?adr=13"), file));
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string written = test::ReadFile(file);
    EXPECT_EQ(written.find("previous"), std::string::npos);
    if (c.nonEmpty)
      EXPECT_NE(written.find("Internal Server Error"), std::string::npos);
    else
      EXPECT_EQ(written, "");
    EXPECT_EQ(client.responses(), 1);
  }
}

TEST_F(HttpTest, NoResponseLeavesNoFile) {
  // A second simulator's CA does not vouch for this one; neither does the system store.
  sim::Simulator other;
  ASSERT_TRUE(other.Start());
  Services unreachable = simulator_->services();
  const int freePort = other.port();
  other.Stop();
  unreachable.sevenEleven = "127.0.0.1:" + std::to_string(freePort);
  Services foreignCa = simulator_->services();
  foreignCa.caFile = other.caFile().string();
  Services systemCa = simulator_->services();
  systemCa.caFile.clear();

  for (const Services& services : {unreachable, foreignCa, systemCa}) {
    SCOPED_TRACE(services.sevenEleven + " " + services.caFile);
    HttpClient client(services);
    const auto file = work_ / "tmp.dat";
    test::WriteFile(file, "previous response");
    EXPECT_FALSE(client.HttpGetToFile("https://" + services.sevenEleven + "/page", file));
    EXPECT_FALSE(std::filesystem::exists(file));
    test::WriteFile(file, "previous response");
    EXPECT_FALSE(client.HttpPostToFile("{}", file, kSearchPath, "https://example/"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(client.requests(), 2);
    EXPECT_EQ(client.responses(), 0);
  }
}

TEST_F(HttpTest, BrokenTransfersKeepWhatArrived) {
  const std::string body(8000, 'z');
  Fixture("/big", body);
  Services services = simulator_->services();
  services.receiveTimeout = std::chrono::seconds(1);
  for (auto kind : {sim::FaultKind::CutBody, sim::FaultKind::Reset, sim::FaultKind::Stall}) {
    SCOPED_TRACE(static_cast<int>(kind));
    simulator_->SetFault({kind, "/big"});
    HttpClient client(services);
    const auto file = work_ / "tmp.dat";
    // The headers came, so this is a response; the body stops where the service stopped.
    EXPECT_TRUE(client.HttpGetToFile(Url("/big"), file));
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string written = test::ReadFile(file);
    EXPECT_LT(written.size(), body.size());
    EXPECT_EQ(written, body.substr(0, written.size()));
  }
}

TEST_F(HttpTest, RefusedConnectionIsNoResponse) {
  simulator_->SetFault({sim::FaultKind::Refuse, ""});
  HttpClient client(simulator_->services());
  const auto file = work_ / "tmp.dat";
  EXPECT_FALSE(client.HttpGetToFile(Url("/page"), file));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HttpTest, PlainHttpIsNeverSpoken) {
  Fixture("/target", "arrived");
  HttpClient client(simulator_->services());
  const auto file = work_ / "tmp.dat";
  EXPECT_FALSE(client.HttpGetToFile("http://" + simulator_->hostPort() + "/target", file))
      << "plain http is never spoken";
  EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace varunda
