/*
 * Builds the request policies that the chain adapters pass to their fetches. The two search
 * policies are built afresh on each call from the map host. The other four are function-local
 * statics, built once on first call and then shared. The Lawson search policy is the 7-Eleven one
 * with only its corp-ID header and pause changed, so a header added to the 7-Eleven block reaches
 * Lawson too. The page and postal policies set only identity and pause and leave every other field
 * at RequestPolicy's defaults.
 */
#include "chains/politeness.h"

namespace varunda {

RequestPolicy SevenElevenSearchPolicy(const std::string& mapHost) {
  RequestPolicy policy;
  policy.identity = kSearchIdentity;
  // The search service expects exactly these headers after the request line; curl adds
  // Host, User-Agent, Referer and Content-Length of its own.
  policy.headers = {
      "Accept: application/json, text/plain, */*",
      "Accept-Language: ja,en-US;q=0.7,en;q=0.3",
      "Accept-Encoding: none",
      "Connection: keep-alive",
      "X-Amss-Shopsite-Corp-ID: 711map",
      "Origin: https://" + mapHost,
  };
  policy.declaresContentType = false;
  policy.version = RequestPolicy::Version::Http10;
  policy.proxy = RequestPolicy::Proxy::Environment;
  policy.pause = kSevenElevenPause;
  return policy;
}

RequestPolicy LawsonSearchPolicy(const std::string& mapHost) {
  RequestPolicy policy = SevenElevenSearchPolicy(mapHost);
  for (std::string& header : policy.headers) {
    // Only the header that starts with the corp-ID name is rewritten; Origin and the rest stay as
    // built from mapHost.
    if (header.starts_with("X-Amss-Shopsite-Corp-ID:"))
      header = "X-Amss-Shopsite-Corp-ID: lawson";
  }
  policy.pause = kLawsonPause;
  return policy;
}

namespace {

RequestPolicy BrowserPolicy(const char* identity, std::chrono::milliseconds pause) {
  RequestPolicy policy;
  policy.identity = identity;
  policy.pause = pause;
  return policy;
}

}  // namespace

const RequestPolicy& LawsonPolicy() {
  static const RequestPolicy policy = BrowserPolicy(nullptr, kLawsonPause);
  return policy;
}

const RequestPolicy& FamilyMartPolicy() {
  static const RequestPolicy policy = BrowserPolicy(kFamilyMartIdentity, kFamilyMartPause);
  return policy;
}

const RequestPolicy& FamilyMartPointsPolicy() {
  static const RequestPolicy policy = BrowserPolicy(kSearchIdentity, kFamilyMartPause);
  return policy;
}

const RequestPolicy& PostalCodePolicy() {
  static const RequestPolicy policy = BrowserPolicy(nullptr, kPostalCodePause);
  return policy;
}

}  // namespace varunda
