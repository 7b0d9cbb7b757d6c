#include "common/http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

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
  std::uint64_t received = 0;
  const char* brokenBy = nullptr;  // our own reason for ending the transfer early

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

long ResponseCode(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (StartsWithNoCase(data, bytes, "http/")) {
    transfer->redirecting = false;
    return bytes;
  }
  if (StartsWithNoCase(data, bytes, "location:")) {
    const long status = ResponseCode(transfer->curl);
    transfer->redirecting = transfer->follows && status >= 300 && status < 400;
    return bytes;
  }
  const bool blank = (bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n');
  if (!blank) return bytes;
  // Interim (1xx) answers and followed redirects are not the response.
  if (ResponseCode(transfer->curl) >= 200 && !transfer->redirecting) transfer->Respond();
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
  for (std::size_t at = 0; at < bytes; at += kTransferChunk) {
    const std::size_t chunk = std::min(kTransferChunk, bytes - at);
    // Each read is written as text: up to the first NUL it holds.
    const void* nul = std::memchr(data + at, '\0', chunk);
    const std::size_t keep = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - (data + at)) : chunk;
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
  const auto* transfer = static_cast<const Transfer*>(user);
  // Decided by the address about to be connected, however the host was spelled and
  // wherever a redirect pointed.
  if (transfer->loopbackOnly && !IsLoopbackAddress(&address->addr)) return CURL_SOCKET_BAD;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

RequestResult Classify(CURLcode code, const Transfer& transfer, const char* curlMessage) {
  RequestResult result;
  result.httpStatus = ResponseCode(transfer.curl);
  const bool errorStatus = result.httpStatus >= 300;
  if (code == CURLE_OK) {
    result.status = errorStatus || result.httpStatus < 200 ? RequestStatus::ErrorStatus : RequestStatus::Answered;
    return result;
  }
  result.detail = transfer.brokenBy != nullptr ? transfer.brokenBy : curlMessage;
  if (code == CURLE_ABORTED_BY_CALLBACK) result.detail = "中止しました";
  if (transfer.responded && errorStatus) {
    // An error answer that also broke off is still an error answer.
    result.status = RequestStatus::ErrorStatus;
  } else if (transfer.responded || transfer.brokenBy != nullptr || code == CURLE_ABORTED_BY_CALLBACK ||
             code == CURLE_FILESIZE_EXCEEDED) {
    result.status = RequestStatus::BrokenOff;
  } else if (result.httpStatus >= 300 && (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL)) {
    // A redirect that was not followed (too many, or not https).
    result.status = RequestStatus::ErrorStatus;
  } else {
    result.status = RequestStatus::Unreachable;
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

// One curl handle for the client's life: options are reset between requests, but the
// certificate store and the TLS session cache stay, so a run sets TLS up once and resumes
// its sessions. Every request still opens and closes a connection of its own.
struct HttpClient::Handle {
  struct Deleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  };
  std::unique_ptr<CURL, Deleter> curl{curl_easy_init()};
};

HttpClient::HttpClient(const Services& services, bool loopbackOnly)
    : limits_{services.caFile, services.connectTimeout, services.receiveTimeout, services.requestTimeout,
              services.maxResponseBytes},
      loopbackOnly_(loopbackOnly), handle_(std::make_unique<Handle>()) {}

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
  CURL* curl = handle_->curl.get();
  if (curl == nullptr) return {RequestStatus::Unreachable, 0, "curl を初期化できません"};
  curl_easy_reset(curl);

  HeaderList headers;
  for (const std::string& header : policy.headers) {
    if (!Append(headers, header.c_str())) return {RequestStatus::Unreachable, 0, "out of memory"};
  }
  // An empty Content-Type entry sends the body without a declared type, where curl would
  // otherwise add a form type of its own.
  if (postBody != nullptr && !policy.declaresContentType && !Append(headers, "Content-Type:"))
    return {RequestStatus::Unreachable, 0, "out of memory"};

  Transfer transfer;
  transfer.curl = curl;
  transfer.file = file;
  transfer.limit = limits_.maxResponseBytes;
  transfer.abort = &aborted_;
  transfer.follows = postBody == nullptr;
  transfer.loopbackOnly = loopbackOnly_;
  char errorText[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits_.caFile.empty()) {
    // The configured bundle is the only trust: no system folder besides it.
    curl_easy_setopt(curl, CURLOPT_CAINFO, limits_.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  // One connection per request, as a polite fetcher makes them; TLS sessions are resumed.
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connectTimeout.count()));
  // "Receives nothing for receiveTimeout": below one byte a second for that long. A trickle
  // above that is ended by the time limit of the whole request.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.receiveTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits_.requestTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxResponseBytes));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &transfer);

  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   static_cast<long>(policy.version == RequestPolicy::Version::Http10 ? CURL_HTTP_VERSION_1_0
                                                                                     : CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, identity);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (policy.proxy == RequestPolicy::Proxy::Direct) {
    // A direct connection whatever the environment says.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  }
  if (postBody == nullptr) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  } else {
    curl_easy_setopt(curl, CURLOPT_REFERER, referrer->c_str());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->data());
  }

  const CURLcode code = curl_easy_perform(curl);
  // Nothing of this transfer may point into the stack frame once it is gone.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  const RequestResult result =
      Classify(code, transfer, errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
  if (!transfer.responded) std::filesystem::remove(file, ec);
  if (result.answered()) ++answered_;
  return result;
}

}  // namespace varunda
