// One HTTP client driven through a random sequence of requests against a loopback HTTPS
// server of its own: links curl refuses, redirects, answers of every size from nothing to
// beyond the size limit, transfers cut short, error statuses, and an abort in the middle of
// a body. Besides what the sanitizers catch, each request must end the way its answer was
// made to end, an answered body must land in the file byte for byte, and once aborted the
// client must not reach the server again.
#include <curl/curl.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/http.h"
#include "sim/test_ca.h"

namespace {

using varunda::HttpClient;
using varunda::RequestResult;
using varunda::RequestStatus;

constexpr std::uint64_t kSizeLimit = 256 * 1024;
constexpr int kMaxRedirects = 10;

// The client of the sequence in progress, for the server to abort; a request of an earlier
// sequence that the server is still answering must not abort it.
std::mutex currentMutex;
HttpClient* current = nullptr;
unsigned sequence = 0;

void AbortIfCurrent(unsigned ofSequence) {
  const std::lock_guard lock(currentMutex);
  if (current != nullptr && ofSequence == sequence)
    current->Abort();
}

void SetCurrent(HttpClient* client) {
  const std::lock_guard lock(currentMutex);
  current = client;
  ++sequence;
}
std::atomic<int> served{0};

struct Server {
  std::filesystem::path dir;
  std::unique_ptr<httplib::SSLServer> https;
  std::thread listener;
  int port = 0;
  varunda::Services services;
};
Server* server = nullptr;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_http_sequence: %s (%s)\n", what, detail.c_str());
  std::abort();
}

constexpr std::size_t kLargestAnswer = 320 * 1024;

// Text lines of varying length, made once; a body is a piece of it that the seed chooses.
const std::string& Text() {
  static const std::string text = [] {
    std::string made;
    std::uint32_t state = 1;
    while (made.size() < kLargestAnswer + 4096) {
      state = state * 1103515245u + 12345u;
      const char c = static_cast<char>('a' + (state >> 16) % 27);
      made += c == 'a' + 26 ? '\n' : c;
    }
    return made;
  }();
  return text;
}

std::string Body(std::size_t size, unsigned seed) { return Text().substr(seed % 4096, size); }

// An answer as the target describes it:
// /s/<status>/<size>/<cut>/<abortAt>/<hops>/<seed>/<sequence>, sizes in bytes; cut and abortAt
// past the size mean never.
struct Answer {
  int status = 200;
  std::size_t size = 0;
  std::size_t cut = 0;
  std::size_t abortAt = 0;
  int hops = 0;
  unsigned seed = 0;
  unsigned sequence = 0;

  std::string Target() const {
    return "/s/" + std::to_string(status) + "/" + std::to_string(size) + "/" + std::to_string(cut) + "/" +
           std::to_string(abortAt) + "/" + std::to_string(hops) + "/" + std::to_string(seed) + "/" +
           std::to_string(sequence);
  }
};

void Serve(const httplib::Request& req, httplib::Response& res) {
  ++served;
  Answer a;
  unsigned long long fields[7] = {};
  if (std::sscanf(req.path.c_str(), "/s/%llu/%llu/%llu/%llu/%llu/%llu/%llu", &fields[0], &fields[1], &fields[2],
                  &fields[3], &fields[4], &fields[5], &fields[6]) != 7) {
    res.status = 400;
    return;
  }
  a.status = static_cast<int>(fields[0]);
  a.size = fields[1];
  a.cut = fields[2];
  a.abortAt = fields[3];
  a.hops = static_cast<int>(fields[4]);
  a.seed = static_cast<unsigned>(fields[5]);
  a.sequence = static_cast<unsigned>(fields[6]);
  if (a.hops > 0) {
    Answer next = a;
    --next.hops;
    res.status = 302;
    res.set_header("Location", "https://127.0.0.1:" + std::to_string(server->port) + next.Target());
    res.set_content("moved", "text/html");
    return;
  }
  res.status = a.status;
  if (a.size == 0) {
    // cpp-httplib sends a provider of no length without any length: say it plainly.
    res.set_content("", "text/html");
    return;
  }
  auto body = std::make_shared<std::string>(Body(a.size, a.seed));
  const std::size_t stop = std::min({a.cut, a.abortAt, a.size});
  res.set_content_provider(a.size, "text/html", [body, a, stop](std::size_t offset, std::size_t, httplib::DataSink& sink) {
    if (offset < stop)
      return sink.write(body->data() + offset, std::min<std::size_t>(stop - offset, 16 * 1024));
    if (offset >= a.size)
      return true;
    if (stop == a.abortAt)
      AbortIfCurrent(a.sequence);
    return false;  // the rest never comes: the connection is closed mid-body
  });
}

