// The HTTP client against the simulator: what goes on the wire, what lands in the file, and
// what each request reports.
#include "common/http.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>
#include <set>
#include <thread>

#include "chains/politeness.h"
#include "common/lines.h"
#include "sim/simulator.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

// A gtest global environment: its SetUp runs once before the first test of the binary and its
// TearDown once after the last, so every HttpClient made by the tests below finds libcurl already
// initialised.
class CurlEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    // libcurl wants curl_global_init before any handle is made while other threads may run, so it
    // happens here, before any test or simulator thread starts; TearDown pairs it with one
    // curl_global_cleanup.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The POST honours the environment's proxy; loopback must stay direct here.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
  }
  void TearDown() override { curl_global_cleanup(); }
};
// Registering in a namespace-scope initializer gets the environment installed before main runs the
// tests, with no code in main; gtest takes ownership of the object, and the pointer is never read.
const auto* const curlEnvironment = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

// The 7-Eleven search path, as in the fault tests' chain table; the POST tests serve a fixture
// under it, and the redirect test uses it to show that the search follows no redirect.
constexpr const char* kSearchPath = "/v1/search-by-condition";

// A simulator whose fixtures folder answers the test's own paths.
class HttpTest : public ::testing::Test {
protected:
  // Each test gets its own simulator serving from its own empty fixtures folder, so a Fixture
  // written by one test is never seen by another; a failed Start is fatal in SetUp, and gtest then
  // skips the test body.
  void SetUp() override {
    sim::SimConfig config;
    config.fixturesDir = fixtures_.path();
    simulator_ = std::make_unique<sim::Simulator>(config);
    ASSERT_TRUE(simulator_->Start());
  }

  // Every URL the tests build points at this test's simulator over https, the only scheme the
  // client speaks.
  std::string Url(const std::string& target) const { return "https://" + simulator_->hostPort() + target; }
  // sim::FixtureName turns the whole target, query string included, into the fixture's file name,
  // so a GET of exactly that target is answered with exactly these bytes.
  void Fixture(const std::string& target, const std::string& bytes) {
    test::WriteFile(fixtures_ / sim::FixtureName(target), bytes);
  }
  // Plain GETs all use LawsonPolicy and the one scratch file, so each later request in a test
  // overwrites the file of the one before.
  RequestResult Get(HttpClient& client, const std::string& target) {
    return client.HttpGetToFile(Url(target), file_, LawsonPolicy());
  }

  // Members are built in declaration order: work_ comes before file_, whose initializer takes its
  // path from work_.
  test::TempDir fixtures_;
  test::TempDir work_;
  // Named like the scratch file the CLI runs use and expect to be gone afterwards.
  std::filesystem::path file_ = work_ / "tmp.dat";
  // Destroyed first, since members are destroyed in reverse order, so the simulator stops before
  // the folders it reads from are removed.
  std::unique_ptr<sim::Simulator> simulator_;
};

