#include "common/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <system_error>

#include "common/lines.h"
#include "common/loopback.h"
#include "common/write_all.h"

namespace varunda {

namespace {

// The body is written in reads of this size, each cut at its first NUL.
constexpr std::size_t kTransferChunk = 1000;
constexpr long kMaxRedirects = 10;

std::atomic<std::uint32_t> identitySeed{0};

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(HeaderList& list, const char* header) {
  curl_slist* grown = curl_slist_append(list.get(), header);
  if (grown == nullptr) return false;
  static_cast<void>(list.release());
  list.reset(grown);
  return true;
}

// The state of one transfer. The target file is created only once the final response's
// headers are in, so a request that gets no answer leaves no file behind.
struct Transfer {
  CURL* curl = nullptr;
  std::filesystem::path file;
  std::uint64_t limit = 0;
  const std::atomic<bool>* abort = nullptr;
  bool follows = false;      // redirects are followed (GET)
  bool loopbackOnly = false;

  int fd = -1;
  bool responded = false;
  bool redirecting = false;  // the current response is a redirect curl will follow
  long status = 0;           // the current response's status, 0 before its status line
  std::uint64_t received = 0;
  // Line ends counted as the scratch file's lines will be split: they are held in memory one
  // by one, so a body of bare line ends is broken off long before the size limit.
  std::uint64_t lineEnds = 0;
  bool afterCr = false;
  bool outsideRefused = false;      // the loopback guard refused an address
  const char* brokenBy = nullptr;   // our own reason for ending the transfer early
  const char* failedCall = nullptr; // a library call of ours that failed during the transfer

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (fd >= 0) ::close(fd);
  }

  void Respond() {
    if (responded) return;
    responded = true;
    // Never through an existing name or a planted link: the name was removed before the
    // request, so anything there now was put there by someone else.
    fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) brokenBy = "作業ファイルを作れません";
  }

  // Counts the line ends of bytes about to be written: CR LF, LF and CR each end one line.
  bool TooManyLines(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\r' || (c == '\n' && !afterCr)) ++lineEnds;
      afterCr = c == '\r';
    }
    return lineEnds >= kMaxLines;
  }
};

