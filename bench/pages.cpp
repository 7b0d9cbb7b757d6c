/*
 * Builds each sample page once, on first use, by passing a constructed request to the simulator's
 * serve function. The body is kept together with its lines, so the benchmarks share the same bytes
 * across repetitions. Get turns a URL into the target and path the simulator routes on, but fills
 * no query. Stores sets how many stores the simulated data holds for each prefecture.
 */
#include "bench/pages.h"

#include <ctime>
#include <string_view>

#include "chains/familymart/familymart_list_parse.h"
#include "chains/familymart/familymart_page_parse.h"
#include "chains/lawson/lawson_list_parse.h"
#include "chains/lawson/lawson_page_parse.h"
#include "chains/postal/postal_parse.h"
#include "chains/seven_eleven/seven_eleven_parse.h"
#include "common/codepage.h"
#include "common/sjis.h"
#include "sim/services.h"

namespace varunda::bench {
namespace {

// This is the prefecture index that every sample store below is made for.
constexpr int kTokyoIndex = 12;

// Lines come from the same SplitLines call a run applies to the scratch file.
Page Made(const sim::SimResponse& response) { return {response.body, SplitLines(response.body)}; }

sim::SimConfig Stores(int perPrefecture) {
  sim::SimConfig config;
  config.storesPerPrefecture = perPrefecture;
  return config;
}

// "https://host/path?query" as the request target the server sees.
sim::SimRequest Get(std::string_view url) {
  sim::SimRequest request;
  request.method = "GET";
  const std::size_t slash = url.find('/', url.find("://") + 3);
  request.target = std::string(url.substr(slash));
  const std::size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  return request;
}

// A store in the middle of the prefecture: the simulator varies its pages by position.
constexpr int kSampleStore = 7;

} // namespace

const Page& SevenElevenAnswer() {
  static const Page page = [] {
    sim::SimRequest request;
    request.method = "POST";
    request.path = request.target = kSevenElevenSearchPath;
    // A fixed time of noon makes the request body the same on every run.
    std::tm noon{};
    noon.tm_year = 125;
    noon.tm_mon = 5;
    noon.tm_mday = 1;
    noon.tm_hour = 12;
    request.body = SevenElevenSearchBody("13", noon);
    return Made(sim::ServeSevenEleven(Stores(kLargePrefectureStores), request));
  }();
  return page;
}

const Page& FamilyMartList() {
  static const Page page = [] {
    sim::SimRequest request = Get(FamilyMartListUrl(kHost, kTokyoIndex));
    // Get fills no query map, so the parameter the simulator reads is added by hand.
    request.query.emplace("adr", "13");
    return Made(sim::ServeFamilyMartList(Stores(kLargePrefectureStores), request));
  }();
  return page;
}

const Page& FamilyMartStorePage() {
  static const Page page = [] {
    const std::string code = sim::MakeStore(kTokyoIndex, kSampleStore, "famima").code;
    sim::SimRequest request = Get(FamilyMartPageUrl(kHost, code));
    request.query.emplace("bid", code);
    // One more store than kSampleStore is simulated, so the sample store exists among those
    // served.
    return Made(sim::ServeFamilyMartPage(Stores(kSampleStore + 1), request));
  }();
  return page;
}

const Page& LawsonListPage() {
  static const Page page = [] {
    const LawsonKeyword keyword = MakeLawsonKeyword(DecodeUtf8("東京都"));
    // This is the first page of the keyword search over 30 simulated stores per prefecture.
    return Made(sim::ServeLawsonList(Stores(30), Get(LawsonListUrl(kHost, keyword, 1))));
  }();
  return page;
}

const Page& LawsonStorePage() {
  static const Page page = [] {
    const std::string code = sim::MakeStore(kTokyoIndex, kSampleStore, "lawson").code;
    return Made(sim::ServeLawsonPage(Stores(kSampleStore + 1), Get(LawsonPageUrl(kHost, code))));
  }();
  return page;
}

const Page& PostalAnswer() {
  static const Page page = [] {
    // The address of the same sample Lawson store is converted and made into the query text the
    // postal service receives.
    const std::string address = DecodeUtf8(sim::MakeStore(kTokyoIndex, kSampleStore, "lawson").address);
    return Made(sim::ServePostalCode(Stores(1), Get(PostalCodeUrl(kHost, PostalQueryText(address)))));
  }();
  return page;
}

} // namespace varunda::bench