// An HTTP proxy on loopback that takes CONNECT only: it keeps each request line and relays the
// tunnel's bytes both ways, to loopback ports only, one tunnel at a time.
class TunnelProxy {
public:
  // Port 0 from the value-initialised address lets the kernel pick a free loopback port, which
  // getsockname reads back; on any failed step port_ stays 0 and no thread starts, which the proxy
  // test checks before using it.
  TunnelProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    // The accept loop runs on its own thread so the client under test can connect from the test's
    // thread.
    thread_ = std::thread([this] { Accept(); });
  }
  // Shutting the listening socket down makes the blocked accept4 fail, so Accept returns and the
  // join can finish; a tunnel still open is first ended by its side closing or by the poll's
  // 10-second timeout.
  ~TunnelProxy() {
    ::shutdown(listener_, SHUT_RDWR); // ends the accept
    if (thread_.joinable())
      thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  // Returns a copy taken under the lock, because the accept thread may append a line at the same
  // moment.
  std::vector<std::string> requestLines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

private:
  // Clients are served one after another on this thread: a second CONNECT waits in the listen
  // backlog until the current tunnel ends.
  void Accept() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        return;
      Tunnel(client);
      ::close(client);
    }
  }
  // The head is read one byte at a time so reading stops exactly at the blank line and takes no
  // tunnel byte; 8192 bytes or an end of stream also stop it.
  void Tunnel(int client) {
    std::string head;
    char byte = 0;
    while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos && ::read(client, &byte, 1) == 1)
      head += byte;
    // Without a CRLF the whole head is taken as the line. It is recorded before it is checked, so
    // a request the proxy refuses still shows in requestLines.
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      const std::lock_guard lock(mutex_);
      lines_.push_back(line);
    }
    int port = 0;
    if (std::sscanf(line.c_str(), "CONNECT 127.0.0.1:%d HTTP/1.1", &port) != 1)
      return;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Only the server socket is closed here; the client socket belongs to Accept, which closes it
    // after Tunnel returns.
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0)
        ::close(server);
      return;
    }
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    // The 200 line goes out only after the far end is connected, so the client starts its TLS
    // handshake only once there is a server to relay it to.
    if (::write(client, established.data(), established.size()) == static_cast<ssize_t>(established.size())) {
      pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[16384];
      // Relays until poll times out after 10 seconds of silence or fails, or a read gives 0 or an
      // error, or a write is short; whichever end closes first ends the whole tunnel.
      for (bool open = true; open && ::poll(ends, 2, 10000) > 0;) {
        // revents also carries POLLHUP and POLLERR; the read that follows then returns 0 or -1 and
        // closes the tunnel. Checking open keeps one failed end from stopping only half of the
        // relay.
        for (int i = 0; i < 2 && open; ++i) {
          if (ends[i].revents == 0)
            continue;
          const ssize_t got = ::read(ends[i].fd, buffer, sizeof buffer);
          open = got > 0 && ::write(ends[1 - i].fd, buffer, static_cast<std::size_t>(got)) == got;
        }
      }
    }
    ::close(server);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // mutable so the const requestLines can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string Header(const sim::LoggedRequest& request, const std::string& name) {
  const auto found = request.headers.find(name);
  return found == request.headers.end() ? std::string("<none>") : found->second;
}

