/*
 * Serves every simulated service over HTTPS on one loopback port. Start makes or reuses test
 * certificates, binds the cpp-httplib server and runs its accept loop on a listener thread. Each
 * GET or POST goes through Impl::Handle. Handle first answers any configured redirect, then asks
 * TakeFault whether this request meets the fault. It takes the body from a fixture file or from
 * Route, logs the request and shapes the answer by the fault kind. The fault, its counters, the
 * redirects and the log are shared between server threads and the test's calls, guarded by
 * Impl::mutex; the stopping flag lets stalling or endless answers end when Stop runs.
 */
#include "sim/simulator.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/services.h"
#include "sim/test_ca.h"

namespace varunda::sim {

namespace {

// Longest sanitized name Fixture will look up; longer names are skipped without touching the file
// system.
constexpr std::size_t kMaxFixtureName = 200;

// Headers cpp-httplib adds to a request for its handlers; the client never sent them.
bool IsServerAddedHeader(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Drops one leading '/' and turns every other byte outside letters, digits, '.', '-' and '_' into
// '_', so both '/' and '?' become '_' and the name holds no path separator; each byte of a
// multibyte character becomes its own '_'.
std::string SanitizedName(std::string_view text) {
  if (!text.empty() && text.front() == '/')
    text.remove_prefix(1);
  std::string name(text);
  for (char& c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!keep)
      c = '_';
  }
  return name;
}

// Returns nothing for a missing path, a directory or a file that cannot be opened; the error_code
// overload keeps a file-system error from throwing, and binary mode leaves the bytes unchanged.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Picks the handler by method and path alone, since every service host points at this one port;
// any GET or POST matching none of these paths gets 404, including a POST to another path.
SimResponse Route(const SimConfig& config, const SimRequest& request) {
  const std::string& path = request.path;
  if (request.method == "POST") {
    // Both chains' searches share the path; the body's corp-ID tells them apart.
    if (path == "/v1/search-by-condition" && request.body.find(R"("corp_id":"lawson")") != std::string::npos)
      return ServeLawsonCurrent(config, request);
    // A search body without that exact corp-ID text, spacing included, goes to ServeSevenEleven.
    if (path == "/v1/search-by-condition")
      return ServeSevenEleven(config, request);
  } else if (path == "/smt/lawson/zdcemaphttp2.cgi") {
    return ServeLawsonList(config, request);
  } else if (path.starts_with("/p/lawson/dtl/")) {
    return ServeLawsonPage(config, request);
  } else if (path == "/famima/articleList") {
    return ServeFamilyMartList(config, request);
  } else if (path == "/famima/detailMap") {
    return ServeFamilyMartPage(config, request);
  } else if (path == "/PostanWs.aspx") {
    return ServePostalCode(config, request);
  } else if (path.starts_with("/api/points/")) {
    return ServeFamilyMartPoints(config, request);
  }
  return {404, "not simulated", "text/plain"};
}

// Bytes that no page encoding of the services accepts: not UTF-8, not EUC-JP, and lead or
// single bytes CP932 leaves undefined. Put at the start of every line so the markers stay.
std::string WithBadBytes(const std::string& body) {
  static const std::string bad = "\x80\xff\xfe\xa0\xfd";
  std::string out = bad;
  for (char c : body) {
    out += c;
    if (c == '\n')
      out += bad;
  }
  return out;
}

// Fills size bytes from a fixed seed, so every Garbage answer carries the same bytes and a failing
// test can be repeated; each byte is the top 8 bits of the next state.
std::string GarbageBytes(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t seed = 12345;
  for (char& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

constexpr const char* kErrorPage =
    "<!DOCTYPE html>\r\n<html><head><title>500 Internal Server Error</title></head>\r\n"
    "<body><h1>Internal Server Error</h1><p>The server encountered an internal error."
    "</p></body></html>\r\n";
constexpr const char* kMaintenancePage =
    "<!DOCTYPE html>\r\n<html><head><title>メンテナンス中</title></head>\r\n"
    "<body><p>ただいまメンテナンス中です。しばらくお待ちください。</p></body></html>\r\n";
// HugeLine sends one 40 MiB line, Oversized a 1 GiB body and Garbage 256 KiB; the two large ones
// are streamed in 64 KiB blocks rather than built in memory.
constexpr std::size_t kHugeLineBytes = 40u * 1024 * 1024;
constexpr std::size_t kOversizedBytes = std::size_t{1} << 30;
constexpr std::size_t kGarbageBytes = 256u * 1024;

} // namespace

// Exposes the name Fixture looks up, so a test can name its fixture files the same way.
std::string FixtureName(std::string_view target) { return SanitizedName(target); }

// Server state behind Simulator's pointer; the request handler holds a raw Impl pointer, so the
// server must be stopped before this is freed, which the destructor does through Stop.
struct Simulator::Impl {
  SimConfig config;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread listener;
  int port = 0;
  std::filesystem::path certDir;
  // Set only when Start made certDir itself with mkdtemp, so the destructor deletes only a folder
  // it created.
  bool ownsCertDir = false;
  std::filesystem::path caFile;

  // Read without the mutex by the streaming handlers and StallUntilHangUp; Stop sets it so those
  // loops return.
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex; // guards everything below
  Fault fault;
  // Requests whose path matched fault.pathPrefix since the last SetFault, the ones answered
  // normally included.
  int faultMatches = 0;
  // Mixed faults handed out so far; it picks the next turn of the Mixed rotation.
  int faultsTaken = 0;
  // Exact request path (query excluded) to its status and Location.
  std::map<std::string, std::pair<int, std::string>> redirects;
  std::vector<LoggedRequest> log;

  void Handle(const httplib::Request& req, httplib::Response& res);
  // The fault this request meets, and the status an ErrorStatus answers with.
  FaultKind TakeFault(const std::string& path, int& status);
  std::optional<std::string> Fixture(const std::string& target, const std::string& path) const;
  // Waits until the client hangs up on `fd` or the simulator stops.
  void StallUntilHangUp(int fd);
};

// Counts matching requests and returns a fault only after afterRequests of them, then on every
// every-th match. With afterRequests 2 and every 3, matches 1 to 4 answer normally and matches 5,
// 8 and 11 meet the fault. status is written even when no fault applies, and is 503 under Mixed,
// so Mixed's ErrorStatus turn answers 503.
FaultKind Simulator::Impl::TakeFault(const std::string& path, int& status) {
  std::lock_guard lock(mutex);
  status = fault.kind == FaultKind::Mixed ? 503 : fault.status;
  if (fault.kind == FaultKind::None || !path.starts_with(fault.pathPrefix))
    return FaultKind::None;
  if (++faultMatches <= fault.afterRequests)
    return FaultKind::None;
  if (fault.every > 1 && (faultMatches - fault.afterRequests) % fault.every != 0)
    return FaultKind::None;
  if (fault.kind != FaultKind::Mixed)
    return fault.kind;
  // One step per fault actually taken, so the fifth Mixed fault is ErrorStatus again.
  static constexpr FaultKind kTurns[] = {FaultKind::ErrorStatus, FaultKind::CutBody, FaultKind::Maintenance,
                                         FaultKind::Refuse};
  return kTurns[static_cast<std::size_t>(faultsTaken++) % std::size(kTurns)];
}

std::optional<std::string> Simulator::Impl::Fixture(const std::string& target,
                                                    const std::string& path) const {
  if (config.fixturesDir.empty())
    return std::nullopt;
  // The full target is tried before the bare path, so a query-specific file wins over one for the
  // whole path.
  for (const std::string* text : {&target, &path}) {
    const std::string name = FixtureName(*text);
    // An empty name, as from target "/", or one over kMaxFixtureName is skipped and the next
    // candidate tried.
    if (name.empty() || name.size() > kMaxFixtureName)
      continue;
    if (auto bytes = ReadWholeFile(config.fixturesDir / name))
      return bytes;
  }
  return std::nullopt;
}

// Polls in 100 ms slices so a Stop is noticed within about 100 ms even if the client never hangs
// up; a poll error other than EINTR also ends the wait.
void Simulator::Impl::StallUntilHangUp(int fd) {
  while (!stopping) {
    // POLLRDHUP reports the peer closing its side without reading anything from the TLS stream.
    pollfd watch{fd, POLLRDHUP, 0};
    const int ready = ::poll(&watch, 1, 100);
    if (ready < 0 && errno != EINTR)
      return;
    if (ready > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
      return;
  }
}

// The log entry is built first so answerTime covers the fixture or Route work; redirected requests
// are logged too, with answerTime left at zero.
void Simulator::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  const auto start = std::chrono::steady_clock::now();
  LoggedRequest entry;
  entry.received = std::chrono::system_clock::now();
  entry.method = req.method;
  entry.target = req.target;
  entry.version = req.version;
  entry.body = req.body;
  entry.remotePort = req.remote_port;
  // Headers cpp-httplib adds itself are dropped, so the log holds only what the client sent.
  for (const auto& [name, value] : req.headers)
    if (!IsServerAddedHeader(name))
      entry.headers.emplace(name, value);

  {
    std::lock_guard lock(mutex);
    // Redirects are checked before TakeFault, so a redirected path never counts towards
    // faultMatches and never meets a fault.
    if (auto redirect = redirects.find(req.path); redirect != redirects.end()) {
      if (config.logRequests)
        log.push_back(std::move(entry));
      res.status = redirect->second.first;
      res.set_header("Location", redirect->second.second);
      res.set_content("<html><body>moved</body></html>", "text/html");
      return;
    }
  }
  int faultStatus = 500;
  const FaultKind kind = TakeFault(req.path, faultStatus);
  SimRequest request;
  request.method = req.method;
  request.path = req.path;
  request.target = req.target;
  request.query.insert(req.params.begin(), req.params.end());
  request.body = req.body;

  SimResponse answer;
  // A fixture replaces Route even while a fault is set; the fault handling below still reshapes or
  // cuts the fixture's bytes.
  if (auto fixture = Fixture(req.target, req.path)) {
    answer.body = std::move(*fixture);
  } else if (kind == FaultKind::EndlessPages) {
    SimConfig endless = config;
    endless.endlessPages = true;
    answer = Route(endless, request);
  } else {
    answer = Route(config, request);
  }
  entry.answerTime =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  if (config.logRequests) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
  }

  // The raw socket under the TLS session, used by Refuse, Stall and Reset; -1 when the request has
  // no SSL object.
  const int fd = req.ssl ? SSL_get_fd(req.ssl) : -1;
  switch (kind) {
  case FaultKind::None:
  case FaultKind::EndlessPages:
    break;
  case FaultKind::Refuse:
    // Drop the connection before a byte of the answer; the write that follows fails and the
    // server closes the socket.
    if (fd >= 0)
      ::shutdown(fd, SHUT_RDWR);
    res.status = 500;
    return;
  case FaultKind::ErrorStatus:
    answer = {faultStatus, kErrorPage, "text/html"};
    break;
  case FaultKind::Maintenance:
  case FaultKind::Mixed:
    answer = {200, kMaintenancePage, "text/html"};
    break;
  case FaultKind::Oversized:
    res.status = 200;
    // Announces 1 GiB; each call writes up to 64 KiB of 'A', and the last call writes only what
    // remains.
    res.set_content_provider(kOversizedBytes, "text/html",
                             [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               static const std::string block(64 * 1024, 'A');
                               return sink.write(block.data(), std::min(block.size(), kOversizedBytes - offset));
                             });
    return;
  case FaultKind::Endless:
    res.status = 200;
    // No length is announced; each call writes 64 KiB of 'B' until Stop sets stopping or a write
    // fails.
    res.set_chunked_content_provider("text/html", [this](std::size_t, httplib::DataSink& sink) {
      static const std::string block(64 * 1024, 'B');
      return !stopping && sink.write(block.data(), block.size());
    });
    return;
  case FaultKind::Trickle:
    res.status = 200;
    // Each call sleeps on the server thread, so the client gets five bytes a second until stopping
    // or a failed write.
    res.set_chunked_content_provider("text/html", [this](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return !stopping && sink.write("x", 1);
    });
    return;
  case FaultKind::Empty:
    answer.status = 200;
    // Route's content type is kept; only the body is emptied.
    answer.body.clear();
    break;
  case FaultKind::BadEncoding:
    answer.status = 200;
    answer.body = WithBadBytes(answer.body);
    break;
  case FaultKind::Garbage:
    // Keeps the content type the page would have had, so the client expects a page and gets 256
    // KiB of binary bytes.
    answer = {200, GarbageBytes(kGarbageBytes), answer.contentType};
    break;
  case FaultKind::HugeLine:
    res.status = 200;
    // Announces 40 MiB plus 2: 'A' blocks fill the first kHugeLineBytes, then CR LF closes the
    // single line, and adding the offset past kHugeLineBytes to the literal skips the part of CR
    // LF already sent.
    res.set_content_provider(
        kHugeLineBytes + 2, answer.contentType, [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          static const std::string block(64 * 1024, 'A');
          if (offset >= kHugeLineBytes)
            return sink.write("\r\n" + (offset - kHugeLineBytes), kHugeLineBytes + 2 - offset);
          return sink.write(block.data(), std::min(block.size(), kHugeLineBytes - offset));
        });
    return;
  case FaultKind::CutError:
  case FaultKind::CutBody:
  case FaultKind::Reset:
  case FaultKind::Stall: {
    if (kind == FaultKind::CutError)
      answer = {faultStatus, kErrorPage, "text/html"};
    // The full length is announced; the body stops short (or never starts).
    if (answer.body.empty())
      answer.body = std::string(100, ' ');
    const std::size_t total = answer.body.size();
    // With a 1000-byte body, CutBody and CutError send 500 bytes, Reset 250 and Stall none.
    const std::size_t sent = kind == FaultKind::CutBody || kind == FaultKind::CutError ? total / 2
                             : kind == FaultKind::Reset ? total / 4
                                                        : 0;
    res.status = answer.status;
    res.set_content_provider(total, answer.contentType,
                             [this, kind, fd, sent, body = std::move(answer.body)](
                                 std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // Sends the rest of the first sent bytes; once offset reaches sent,
                               // returning false ends the answer short of the announced total.
                               if (offset < sent)
                                 return sink.write(body.data() + offset, sent - offset);
                               // Holds this server thread until the client hangs up or Stop runs,
                               // then ends the answer short as well.
                               if (kind == FaultKind::Stall && fd >= 0)
                                 StallUntilHangUp(fd);
                               if (kind == FaultKind::Reset && fd >= 0) {
                                 // A zero linger turns the close into a reset.
                                 linger hard{1, 0};
                                 ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                               }
                               return false;
                             });
    return;
  }
  }
  res.status = answer.status;
  res.set_content(answer.body, answer.contentType);
}

Simulator::Simulator(SimConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
}

// The server is stopped before the certificate folder is deleted, and the folder only when Start
// created it.
Simulator::~Simulator() {
  Stop();
  if (impl_->ownsCertDir) {
    std::error_code ec;
    std::filesystem::remove_all(impl_->certDir, ec);
  }
}

// A second Start while running returns false and changes nothing.
bool Simulator::Start(int port, const std::filesystem::path& certDir) {
  if (impl_->server)
    return false;
  // A client that hangs up mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  // With no certDir, the first Start makes a fresh temporary folder and later Starts reuse it, so
  // a restarted simulator keeps the CA file a client already holds.
  if (certDir.empty()) {
    if (impl_->certDir.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path(ec) / "varunda-sim-XXXXXX").string();
      if (!::mkdtemp(pattern.data()))
        return false;
      impl_->certDir = pattern;
      impl_->ownsCertDir = true;
    }
  } else {
    impl_->certDir = certDir;
    std::filesystem::create_directories(certDir, ec);
  }
  // Existing certificates are reused; new ones are made only when any of the three files is
  // missing.
  if (!HasTestCertificates(impl_->certDir) && !MakeTestCertificates(impl_->certDir))
    return false;
  impl_->caFile = impl_->certDir / kCaFileName;

