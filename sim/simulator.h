#pragma once
// The HTTPS simulator of the chains' services: one loopback port standing in for every
// service host, with its own test CA, a request log that tests read, and faults on request.
#include "common/settings.h"
#include "sim/sim_data.h"
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varunda::sim {

// One request as the simulator received it.
struct LoggedRequest {
  std::chrono::system_clock::time_point received; // when the request line arrived
  std::chrono::microseconds answerTime{0};        // time spent building the answer
  std::string method;
  std::string target;                              // path and raw query as sent
  std::string version;                             // "HTTP/1.0" or "HTTP/1.1"
  std::multimap<std::string, std::string> headers; // names as sent
  std::string body;
  int remotePort = 0;                              // the client's side of the connection
};

// What a faulty service does instead of answering.
enum class FaultKind {
  None,
  Refuse,       // close the connection without an answer
  Reset,        // send the headers and part of the body, then drop the connection
  CutBody,      // announce the full length, send half, close
  Stall,        // send the headers, then nothing until the client gives up
  ErrorStatus,  // 500 with an HTML error page
  Empty,        // 200 with an empty body
  BadEncoding,  // 200 with bytes invalid in the page's encoding
  HugeLine,     // 200 with one line of tens of megabytes
  Garbage,      // 200 with binary garbage
  EndlessPages, // Lawson list: every page has stores, paging never ends
  Maintenance,  // 200 with a maintenance notice instead of the page
  Trickle,      // the headers, then one byte of the body every 200 ms, without end
  Oversized,    // 200 announcing and sending a body of 1 GiB
  Endless,      // 200 with a chunked body that never ends
  Mixed,        // in turn: 503, CutBody, Maintenance, Refuse
  CutError,     // the error status (Fault::status) announcing its page's length, half sent, closed
};

struct Fault {
  FaultKind kind = FaultKind::None;
  std::string pathPrefix; // requests whose path starts with this ("" = every request)
  int afterRequests = 0;  // matching requests answered normally before the fault starts
  int every = 1;          // then only every Nth matching request meets the fault
  int status = 500;       // ErrorStatus, CutError: the status answered
};

// Fixtures: a file in SimConfig::fixturesDir answers a request with status 200 and the
// file's bytes, in place of the simulated service. Its name is FixtureName(target): the
// request target (path and raw query as sent) without its leading '/', every byte other
// than an ASCII letter, digit, '.', '-' or '_' replaced by '_'. When no file has that name,
// the name made the same way from the path alone is tried, so one file can answer every
// query of a path. Names longer than 200 bytes are not looked up.
// Example: GET /famima/articleList?adr=13 -> "famima_articleList_adr_13", then "famima_articleList".
std::string FixtureName(std::string_view target);

class Simulator {
public:
  explicit Simulator(SimConfig config = {});
  ~Simulator(); // stops the server and removes a generated certificate folder
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Generates (or loads from certDir when it holds ca.pem, server.pem and server.key) the
  // certificates and starts serving HTTPS on 127.0.0.1:port (0 = a free port). False when
  // the port cannot be bound or the certificates cannot be made.
  bool Start(int port = 0, const std::filesystem::path& certDir = {});
  void Stop();

  int port() const;
  std::string hostPort() const;                // "127.0.0.1:PORT"
  const std::filesystem::path& caFile() const; // PEM of the CA that signed the server
  // Every service host pointed at this simulator, CaFile set, time-outs left at default.
  Services services() const;
  // Writes a [Services] section with the same values into the ini file (other lines kept).
  bool WriteServices(const std::filesystem::path& iniFile) const;

  void SetFault(Fault fault); // replaces any earlier fault
  // Answers GET or POST of exactly `path` with `status` and a Location of `location`, and a
  // small body of its own.
  void AddRedirect(const std::string& path, const std::string& location, int status = 302);
  const SimConfig& config() const;
  std::vector<LoggedRequest> requests() const;
  void ClearRequests();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace varunda::sim