// The body is 10 + 4 + 2 + 400 * 10 = 4016 bytes. Three GETs of the same target must each leave
// the file equal to the whole body, replaced and not appended, and each must count once as
// requested and once as answered.
TEST_F(HttpTest, GetWritesTheBodyByteForByteOnAFreshConnectionEachTime) {
  std::string body = "line one\r\n\x82\xa0\x82\xa2\r\n";
  for (int i = 0; i < 400; ++i)
    body += "0123456789"; // several 1000-byte reads
  Fixture("/page?a=1", body);
  HttpClient client(simulator_->services());

  for (int i = 0; i < 3; ++i) {
    const RequestResult result = Get(client, "/page?a=1");
    EXPECT_EQ(result.status, RequestStatus::Answered);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(test::ReadFile(file_), body);
  }
  // lstat reads the mode of the path itself; 0600 leaves the scratch file readable and writable by
  // its owner only.
  struct stat info {};
  ASSERT_EQ(::lstat(file_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(client.requests(), 3);
  EXPECT_EQ(client.answered(), 3);
  const auto log = simulator_->requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/page?a=1");
  // Never one connection for two requests.
  EXPECT_NE(log[0].remotePort, log[1].remotePort);
  // A different client port for each logged request means each one came over a new TCP connection.
  EXPECT_NE(log[1].remotePort, log[2].remotePort);
  // A GET sends no Connection header at all, while the search POST below sends keep-alive.
  EXPECT_EQ(Header(log[0], "Connection"), "<none>");
}

TEST_F(HttpTest, GetCutsEachReadAtItsFirstNul) {
  // One 1000-byte read holds "abc", a NUL and filler; the rest of that read is dropped, the
  // next read is written again.
  std::string body = std::string("abc") + '\0' + std::string(996, 'x') + "next";
  // 3 + 1 + 996 = 1000 bytes fill exactly one read, so "next" begins the second read and is
  // written whole, giving "abcnext".
  Fixture("/nul", body);
  HttpClient client(simulator_->services());
  ASSERT_TRUE(Get(client, "/nul").answered());
  EXPECT_EQ(test::ReadFile(file_), "abcnext");
}

TEST_F(HttpTest, PostSendsTheSearchRequestExactly) {
  const std::string body = R"({"query":{"todofuken":"13"},"paging_mode":"search_after"})";
  HttpClient client(simulator_->services());
  const std::string referrer = "https://" + simulator_->hostPort() + "/";

  Fixture(kSearchPath, "{}");
  // The fixture "{}" only gives the search an answer; the test is about the request the simulator
  // logged.
  EXPECT_TRUE(client.HttpPostToFile(body, file_, Url(kSearchPath), referrer, SevenElevenSearchPolicy("map.example"))
                  .answered());
  EXPECT_TRUE(std::filesystem::exists(file_));
  const auto log = simulator_->requests();
  ASSERT_EQ(log.size(), 1u);
  const auto& request = log[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kSearchPath);
  // The POST goes out as HTTP/1.0 even though it carries Connection: keep-alive.
  EXPECT_EQ(request.version, "HTTP/1.0");
  EXPECT_EQ(request.body, body);
  EXPECT_EQ(Header(request, "Accept"), "application/json, text/plain, */*");
  EXPECT_EQ(Header(request, "Accept-Language"), "ja,en-US;q=0.7,en;q=0.3");
  EXPECT_EQ(Header(request, "Accept-Encoding"), "none");
  EXPECT_EQ(Header(request, "Connection"), "keep-alive");
  EXPECT_EQ(Header(request, "X-Amss-Shopsite-Corp-ID"), "711map");
  EXPECT_EQ(Header(request, "Origin"), "https://map.example");
  EXPECT_EQ(Header(request, "User-Agent"), kSearchIdentity);
  EXPECT_EQ(Header(request, "Referer"), referrer);
  EXPECT_EQ(Header(request, "Content-Length"), std::to_string(body.size()));
  // Nothing else: no content type, no expectation, no cache or encoding headers of curl's.
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers)
    names.insert(name);
  // The set comparison fails on any header added beyond these ten, including ones libcurl adds by
  // default.
  EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Referer", "Accept", "Accept-Language",
                                          "Accept-Encoding", "Connection", "X-Amss-Shopsite-Corp-ID", "Origin",
                                          "Content-Length"}));
}

// Each case puts one fault on /big and uses a new client. The file is filled first, so finding no
// "previous" in it shows it was emptied or replaced before the answer was written; receiveTimeout
// of 1 s bounds the stall case.
TEST_F(HttpTest, EachWayARequestEndsIsReported) {
  const std::string body(8000, 'z');
  Fixture("/big", body);
  Services services = simulator_->services();
  services.receiveTimeout = std::chrono::seconds(1);
  struct Case {
    const char* name;
    sim::Fault fault;
    RequestStatus status;
    long httpStatus;
    bool file;  // whether a file is left
  };
  const Case cases[] = {
      {"error status", {sim::FaultKind::ErrorStatus, "/big", 0, 1, 503}, RequestStatus::ErrorStatus, 503, true},
      {"empty answer", {sim::FaultKind::Empty, "/big"}, RequestStatus::Answered, 200, true},
      {"cut with a declared length", {sim::FaultKind::CutBody, "/big"}, RequestStatus::BrokenOff, 200, true},
      {"error status cut short", {sim::FaultKind::CutError, "/big", 0, 1, 404}, RequestStatus::ErrorStatus, 404, true},
      {"reset mid-body", {sim::FaultKind::Reset, "/big"}, RequestStatus::BrokenOff, 200, true},
      {"stall after the headers", {sim::FaultKind::Stall, "/big"}, RequestStatus::BrokenOff, 200, true},
      {"refused", {sim::FaultKind::Refuse, "/big"}, RequestStatus::Unreachable, 0, false},
  };
  // Only the refused connection leaves no file: every case where the service answered leaves one,
  // the empty answer and the error statuses included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simulator_->SetFault(c.fault);
    HttpClient client(services);
    test::WriteFile(file_, "previous response");
    const RequestResult result = Get(client, "/big");
    EXPECT_EQ(result.status, c.status) << result.detail;
    EXPECT_EQ(result.httpStatus, c.httpStatus);
    ASSERT_EQ(std::filesystem::exists(file_), c.file);
    if (!c.file)
      continue;
    // Whatever arrived stays, and nothing of the previous response.
    const std::string written = test::ReadFile(file_);
    // A broken-off transfer leaves a prefix of the 8000-byte body: shorter than it, and equal to
    // its first bytes.
    if (c.status == RequestStatus::BrokenOff) {
      EXPECT_LT(written.size(), body.size());
      EXPECT_EQ(written, body.substr(0, written.size()));
    }
    EXPECT_EQ(written.find("previous"), std::string::npos);
  }
}

