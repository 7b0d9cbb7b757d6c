#pragma once
// The only way to the web: a GET and a POST, each writing the response body into a file and
// reporting what happened as a value. The client knows no chain: each request carries the
// rules of the service it goes to (identity, headers, HTTP version, proxy) as a policy.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

namespace varunda {

// Browser identities presented by a GET that draws one; the draw is process-wide, made on
// every GET, and starts at seed 0.
inline constexpr const char* kBrowserIdentities[5] = {
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.0; Trident/5.0)",
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; Win64; x64; Trident/6.0)",
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; Sleipnir/2.9.8)",
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; ARM; Trident/6.0)",
};

// Next index (0-4) of the process-wide identity draw.
int DrawIdentityIndex();

// How one service wants to be asked.
struct RequestPolicy {
  enum class Version { Http10, Http11 };
  enum class Proxy { Direct, Environment };

  const char* identity = nullptr;    // null: the drawn browser identity
  std::vector<std::string> headers;  // sent in this order after the request line's own
  bool declaresContentType = true;   // false: a POST body goes without a Content-Type
  Version version = Version::Http11;
  Proxy proxy = Proxy::Direct;
  std::chrono::milliseconds pause{0};  // the politeness pause the caller keeps after it
};

// What became of one request.
enum class RequestStatus {
  Answered,     // the whole body of a 2xx answer (after redirects) is in the file
  ErrorStatus,  // the service answered with another status (httpStatus); its body is in the file
  BrokenOff,    // the transfer ended early: cut, timed out, too large, aborted, or not writable
  Unreachable,  // no answer at all: no connection, TLS refused, nothing received
  BadLink,      // the URL cannot be sent as it stands (malformed, not https): nothing was sent
  NotSetUp,     // the request could not be set up as it must be (an option refused, the
                // trust file unreadable): nothing was sent; detail names what
};

struct RequestResult {
  RequestStatus status = RequestStatus::Unreachable;
  long httpStatus = 0;  // the last status line's code, 0 when none came
  std::string detail;   // why, in a few words (curl's message, "size limit", ...)

  bool answered() const { return status == RequestStatus::Answered; }
};


// Short Japanese name of a request status, as reports show it.
std::string_view RequestStatusText(RequestStatus status);

class HttpClient {
public:
  // Takes the trust, the time-outs and the size limit from `services`; the hosts stay with
  // the caller, who builds the URLs. `loopbackOnly`: every connection, redirects included,
  // must go to a loopback address (while the pauses are scaled down, nothing else may be
  // asked).
  explicit HttpClient(const Services& services, bool loopbackOnly = false);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET of a full https URL into `file`, following up to 10 https redirects. The file is
  // removed first and created afresh (exclusively, mode 0600) only when the final answer's
  // body begins, so a request that gets no answer leaves no file.
  RequestResult HttpGetToFile(const std::string& url, const std::filesystem::path& file,
                              const RequestPolicy& policy);

  // POST of `body` to a full https URL, with `referrer`; redirects are not followed. Same
  // file rules as the GET.
  RequestResult HttpPostToFile(const std::string& body, const std::filesystem::path& file,
                               const std::string& url, const std::string& referrer,
                               const RequestPolicy& policy);

  // Ends the transfer in flight at once, and every later one before it starts: no connection
  // is opened after it, not even for a redirect of the transfer in flight. Safe from any
  // thread.
  void Abort() { aborted_.store(true); }
  bool aborted() const { return aborted_.load(); }

  int requests() const { return requests_; }
  int answered() const { return answered_; }

private:
  struct Share;
  RequestResult Perform(const std::string& url, const std::filesystem::path& file,
                        const RequestPolicy& policy, const std::string* postBody,
                        const std::string* referrer);

  // What every transfer is held to.
  struct Limits {
    std::string caFile;
    std::string proxy;  // "http://host:port" of the configured proxy, or empty
    std::chrono::seconds connectTimeout;
    std::chrono::seconds receiveTimeout;
    std::chrono::seconds requestTimeout;
    std::uint64_t maxResponseBytes;
  };
  const Limits limits_;
  bool loopbackOnly_;
  std::unique_ptr<Share> share_;
  std::atomic<bool> aborted_{false};
  int requests_ = 0;
  int answered_ = 0;
};

}  // namespace varunda