bool StartsWithNoCase(const char* data, std::size_t size, std::string_view prefix) {
  if (size < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = data[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The status of the response whose headers are coming in; false when curl cannot tell it.
bool ResponseCode(CURL* curl, long& status) {
  return curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (StartsWithNoCase(data, bytes, "http/")) {
    transfer->redirecting = false;
    if (!ResponseCode(transfer->curl, transfer->status)) {
      transfer->failedCall = "CURLINFO_RESPONSE_CODE";
      return 0;
    }
    return bytes;
  }
  if (StartsWithNoCase(data, bytes, "location:")) {
    transfer->redirecting = transfer->follows && transfer->status >= 300 && transfer->status < 400;
    return bytes;
  }
  const bool blank = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
  if (!blank) return bytes;
  // Interim (1xx) answers and followed redirects are not the response.
  if (transfer->status >= 200 && !transfer->redirecting) transfer->Respond();
  return bytes;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  transfer->Respond();
  if (transfer->fd < 0) return 0;  // ends the transfer: the body has nowhere to go
  bool overLimit = false;
  if (transfer->received + bytes > transfer->limit) {
    bytes = static_cast<std::size_t>(transfer->limit - transfer->received);
    overLimit = true;
  }
  transfer->received += bytes;
  // However curl sizes its reads, the body is taken in reads of the transfer chunk.
  for (std::size_t at = 0; at < bytes; at += kTransferChunk) {
    const std::size_t chunk = std::min(kTransferChunk, bytes - at);
    // Each read is written as text: up to the first NUL it holds.
    const void* nul = std::memchr(data + at, '\0', chunk);
    const std::size_t keep = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - (data + at)) : chunk;
    if (transfer->TooManyLines(data + at, keep)) {
      transfer->brokenBy = "応答の行が多すぎます";
      return 0;
    }
    if (keep > 0 && !WriteAll(transfer->fd, data + at, keep)) {
      // A full disk ends the transfer now, not after the rest of the body has been read.
      transfer->brokenBy = "作業ファイルに書き込めません";
      return 0;
    }
  }
  if (overLimit) {
    transfer->brokenBy = "応答が大きすぎます";
    return 0;
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* transfer = static_cast<const Transfer*>(user);
  return transfer->abort->load() ? 1 : 0;
}

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  // An abort may come between two checks of the progress callback: no connection after it.
  if (transfer->abort->load()) return CURL_SOCKET_BAD;
  // Decided by the address about to be connected, however the host was spelled and
  // wherever a redirect pointed.
  if (transfer->loopbackOnly && !IsLoopbackAddress(&address->addr)) {
    transfer->outsideRefused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Sets a transfer's options through one place: the first option curl refuses is kept with
// its reason, and nothing after it is set; the request is then never performed.
class Options {
public:
  explicit Options(CURL* curl) : curl_(curl) {}

  template <typename Value>
  void Set(CURLoption option, const char* name, Value value) {
    if (failed_ != nullptr) return;
    const CURLcode code = curl_easy_setopt(curl_, option, value);
    if (code == CURLE_OK) return;
    failed_ = name;
    code_ = code;
  }

  bool ok() const { return failed_ == nullptr; }
  std::string Failure() const { return std::string(failed_) + ": " + curl_easy_strerror(code_); }

private:
  CURL* curl_;
  const char* failed_ = nullptr;
  CURLcode code_ = CURLE_OK;
};

#define VARUNDA_SETOPT(options, option, value) (options).Set(option, #option, value)

bool Either(CURLcode code, std::initializer_list<CURLcode> codes) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

RequestResult Classify(CURLcode code, const Transfer& transfer, const char* curlMessage) {
  RequestResult result;
  if (transfer.failedCall != nullptr) {
    // A library call of ours failed: before the request went out it could not be set up,
    // after that it was broken off.
    result.status = transfer.status == 0 && !transfer.responded ? RequestStatus::NotSetUp : RequestStatus::BrokenOff;
    result.detail = transfer.failedCall;
    if (transfer.status != 0) result.httpStatus = transfer.status;
    return result;
  }
  long lastStatus = 0;
  if (!ResponseCode(transfer.curl, lastStatus)) {
    result.status = RequestStatus::NotSetUp;
    result.detail = "CURLINFO_RESPONSE_CODE";
    return result;
  }
  result.httpStatus = lastStatus;
  if (code == CURLE_OK) {
    result.status = lastStatus >= 300 || lastStatus < 200 ? RequestStatus::ErrorStatus : RequestStatus::Answered;
    return result;
  }
  result.detail = transfer.brokenBy != nullptr ? transfer.brokenBy : curlMessage;
  if (code == CURLE_ABORTED_BY_CALLBACK || transfer.abort->load()) {
    result.status = RequestStatus::BrokenOff;
    result.detail = "中止しました";
    return result;
  }
  if (code == CURLE_SSL_CACERT_BADFILE) {
    // The configured trust cannot be loaded: the request is refused rather than judged
    // against any other trust.
    result.status = RequestStatus::NotSetUp;
    result.detail = std::string("CURLOPT_CAINFO: ") + curlMessage;
    return result;
  }
  // A status line came for an answer that is not followed further: an error answer, cut
  // short or not, or a redirect that was not followed (too many, not https, unreadable).
  const bool unfollowed = !transfer.redirecting ||
                          Either(code, {CURLE_TOO_MANY_REDIRECTS, CURLE_UNSUPPORTED_PROTOCOL, CURLE_URL_MALFORMAT});
  if (transfer.status >= 300 && unfollowed) {
    result.status = RequestStatus::ErrorStatus;
    result.httpStatus = transfer.status;
  } else if (transfer.status == 0 && Either(code, {CURLE_URL_MALFORMAT, CURLE_UNSUPPORTED_PROTOCOL})) {
    result.status = RequestStatus::BadLink;
  } else if (transfer.responded || transfer.brokenBy != nullptr || code == CURLE_FILESIZE_EXCEEDED) {
    result.status = RequestStatus::BrokenOff;
  } else {
    result.status = RequestStatus::Unreachable;
    // Told apart from an address where nobody answers: here nothing was even tried.
    if (transfer.outsideRefused && code == CURLE_COULDNT_CONNECT)
      result.detail = "ループバック以外の宛先には接続しません";
  }
  return result;
}

}  // namespace

std::string_view RequestStatusText(RequestStatus status) {
  switch (status) {
    case RequestStatus::Answered: return "取得";
    case RequestStatus::ErrorStatus: return "エラー応答";
    case RequestStatus::BrokenOff: return "途中切断";
    case RequestStatus::Unreachable: return "接続できず";
    case RequestStatus::BadLink: return "リンクが不正";
    case RequestStatus::NotSetUp: return "要求を設定できず";
  }
  return "";
}

int DrawIdentityIndex() {
  std::uint32_t seed = identitySeed.load();
  std::uint32_t next = 0;
  do {
    next = seed * 134775813u + 1u;
  } while (!identitySeed.compare_exchange_weak(seed, next));
  return static_cast<int>((std::uint64_t{5} * next) >> 32);
}

// Every request gets an easy handle of its own, set up from nothing and gone when the
// request returns, so no setting and no pointer outlives its request. What may outlive it is
// kept here: the TLS session cache, shared so that each new connection resumes the run's
// session, and the multi handle the transfers run on, which keeps the loaded certificate
// store. Without either, requests are slower, never less safe.
struct HttpClient::Share {
  struct ShareDeleter {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
  };
  struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
  };
  std::unique_ptr<CURLSH, ShareDeleter> handle;
  std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};

  Share() {
    std::unique_ptr<CURLSH, ShareDeleter> made(curl_share_init());
    if (made && curl_share_setopt(made.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK)
      handle = std::move(made);
  }
};

namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// One transfer run to its end on `multi` (on its own without one). A multi call that fails
// is named in `failedCall`; the transfer is then over.
CURLcode RunTransfer(CURLM* multi, CURL* curl, const char*& failedCall) {
  if (multi == nullptr) return curl_easy_perform(curl);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    failedCall = "curl_multi_add_handle";
    return CURLE_FAILED_INIT;
  }
  CURLcode result = CURLE_FAILED_INIT;
  for (bool done = false; !done;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      failedCall = "curl_multi_perform";
      break;
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == curl) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (running == 0) {
      failedCall = "curl_multi_info_read";
      break;
    }
    // The progress callback, and with it an abort, is seen at least once a second.
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
      failedCall = "curl_multi_poll";
      break;
    }
  }
  if (curl_multi_remove_handle(multi, curl) != CURLM_OK && failedCall == nullptr)
    failedCall = "curl_multi_remove_handle";
  return result;
}

}  // namespace