bool StartServer() {
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return false;
  char pattern[] = "/tmp/fuzz-http-XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
    return false;
  server = new Server;
  server->dir = pattern;
  if (!varunda::sim::MakeTestCertificates(server->dir))
    return false;
  server->https = std::make_unique<httplib::SSLServer>((server->dir / varunda::sim::kServerCertFileName).c_str(),
                                                       (server->dir / varunda::sim::kServerKeyFileName).c_str());
  if (!server->https->is_valid())
    return false;
  // Without it each answer's later writes wait for the client's delayed ACK, some 40 ms.
  server->https->set_tcp_nodelay(true);
  server->https->Get(".*", Serve);
  server->https->Post(".*", Serve);
  server->port = server->https->bind_to_any_port("127.0.0.1");
  if (server->port <= 0)
    return false;
  server->listener = std::thread([] { server->https->listen_after_bind(); });
  server->listener.detach();
  while (!server->https->is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server->services.caFile = (server->dir / varunda::sim::kCaFileName).string();
  server->services.maxResponseBytes = kSizeLimit;
  server->services.connectTimeout = std::chrono::seconds(5);
  server->services.receiveTimeout = std::chrono::seconds(5);
  server->services.requestTimeout = std::chrono::seconds(20);
  return true;
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two bytes a request, so that even short inputs are sequences: the first holds the kind of
// request (low three bits, a refused link twice as often as the others) and the answer's size
// class, the second what the kind needs.
struct Input {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Byte() {
    if (size == 0)
      return 0;
    --size;
    return *data++;
  }
};

// Mostly answers of a few kilobytes, now and then some hundreds, up to beyond the size limit.
std::size_t AnswerSize(unsigned sizeClass) {
  return sizeClass < 28 ? sizeClass * 160 : (sizeClass - 27) * (kLargestAnswer / 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!StartServer()) {
    std::fprintf(stderr, "fuzz_http_sequence: cannot start the loopback server\n");
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const std::filesystem::path file = server->dir / "tmp.dat";
  HttpClient client(server->services, /*loopbackOnly=*/true);
  SetCurrent(&client);
  unsigned ofSequence = 0;
  {
    const std::lock_guard lock(currentMutex);
    ofSequence = sequence;
  }
  const std::string origin = "https://127.0.0.1:" + std::to_string(server->port);
  const varunda::RequestPolicy policy;
  bool aborted = false;
  int servedAtAbort = 0;

  for (int step = 0; step < 12 && in.size > 0; ++step) {
    const std::uint8_t head = in.Byte();
    const std::uint8_t param = in.Byte();
    const int op = head % 8 == 7 ? 0 : head % 8;
    Answer a;
    a.seed = static_cast<unsigned>(step * 256 + param);
    a.sequence = ofSequence;
    a.size = AnswerSize(head >> 3);
    a.cut = a.size + 1;
    a.abortAt = a.size + 1;
    std::string url;
    RequestStatus expected = RequestStatus::Answered;
    bool post = false;
    switch (op) {
      case 0: {  // a link curl refuses to send
        static const char* const kBad[] = {"/p/30 1", "/p/\x01", "/p/a\r\nX: y", "/p/\x7f"};
        const int which = param % 6;
        url = which < 4 ? origin + kBad[which] : which == 4 ? "http://127.0.0.1/p" : "https://";
        expected = RequestStatus::BadLink;
        break;
      }
      case 1:  // a whole answer
        break;
      case 2:  // redirects, sometimes more than are followed
        a.hops = 1 + param % (kMaxRedirects + 2);
        break;
      case 3:  // cut short
        a.cut = a.size == 0 ? 1 : param * a.size / 256;
        break;
      case 4: {  // an error status, sometimes cut short too
        // 301 comes without a Location: a redirect that cannot be followed.
        static const int kStatuses[] = {400, 404, 500, 503, 301};
        a.status = kStatuses[param % 5];
        if (param / 5 % 2 == 1 && a.size > 0)
          a.cut = a.size / 2;
        break;
      }
      case 5:  // aborted in the middle of the body, which must reach the abort point
        a.size = std::min<std::size_t>(a.size, kSizeLimit - 1) + 1;
        a.abortAt = param * a.size / 256;
        break;
      case 6:  // the search's POST
        post = true;
        break;
    }
    if (url.empty())
      url = origin + a.Target();
    const bool cut = a.cut < a.size;
    const bool abortHere = a.abortAt < a.size;
    if (op != 0) {
      if (abortHere)
        expected = RequestStatus::BrokenOff;
      else if (a.hops > kMaxRedirects)
        expected = RequestStatus::ErrorStatus;
      else if (a.status != 200)
        expected = RequestStatus::ErrorStatus;
      else if (cut || a.size > kSizeLimit)
        expected = RequestStatus::BrokenOff;
    }
    if (aborted)
      expected = RequestStatus::BrokenOff;

    const RequestResult result =
        post ? client.HttpPostToFile("{}", file, url, origin + "/", policy) : client.HttpGetToFile(url, file, policy);
    if (result.status != expected)
      Fail("unexpected outcome", url + ": " + std::string(varunda::RequestStatusText(result.status)) + " " +
                                     std::to_string(result.httpStatus) + " " + result.detail);
    if (result.answered() && ReadAll(file) != Body(a.size, a.seed))
      Fail("body differs", url);
    if (abortHere && !aborted) {
      aborted = true;
      servedAtAbort = served.load();
    }
    if (aborted && served.load() != servedAtAbort)
      Fail("a request reached the server after the abort", url);
  }
  SetCurrent(nullptr);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return 0;
}