  auto server = std::make_unique<httplib::SSLServer>((impl_->certDir / kServerCertFileName).c_str(),
                                                     (impl_->certDir / kServerKeyFileName).c_str());
  if (!server->is_valid())
    return false;
  // The answer leaves in several small writes (session tickets, headers, body); with Nagle on,
  // the later ones wait for the client's delayed ACK, some 40 ms per request.
  server->set_tcp_nodelay(true);
  // cpp-httplib's own socket option is SO_REUSEPORT, with which a second simulator binds a
  // port that one already serves and the kernel shares the connections out between the two:
  // a client then meets a certificate authority it was not given. SO_REUSEADDR alone lets a
  // restarted simulator take its port back at once and a busy port be refused.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    // Refused, it only costs the quick rebind after a restart; bind reports a busy port either way.
    (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // The handler captures the raw Impl pointer; impl_ owns it for the Simulator's whole life.
  Impl* impl = impl_.get();
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->Handle(req, res); };
  server->Get(".*", handler);
  server->Post(".*", handler);

  // Port 0 lets cpp-httplib pick a free port, which is stored for port() and hostPort().
  if (port == 0) {
    port = server->bind_to_any_port("127.0.0.1");
    if (port <= 0)
      return false;
  } else if (!server->bind_to_port("127.0.0.1", port)) {
    return false;
  }
  impl_->port = port;
  impl_->stopping = false;
  impl_->server = std::move(server);
  // The socket already listens, so connections made before the loop runs wait in the backlog.
  impl_->listener = std::thread([impl] { impl->server->listen_after_bind(); });
  // cpp-httplib ignores a stop() that comes before its accept loop has begun.
  while (!impl_->server->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// A second call returns at once because server was reset; stopping is set before stop() so Stall,
// Trickle and Endless handlers return.
void Simulator::Stop() {
  if (!impl_->server)
    return;
  impl_->stopping = true;
  impl_->server->stop();
  if (impl_->listener.joinable())
    impl_->listener.join();
  impl_->server.reset();
}

int Simulator::port() const { return impl_->port; }

std::string Simulator::hostPort() const { return "127.0.0.1:" + std::to_string(impl_->port); }

const std::filesystem::path& Simulator::caFile() const { return impl_->caFile; }

const SimConfig& Simulator::config() const { return impl_->config; }

// Every service field gets the same host and port; Route tells the services apart by path.
Services Simulator::services() const {
  Services services;
  const std::string host = hostPort();
  services.sevenEleven = host;
  services.sevenElevenMap = host;
  services.lawson = host;
  services.familyMart = host;
  services.postalCode = host;
  services.lawsonSearch = host;
  services.lawsonMap = host;
  services.familyMartPoints = host;
  services.caFile = impl_->caFile.string();
  return services;
}

// Keys of the [Services] section follow the Services fields one for one; the result of Save is
// returned.
bool Simulator::WriteServices(const std::filesystem::path& iniFile) const {
  const Services values = services();
  IniFile ini(iniFile);
  ini.Write("Services", "SevenEleven", values.sevenEleven);
  ini.Write("Services", "SevenElevenMap", values.sevenElevenMap);
  ini.Write("Services", "Lawson", values.lawson);
  ini.Write("Services", "FamilyMart", values.familyMart);
  ini.Write("Services", "PostalCode", values.postalCode);
  ini.Write("Services", "LawsonSearch", values.lawsonSearch);
  ini.Write("Services", "LawsonMap", values.lawsonMap);
  ini.Write("Services", "FamilyMartPoints", values.familyMartPoints);
  ini.Write("Services", "CaFile", values.caFile);
  return ini.Save();
}

// Resetting both counters makes afterRequests and every count from this call and restarts the
// Mixed rotation at ErrorStatus.
void Simulator::SetFault(Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->fault = std::move(fault);
  impl_->faultMatches = 0;
  impl_->faultsTaken = 0;
}

// A later call for the same path replaces the earlier redirect.
void Simulator::AddRedirect(const std::string& path, const std::string& location, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->redirects[path] = {status, location};
}

// Returns a copy taken under the lock, so a test can read it while requests keep arriving.
std::vector<LoggedRequest> Simulator::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

void Simulator::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

} // namespace varunda::sim
