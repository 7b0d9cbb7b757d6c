#pragma once
// The simulated services, one pure function per endpoint. The server frame routes a request
// here by its path (every service host points at the same loopback port).
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "sim/sim_data.h"

namespace varunda::sim {

// What SimStore::flags stand for on a Lawson store page: its product and service images in
// flag order, then the payment section's electronic money.
inline constexpr std::array<std::string_view, 15> kLawsonServiceNames{
    "ATM",          "マルチメディア端末Loppi",
    "チケット",     "宅配便",
    "コピー",       "FAX",
    "酒",           "たばこ",
    "イートイン",   "Wi-Fi",
    "駐車場",       "からあげクン",
    "切手・はがき", "証明写真",
    "ゆうパック",
};
inline constexpr std::size_t kLawsonElectronicMoneyFlag = 15;

// What SimStore::flags stand for on a FamilyMart store page: facilities first, then the ways
// to pay.
inline constexpr std::size_t kFamilyMartFacilityCount = 10;
inline constexpr std::array<std::string_view, 16> kFamilyMartItems{
    "ATM",     "マルチコピー機",   "Famiポート", "イートイン", "Wi-Fi", "トイレ",
    "駐車場",  "宅配便",           "酒",         "たばこ",     "現金",  "クレジットカード",
    "FamiPay", "交通系電子マネー", "楽天Edy",    "QUICPay",
};

struct SimRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and raw query as sent
  std::multimap<std::string, std::string> query;  // decoded query parameters
  std::string body;
};

struct SimResponse {
  int status = 200;
  std::string body;  // bytes in the service's own encoding
  std::string contentType = "text/html";
};

SimResponse ServeSevenEleven(const SimConfig& config, const SimRequest& request);    // POST /v1/search-by-condition
SimResponse ServeLawsonCurrent(const SimConfig& config, const SimRequest& request);  // POST /v1/search-by-condition, corp "lawson"
SimResponse ServeLawsonList(const SimConfig& config, const SimRequest& request);     // GET /smt/lawson/zdcemaphttp2.cgi
SimResponse ServeLawsonPage(const SimConfig& config, const SimRequest& request);     // GET /p/lawson/dtl/<id>/
SimResponse ServeFamilyMartList(const SimConfig& config, const SimRequest& request); // GET /famima/articleList
SimResponse ServeFamilyMartPage(const SimConfig& config, const SimRequest& request); // GET /famima/detailMap
SimResponse ServePostalCode(const SimConfig& config, const SimRequest& request);     // GET /PostanWs.aspx
SimResponse ServeFamilyMartPoints(const SimConfig& config, const SimRequest& request); // GET /api/points/<geohash prefix>

}  // namespace varunda::sim