// Three ways to end with no TLS session: a port where nobody listens, a CA file that did not sign
// this server, and an empty CaFile, which falls to the system store that does not hold the
// simulator's authority.
TEST_F(HttpTest, NoConnectionIsUnreachableAndLeavesNoFile) {
  // A second simulator's CA does not vouch for this one; neither does the system store.
  sim::Simulator other;
  ASSERT_TRUE(other.Start());
  Services unreachable = simulator_->services();
  // The port is taken while the other simulator runs and then freed by Stop, so nothing is
  // expected to answer on it.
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
    const std::string url = "https://" + services.sevenEleven + "/page";
    test::WriteFile(file_, "previous response");
    EXPECT_EQ(client.HttpGetToFile(url, file_, LawsonPolicy()).status, RequestStatus::Unreachable);
    EXPECT_FALSE(std::filesystem::exists(file_));
    test::WriteFile(file_, "previous response");
    EXPECT_EQ(client.HttpPostToFile("{}", file_, url, "https://example/", SevenElevenSearchPolicy("m")).status,
              RequestStatus::Unreachable);
    EXPECT_FALSE(std::filesystem::exists(file_));
    // Each client counts both attempts (GET and POST) as requests, though neither was answered.
    EXPECT_EQ(client.requests(), 2);
    EXPECT_EQ(client.answered(), 0);
  }
}

// Five links are refused before sending: a space in the query, a space in the path, CR LF in the
// target, plain http and an empty host. Each deletes the prefilled file, and the GET after each
// must still deliver the whole page on the same client.
TEST_F(HttpTest, ALinkThatCannotBeSentIsItsOwnOutcomeAndTheNextRequestIsWhole) {
  // A 30 KB page read after a refused link: curl's reads of it are many times the size of
  // the transfer chunk.
  std::string page;
  // Builds lines until the page passes 30000 bytes.
  for (int i = 0; page.size() < 30000; ++i)
    page += "<p>store line " + std::to_string(i) + "</p>\r\n";
  Fixture("/famima/detailMap?account=famima&accmd=0&bid=13000001", page);
  HttpClient client(simulator_->services());
  const std::string links[] = {
      Url("/famima/detailMap?account=famima&accmd=0&bid=30 1"),
      Url("/p/lawson/dtl/30 1/"),
      Url("/page\r\nX-Injected: 1"),
      "http://" + simulator_->hostPort() + "/target",  // plain http is never spoken
      "https://",
  };
  for (const std::string& link : links) {
    SCOPED_TRACE(link);
    test::WriteFile(file_, "previous response");
    const RequestResult refused = client.HttpGetToFile(link, file_, FamilyMartPolicy());
    EXPECT_EQ(refused.status, RequestStatus::BadLink) << refused.detail;
    EXPECT_FALSE(refused.detail.empty());
    EXPECT_FALSE(std::filesystem::exists(file_));
    const RequestResult next = Get(client, "/famima/detailMap?account=famima&accmd=0&bid=13000001");
    EXPECT_EQ(next.status, RequestStatus::Answered) << next.detail;
    EXPECT_EQ(test::ReadFile(file_), page);
  }
  // Each refused link is followed by one good GET, so exactly five logged requests mean none of
  // the refused links reached the simulator.
  EXPECT_EQ(simulator_->requests().size(), std::size(links)) << "no refused link reached the service";
  EXPECT_EQ(RequestStatusText(RequestStatus::BadLink), "リンクが不正");
}

