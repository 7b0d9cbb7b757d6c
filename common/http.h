#pragma once
// The only way to the web: a GET that presents a browser identity and a POST of the
// 7-Eleven JSON search, each writing the response body into a file.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/settings.h"

namespace varunda {

// Browser identities presented by GET; the draw is process-wide and starts at seed 0.
inline constexpr const char* kBrowserIdentities[5] = {
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.0; Trident/5.0)",
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)",
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; Win64; x64; Trident/6.0)",
    "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0; Sleipnir/2.9.8)",
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2; ARM; Trident/6.0)",
};
inline constexpr const char* kFamilyMartIdentity =
    "Mozilla/5.0 (Windows NT 6.1; Win64; x64; rv:68.0) Gecko/20100101 Firefox/68.0";
inline constexpr const char* kSearchIdentity =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:120.0) Gecko/20100101 Firefox/120.0";

// Next index (0-4) of the process-wide identity draw.
int DrawIdentityIndex();

class HttpClient {
public:
  explicit HttpClient(Services services);

  // GET of a full https URL into `file`. The file is removed first, so a request that gets no
  // response leaves no file. True when a response arrived (any status; its body is written).
  bool HttpGetToFile(const std::string& url, const std::filesystem::path& file);

  // POST of `body` to the 7-Eleven search host at `path`, HTTP/1.0, with the search header
  // block and `referrer`. Same file and result rules as the GET.
  bool HttpPostToFile(const std::string& body, const std::filesystem::path& file,
                      const std::string& path, const std::string& referrer);

  const Services& services() const { return services_; }
  int requests() const { return requests_; }
  int responses() const { return responses_; }

private:
  Services services_;
  int requests_ = 0;
  int responses_ = 0;
};

}  // namespace varunda