HttpClient::HttpClient(const Services& services, bool loopbackOnly)
    : limits_{services.caFile, services.proxy.empty() ? std::string() : "http://" + services.proxy,
              services.connectTimeout, services.receiveTimeout, services.requestTimeout,
              services.maxResponseBytes},
      loopbackOnly_(loopbackOnly), share_(std::make_unique<Share>()) {}

HttpClient::~HttpClient() = default;

RequestResult HttpClient::HttpGetToFile(const std::string& url, const std::filesystem::path& file,
                                        const RequestPolicy& policy) {
  return Perform(url, file, policy, nullptr, nullptr);
}

RequestResult HttpClient::HttpPostToFile(const std::string& body, const std::filesystem::path& file,
                                         const std::string& url, const std::string& referrer,
                                         const RequestPolicy& policy) {
  return Perform(url, file, policy, &body, &referrer);
}

RequestResult HttpClient::Perform(const std::string& url, const std::filesystem::path& file,
                                  const RequestPolicy& policy, const std::string* postBody,
                                  const std::string* referrer) {
  ++requests_;
  std::error_code ec;
  std::filesystem::remove(file, ec);
  // The draw belongs to every GET, whatever identity the service is shown.
  const char* identity = policy.identity;
  if (postBody == nullptr) {
    const int index = DrawIdentityIndex();
    if (identity == nullptr) identity = kBrowserIdentities[index];
  }
  if (aborted()) return {RequestStatus::BrokenOff, 0, "中止しました"};

  // Declared before the handle, so the handle is gone before anything it points at.
  HeaderList headers;
  for (const std::string& header : policy.headers) {
    if (!Append(headers, header.c_str())) return {RequestStatus::NotSetUp, 0, "curl_slist_append"};
  }
  // An empty Content-Type entry sends the body without a declared type, where curl would
  // otherwise add a form type of its own.
  if (postBody != nullptr && !policy.declaresContentType && !Append(headers, "Content-Type:"))
    return {RequestStatus::NotSetUp, 0, "curl_slist_append"};
  Transfer transfer;
  char errorText[CURL_ERROR_SIZE] = "";
  const std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  CURL* curl = handle.get();
  if (curl == nullptr) return {RequestStatus::NotSetUp, 0, "curl_easy_init"};

  transfer.curl = curl;
  transfer.file = file;
  transfer.limit = limits_.maxResponseBytes;
  transfer.abort = &aborted_;
  transfer.follows = postBody == nullptr;
  transfer.loopbackOnly = loopbackOnly_;

  Options options(curl);
  VARUNDA_SETOPT(options, CURLOPT_ERRORBUFFER, errorText);
  VARUNDA_SETOPT(options, CURLOPT_URL, url.c_str());
  VARUNDA_SETOPT(options, CURLOPT_NOSIGNAL, 1L);
  VARUNDA_SETOPT(options, CURLOPT_PROTOCOLS_STR, "https");
  VARUNDA_SETOPT(options, CURLOPT_SSL_VERIFYPEER, 1L);
  VARUNDA_SETOPT(options, CURLOPT_SSL_VERIFYHOST, 2L);
  if (share_->handle) VARUNDA_SETOPT(options, CURLOPT_SHARE, share_->handle.get());
  if (!limits_.caFile.empty()) {
    // The configured bundle is the only trust: no system folder besides it.
    VARUNDA_SETOPT(options, CURLOPT_CAINFO, limits_.caFile.c_str());
    VARUNDA_SETOPT(options, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  // One connection per request, as a polite fetcher makes them; TLS sessions are resumed.
  VARUNDA_SETOPT(options, CURLOPT_FRESH_CONNECT, 1L);
  VARUNDA_SETOPT(options, CURLOPT_FORBID_REUSE, 1L);
  VARUNDA_SETOPT(options, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connectTimeout.count()));
  // "Receives nothing for receiveTimeout": below one byte a second for that long. A trickle
  // above that is ended by the time limit of the whole request.
  VARUNDA_SETOPT(options, CURLOPT_LOW_SPEED_LIMIT, 1L);
  VARUNDA_SETOPT(options, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.receiveTimeout.count()));
  VARUNDA_SETOPT(options, CURLOPT_TIMEOUT, static_cast<long>(limits_.requestTimeout.count()));
  VARUNDA_SETOPT(options, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxResponseBytes));
  VARUNDA_SETOPT(options, CURLOPT_HEADERFUNCTION, OnHeader);
  VARUNDA_SETOPT(options, CURLOPT_HEADERDATA, &transfer);
  VARUNDA_SETOPT(options, CURLOPT_WRITEFUNCTION, OnBody);
  VARUNDA_SETOPT(options, CURLOPT_WRITEDATA, &transfer);
  VARUNDA_SETOPT(options, CURLOPT_NOPROGRESS, 0L);
  VARUNDA_SETOPT(options, CURLOPT_XFERINFOFUNCTION, OnProgress);
  VARUNDA_SETOPT(options, CURLOPT_XFERINFODATA, &transfer);
  VARUNDA_SETOPT(options, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  VARUNDA_SETOPT(options, CURLOPT_OPENSOCKETDATA, &transfer);

  VARUNDA_SETOPT(options, CURLOPT_HTTP_VERSION,
                 static_cast<long>(policy.version == RequestPolicy::Version::Http10 ? CURL_HTTP_VERSION_1_0
                                                                                   : CURL_HTTP_VERSION_1_1));
  VARUNDA_SETOPT(options, CURLOPT_USERAGENT, identity);
  if (headers) VARUNDA_SETOPT(options, CURLOPT_HTTPHEADER, headers.get());
  if (!limits_.proxy.empty()) {
    // The configured proxy carries every request, through a tunnel of its own, so the TLS
    // and its certificate check stay between this client and the service.
    VARUNDA_SETOPT(options, CURLOPT_PROXY, limits_.proxy.c_str());
    VARUNDA_SETOPT(options, CURLOPT_NOPROXY, "");
    VARUNDA_SETOPT(options, CURLOPT_HTTPPROXYTUNNEL, 1L);
  } else if (policy.proxy == RequestPolicy::Proxy::Direct) {
    // A direct connection whatever the environment says.
    VARUNDA_SETOPT(options, CURLOPT_PROXY, "");
    VARUNDA_SETOPT(options, CURLOPT_NOPROXY, "*");
  }
  if (postBody == nullptr) {
    VARUNDA_SETOPT(options, CURLOPT_FOLLOWLOCATION, 1L);
    VARUNDA_SETOPT(options, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    VARUNDA_SETOPT(options, CURLOPT_MAXREDIRS, kMaxRedirects);
  } else {
    VARUNDA_SETOPT(options, CURLOPT_REFERER, referrer->c_str());
    VARUNDA_SETOPT(options, CURLOPT_POST, 1L);
    VARUNDA_SETOPT(options, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    VARUNDA_SETOPT(options, CURLOPT_POSTFIELDS, postBody->data());
  }
  // A refused option would leave the request weaker than it must be: it is not sent at all.
  if (!options.ok()) return {RequestStatus::NotSetUp, 0, options.Failure()};

  const CURLcode code = RunTransfer(share_->multi.get(), curl, transfer.failedCall);
  const RequestResult result =
      Classify(code, transfer, errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
  if (!transfer.responded) std::filesystem::remove(file, ec);
  if (result.answered()) ++answered_;
  return result;
}

#undef VARUNDA_SETOPT

}  // namespace varunda