// Each case pushes a different set-up option over libcurl's limit with the 8,000,001-byte string;
// the result must be NotSetUp, its detail must name the option, no file may be left, and the
// simulator must log nothing.
TEST_F(HttpTest, ARefusedSetUpCallEndsTheRequestBeforeAByteIsSent) {
  // curl takes no text option over 8,000,000 bytes: a way to make each kind of option refuse.
  const std::string huge(8'000'001, 'a');
  Fixture("/page", "answer");
  struct Case {
    const char* option;
    std::function<RequestResult(HttpClient&)> request;
    bool hugeCaFile;
  };
  const std::string url = Url("/page");
  const Case cases[] = {
      {"CURLOPT_URL", [&](HttpClient& c) { return c.HttpGetToFile(url + "?" + huge, file_, LawsonPolicy()); }, false},
      {"CURLOPT_USERAGENT",
       [&](HttpClient& c) {
         RequestPolicy policy = LawsonPolicy();
         // identity points into huge, which lives for the whole test, so the pointer outlives the
         // request.
         policy.identity = huge.c_str();
         return c.HttpGetToFile(url, file_, policy);
       },
       false},
      {"CURLOPT_REFERER",
       [&](HttpClient& c) { return c.HttpPostToFile("{}", file_, url, huge, SevenElevenSearchPolicy("m")); },
       false},
      {"CURLOPT_CAINFO", [&](HttpClient& c) { return c.HttpGetToFile(url, file_, LawsonPolicy()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    Services services = simulator_->services();
    // The request itself is plain; a path of 8,000,001 bytes as CaFile makes CURLOPT_CAINFO the
    // option that fails.
    if (c.hugeCaFile)
      services.caFile = huge;
    HttpClient client(services);
    test::WriteFile(file_, "previous response");
    const RequestResult result = c.request(client);
    EXPECT_EQ(result.status, RequestStatus::NotSetUp);
    EXPECT_NE(result.detail.find(c.option), std::string::npos) << result.detail;
    EXPECT_FALSE(std::filesystem::exists(file_));
    EXPECT_EQ(client.answered(), 0);
  }
  EXPECT_TRUE(simulator_->requests().empty()) << "nothing was sent";
}

// A missing file, a file that holds no certificate, and a directory are each refused as NotSetUp
// naming CURLOPT_CAINFO, although falling back to SSL_CERT_FILE here would reach the simulator.
TEST_F(HttpTest, ATrustFileThatCannotBeLoadedRefusesTheRequest) {
  // The simulator's own authority is what the system trust would offer here; a CaFile that
  // cannot be read must not fall back to it.
  setenv("SSL_CERT_FILE", simulator_->caFile().c_str(), 1);
  Fixture("/page", "answer");
  test::TempDir dir;
  test::WriteFile(dir / "garbage.pem", "not a certificate\n");
  for (const std::filesystem::path& caFile : {dir / "missing.pem", dir / "garbage.pem", dir.path()}) {
    SCOPED_TRACE(caFile.string());
    Services services = simulator_->services();
    services.caFile = caFile.string();
    HttpClient client(services);
    const RequestResult result = Get(client, "/page");
    EXPECT_EQ(result.status, RequestStatus::NotSetUp) << result.detail;
    EXPECT_NE(result.detail.find("CURLOPT_CAINFO"), std::string::npos) << result.detail;
    EXPECT_FALSE(std::filesystem::exists(file_));
  }
  // Removed so later tests in the same process see the environment as before.
  unsetenv("SSL_CERT_FILE");
  EXPECT_TRUE(simulator_->requests().empty());
}

// The client keeps its configured CA file: a server trusted only through SSL_CERT_DIR and
// SSL_CERT_FILE is Unreachable and logs nothing, while the simulator signed by the configured CA
// still answers.
TEST_F(HttpTest, TheConfiguredBundleIsTheOnlyTrust) {
  // The other server's authority is offered through every variable OpenSSL reads; with
  // CaFile set it must count for nothing.
  sim::Simulator other;
  ASSERT_TRUE(other.Start());
  test::TempDir certDir;
  std::filesystem::copy_file(other.caFile(), certDir / "other.pem");
  // openssl rehash makes the hash-named links OpenSSL's directory lookup needs; std::system gives
  // 0 only when the command ran and exited with 0.
  ASSERT_EQ(std::system(("openssl rehash " + certDir.path().string() + " >/dev/null 2>&1").c_str()), 0);
  setenv("SSL_CERT_DIR", certDir.path().c_str(), 1);
  setenv("SSL_CERT_FILE", other.caFile().c_str(), 1);
  Fixture("/page", "trusted");
  HttpClient client(simulator_->services());
  const RequestResult refused =
      client.HttpGetToFile("https://" + other.hostPort() + "/page", file_, LawsonPolicy());
  const RequestResult trusted = Get(client, "/page");
  // The variables are cleared right after the two requests, before any check, so later tests never
  // inherit them.
  unsetenv("SSL_CERT_DIR");
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(refused.status, RequestStatus::Unreachable) << refused.detail;
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(trusted.status, RequestStatus::Answered) << trusted.detail;
}

// With a 1 MiB size limit and a 1-second request timeout, an oversized, an endless and a trickling
// answer each end as BrokenOff.
TEST_F(HttpTest, AnswersAreBoundedInSizeAndTime) {
  Services services = simulator_->services();
  services.maxResponseBytes = 1024 * 1024;
  services.requestTimeout = std::chrono::seconds(1);
  for (auto kind : {sim::FaultKind::Oversized, sim::FaultKind::Endless, sim::FaultKind::Trickle}) {
    SCOPED_TRACE(static_cast<int>(kind));
    simulator_->SetFault({kind, "/"});
    HttpClient client(services);
    const RequestResult result = Get(client, "/page");
    EXPECT_EQ(result.status, RequestStatus::BrokenOff) << result.detail;
    // The scratch file never grows past the limit (a declared length over it is refused
    // before a byte is written).
    if (std::filesystem::exists(file_)) {
      EXPECT_LE(std::filesystem::file_size(file_), services.maxResponseBytes);
    }
  }
}

// With N = kMaxLines, "below" is N - 1 newlines then "last", N lines, and passes; N - 1 CR LF
// pairs pass too, so each pair counts as one line end; N newlines, or N + 5 bare CRs, go over, so
// a bare CR counts as a line end. A broken-off answer leaves a shorter file and the fixed detail
// text.
TEST_F(HttpTest, AnAnswerOfMoreLinesThanAPageCanHaveIsBrokenOff) {
  // Each line of the scratch file is held in memory on its own: a body of bare line ends
  // well under the size limit would otherwise become a million empty lines.
  const std::string below = std::string(kMaxLines - 1, '\n') + "last";
  const std::string crLf = [] {
    std::string text;
    for (std::size_t i = 0; i < kMaxLines - 1; ++i)
      text += "\r\n";
    return text;
  }();
  struct Case {
    const char* name;
    std::string body;
    RequestStatus status;
  };
  const Case cases[] = {
      {"just below the limit", below, RequestStatus::Answered},
      {"CR LF counted as one line end", crLf, RequestStatus::Answered},
      {"bare line ends over the limit", std::string(kMaxLines, '\n'), RequestStatus::BrokenOff},
      {"bare CRs over the limit", std::string(kMaxLines + 5, '\r'), RequestStatus::BrokenOff},
  };
  HttpClient client(simulator_->services());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture("/lines", c.body);
    const RequestResult result = Get(client, "/lines");
    EXPECT_EQ(result.status, c.status) << result.detail;
    if (c.status == RequestStatus::Answered) {
      EXPECT_EQ(std::filesystem::file_size(file_), c.body.size());
    } else {
      EXPECT_EQ(result.detail, "応答の行が多すぎます");
      EXPECT_LT(std::filesystem::file_size(file_), c.body.size());
    }
  }
}

// Both timeouts are 600 s, so only Abort can end the stalled GET in time. The aborting thread
// waits until the simulator has logged the request, so the abort hits a transfer in flight.
TEST_F(HttpTest, AbortEndsTheTransferInFlightAndEveryLaterOne) {
  Fixture("/page", std::string(5000, 'p'));
  simulator_->SetFault({sim::FaultKind::Stall, "/"});
  Services services = simulator_->services();
  services.receiveTimeout = std::chrono::seconds(600);
  services.requestTimeout = std::chrono::seconds(600);
  HttpClient client(services);
  std::thread aborter([&client, this] {
    while (simulator_->requests().empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    client.Abort();
  });
  const RequestResult stalled = Get(client, "/page");
  aborter.join();
  EXPECT_EQ(stalled.status, RequestStatus::BrokenOff);
  // With a default Fault installed, the second GET's BrokenOff and the single logged request show
  // that the abort holds for every later request of this client.
  simulator_->SetFault({});
  EXPECT_EQ(Get(client, "/page").status, RequestStatus::BrokenOff);
  EXPECT_EQ(simulator_->requests().size(), 1u) << "nothing is asked once aborted";
}

TEST_F(HttpTest, RedirectsAreFollowedOnlyWhereAllowed) {
  Fixture("/final", "the final page");
  simulator_->AddRedirect("/r1", Url("/r2"));
  simulator_->AddRedirect("/r2", Url("/final"), 301);
  simulator_->AddRedirect("/loop", Url("/loop"));
  simulator_->AddRedirect("/plain", "http://" + simulator_->hostPort() + "/final");
  simulator_->AddRedirect(kSearchPath, Url("/final"));
  // Hop k redirects to hop k + 1 and hop 10 to /final: from /hop1 that is ten redirects and
  // succeeds, from /hop0 eleven, which ends as ErrorStatus with the last 302.
  for (int hop = 0; hop < 11; ++hop)
    simulator_->AddRedirect("/hop" + std::to_string(hop), Url(hop == 10 ? "/final" : "/hop" + std::to_string(hop + 1)));
  HttpClient client(simulator_->services());

  // A chain ends in the final answer's body; the redirects' own bodies are dropped.
  EXPECT_TRUE(Get(client, "/r1").answered());
  EXPECT_EQ(test::ReadFile(file_), "the final page");
  EXPECT_TRUE(Get(client, "/hop1").answered()) << "ten redirects are followed";

  struct Case {
    const char* target;
    long status;
  };
  // /loop never ends and stops at the same redirect limit; /plain points to http and is not
  // followed. Each ends as ErrorStatus carrying the 302 that was not followed.
  for (const Case& c : {Case{"/hop0", 302}, Case{"/loop", 302}, Case{"/plain", 302}}) {
    SCOPED_TRACE(c.target);
    const RequestResult result = Get(client, c.target);
    EXPECT_EQ(result.status, RequestStatus::ErrorStatus) << result.detail;
    EXPECT_EQ(result.httpStatus, c.status);
  }
  // The log is cleared so the count below holds only the search and the redirect it was not
  // allowed to follow.
  simulator_->ClearRequests();
  const RequestResult post =
      client.HttpPostToFile("{}", file_, Url(kSearchPath), "https://ref/", SevenElevenSearchPolicy("m"));
  EXPECT_EQ(post.status, RequestStatus::ErrorStatus);
  EXPECT_EQ(post.httpStatus, 302);
  EXPECT_EQ(simulator_->requests().size(), 1u) << "a redirect on the search is not followed";
}

TEST_F(HttpTest, LoopbackOnlyRefusesEveryOtherAddress) {
  Fixture("/final", "here");
  // 192.0.2.0/24 is reserved for documentation: nothing answers there.
  simulator_->AddRedirect("/away", "https://192.0.2.1:" + std::to_string(simulator_->port()) + "/final");
  simulator_->AddRedirect("/home", "https://localhost:" + std::to_string(simulator_->port()) + "/final");
  Services services = simulator_->services();
  services.connectTimeout = std::chrono::seconds(2);
  HttpClient client(services, /*loopbackOnly=*/true);
  const RequestResult away = Get(client, "/away");
  EXPECT_EQ(away.status, RequestStatus::Unreachable);
  EXPECT_TRUE(Get(client, "/home").answered()) << "localhost is this machine";
  const RequestResult direct = client.HttpGetToFile("https://192.0.2.1/final", file_, LawsonPolicy());
  EXPECT_EQ(direct.status, RequestStatus::Unreachable);
  // Refused by the guard is told apart from a loopback port where nobody answers.
  sim::Simulator gone;
  ASSERT_TRUE(gone.Start());
  const std::string nobody = "https://" + gone.hostPort() + "/final";
  gone.Stop();
  const RequestResult silent = client.HttpGetToFile(nobody, file_, LawsonPolicy());
  EXPECT_EQ(silent.status, RequestStatus::Unreachable);
  for (const RequestResult& refused : {away, direct}) {
    EXPECT_NE(refused.detail.find("ループバック以外"), std::string::npos) << refused.detail;
    EXPECT_NE(refused.detail, silent.detail);
  }
  EXPECT_EQ(silent.detail.find("ループバック以外"), std::string::npos) << silent.detail;
}

// A proxy set in the services carries both the GET and the search POST: the proxy logs one CONNECT
// to the simulator for each, and the simulator still sees both requests.
TEST_F(HttpTest, AConfiguredProxyCarriesEveryRequest) {
  TunnelProxy proxy;
  ASSERT_NE(proxy.port(), 0);
  Fixture("/page", "through the proxy");
  Fixture(kSearchPath, "{}");
  Services services = simulator_->services();
  services.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  HttpClient client(services, /*loopbackOnly=*/true);
  EXPECT_TRUE(Get(client, "/page").answered());
  EXPECT_EQ(test::ReadFile(file_), "through the proxy");
  // The search too, which otherwise takes the environment's proxy.
  EXPECT_TRUE(client.HttpPostToFile("{}", file_, Url(kSearchPath), "https://ref/", SevenElevenSearchPolicy("m"))
                  .answered());
  const std::string connect = "CONNECT " + simulator_->hostPort() + " HTTP/1.1";
  EXPECT_EQ(proxy.requestLines(), (std::vector<std::string>{connect, connect}));
  EXPECT_EQ(simulator_->requests().size(), 2u);

  // A proxy that does not answer is not gone around.
  sim::Simulator gone;
  ASSERT_TRUE(gone.Start());
  // The address of a stopped simulator: the proxy is configured but nobody answers there.
  services.proxy = gone.hostPort();
  gone.Stop();
  HttpClient blocked(services, /*loopbackOnly=*/true);
  EXPECT_EQ(Get(blocked, "/page").status, RequestStatus::Unreachable);
  // The count stays at 2: with its proxy gone, the blocked client did not try the simulator
  // directly.
  EXPECT_EQ(simulator_->requests().size(), 2u);
}

// The scratch path is made a symbolic link to another file before the request; afterwards that
// file still holds its text, and the scratch path is a regular file with the answer, so the client
// replaced the link instead of writing through it.
TEST_F(HttpTest, TheScratchFileIsNeverWrittenThroughAPlantedLink) {
  Fixture("/page", "answer");
  const auto victim = work_ / "victim";
  test::WriteFile(victim, "keep me");
  std::filesystem::create_symlink(victim, file_);
  HttpClient client(simulator_->services());
  EXPECT_TRUE(Get(client, "/page").answered());
  EXPECT_EQ(test::ReadFile(victim), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(file_));
  EXPECT_EQ(test::ReadFile(file_), "answer");
}

} // namespace
} // namespace varunda
