// FamilyMart's points service: GET "/api/points/<geohash prefix>" answers every store whose
// position lies in that cell, as one JSON object with an "items" list, UTF-8 as is.
#include <charconv>
#include <string>
#include <string_view>

#include "chains/familymart/familymart_points_parse.h"
#include "common/prefectures.h"
#include "sim/familymart_current_service.h"
#include "sim/geohash.h"
#include "sim/services.h"

namespace varunda::sim {

namespace {

constexpr std::string_view kBrand = "ファミリーマート";

std::string Decimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

void Member(std::string& out, std::string_view name, const std::string& jsonValue) {
  if (out.back() != '{')
    out += ',';
  out += Quoted(name) + ":" + jsonValue;
}

// One store as the service lists it. The store's number decides its particulars: every
// fifth store from the second on gives neither postal code nor telephone, the fourth of five
// opens in the future, the fifth of five is not public.
std::string Item(const SimStore& store, int n, double latitude, double longitude) {
  std::string extra = "{";
  const int kind = n % 5;
  if (kind != 1) {
    Member(extra, "ZipCode", Quoted(store.postal.substr(0, 3) + "-" + store.postal.substr(3)));
    Member(extra, "Tel", Quoted(store.phone));
  }
  const bool allDay = store.opens == "0:00" && store.closes == "24:00";
  Member(extra, "I1", Quoted(allDay ? std::string("24時間") : store.opens + "～" + store.closes));
  Member(extra, "C1", Quoted(kBrand));
  Member(extra, "PublicFlg", Quoted(kind == 4 ? "0" : "1"));
  const char* opening = kind == 0 ? "20010401" : kind == 1 ? "" : kind == 2 ? "2001/04/01" : "2099-12-31";
  Member(extra, "FutureObjectDate1", Quoted(opening));
  extra += "}";

  std::string name = store.name;
  if (name.starts_with(kBrand))
    name.erase(0, kBrand.size());
  std::string item = "{";
  Member(item, "key", Quoted(store.code));
  Member(item, "name", Quoted(name));
  Member(item, "address", Quoted(store.address));
  Member(item, "latitude", Decimal(latitude));
  Member(item, "longitude", Decimal(longitude));
  Member(item, "extra_fields", extra);
  return item + "}";
}

} // namespace

SimPointsStore MakePointsStore(int prefectureIndex, int n) {
  SimPointsStore point;
  point.store = MakeStore(prefectureIndex, n, "famima");
  // The service's positions are in the world geodetic system; the synthetic stores keep
  // Tokyo-datum ones, shifted here by the usual linear approximation.
  const double lat = point.store.tokyoLatitude;
  const double lon = point.store.tokyoLongitude;
  point.latitude = lat - 0.00010695 * lat + 0.000017464 * lon + 0.0046017;
  point.longitude = lon - 0.000046038 * lat - 0.000083043 * lon + 0.010040;
  point.geohash = Geohash(point.latitude, point.longitude, 12);
  return point;
}

SimResponse ServeFamilyMartPoints(const SimConfig& config, const SimRequest& request) {
  const std::string cell = request.path.substr(std::string_view(kFamilyMartPointsPath).size());
  if (cell.empty() || cell.size() > 12 || cell.find_first_not_of(kGeohashAlphabet) != std::string::npos)
    return {404, "{\"message\":\"Not Found\"}\n", "application/json"};

  std::string out = "{\"items\":[";
  bool first = true;
  for (int p = 0; p < kPrefectureCount; ++p) {
    for (int n = 0; n < config.storesPerPrefecture; ++n) {
      const SimPointsStore point = MakePointsStore(p, n);
      if (!point.geohash.starts_with(cell))
        continue;
      out += first ? "\n" : ",\n";
      first = false;
      out += Item(point.store, n, point.latitude, point.longitude);
    }
  }
  out += "\n]}\n";
  return {200, out, "application/json"};
}

} // namespace varunda::sim
