// Lawson's store search of today: a JSON search posted to "/v1/search-by-condition" with the
// corp-ID "lawson", answered in pages of the size asked (at most 500, as the service gives)
// with a "search_after" cursor. Empty fields are left out, as the service does.
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <string_view>

#include "sim/search_condition.h"
#include "sim/services.h"

namespace varunda::sim {

namespace {

constexpr std::string_view kChainTag = "lawson";
constexpr std::string_view kBrand = "ローソン";
// Hits per answer: the "size" asked, within what the service allows; its default without one.
constexpr int kMaxHitsPerPage = 500;
constexpr int kDefaultHitsPerPage = 10;

int PageSize(std::string_view body) {
  constexpr std::string_view marker = R"("size":)";
  const std::size_t at = body.find(marker);
  if (at == std::string_view::npos)
    return kDefaultHitsPerPage;
  int size = 0;
  const char* begin = body.data() + at + marker.size();
  const auto [end, error] = std::from_chars(begin, body.data() + body.size(), size);
  if (error != std::errc() || end == begin || size < 1)
    return kDefaultHitsPerPage;
  return std::min(size, kMaxHitsPerPage);
}

// The flag columns in the order of the first SimStore::flags.
constexpr std::array<std::string_view, 7> kFlagColumns{
    "col_10", "col_11", "col_12", "col_15", "col_52", "col_53", "col_57",
};

std::string Decimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

std::string JsonText(std::string_view utf8) {
  std::string out;
  for (const char c : utf8) {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out;
}

void AppendField(std::string& out, std::string_view name, std::string_view value, bool& first) {
  if (value.empty())
    return;
  out += first ? "\n" : ",\n";
  first = false;
  out += "            \"";
  out += name;
  out += "\": \"";
  out += JsonText(value);
  out += "\"";
}

std::string Fields(const SimStore& store, int n, const std::string& prefectureCode) {
  const double lat = store.tokyoLatitude;
  const double lon = store.tokyoLongitude;
  const std::string branch = store.name.starts_with(kBrand) ? store.name.substr(kBrand.size()) : store.name;
  const bool allDay = store.opens == "0:00" && store.closes == "24:00";
  std::string out = "{";
  bool first = true;
  AppendField(out, "kyo_id", store.code, first);
  AppendField(out, "name", branch, first);
  AppendField(out, "pre_code", prefectureCode, first);
  AppendField(out, "addr_1", store.address, first);
  AppendField(out, "tel_1", store.phone, first);
  // Every third store has no postal code in the search.
  AppendField(out, "zip_code", n % 3 == 2 ? std::string() : store.postal, first);
  AppendField(out, "lat_en", Decimal(lat - 0.00010695 * lat + 0.000017464 * lon + 0.0046017), first);
  AppendField(out, "lon_en", Decimal(lon - 0.000046038 * lat - 0.000083043 * lon + 0.010040), first);
  AppendField(out, "col_6", n % 4 == 1 ? "2" : n % 4 == 3 ? "4" : "1", first);
  AppendField(out, "col_7", allDay ? "1" : "0", first);
  AppendField(out, "col_8", allDay ? "" : store.opens, first);
  AppendField(out, "col_9", allDay ? "" : store.closes, first);
  for (std::size_t i = 0; i < kFlagColumns.size(); ++i)
    AppendField(out, kFlagColumns[i], store.flags[i] ? "1" : "0", first);
  out += "\n          }";
  return out;
}

// The store code of the request's cursor: the last string of its "search_after" list.
std::string LastCursorCode(std::string_view body) {
  constexpr std::string_view marker = R"("search_after":[)";
  const std::size_t at = body.find(marker);
  if (at == std::string_view::npos)
    return {};
  const std::size_t close = body.find(']', at);
  if (close == std::string_view::npos)
    return {};
  const std::string_view list = body.substr(at + marker.size(), close - at - marker.size());
  const std::size_t lastQuote = list.rfind('"');
  if (lastQuote == std::string_view::npos || lastQuote == 0)
    return {};
  const std::size_t openQuote = list.rfind('"', lastQuote - 1);
  if (openQuote == std::string_view::npos)
    return {};
  return std::string(list.substr(openQuote + 1, lastQuote - openQuote - 1));
}

} // namespace

SimResponse ServeLawsonCurrent(const SimConfig& config, const SimRequest& request) {
  const PrefectureCondition prefecture = PrefectureConditionOf(request.body);
  const std::string& code = prefecture.code;
  if (code.empty())
    return {400, "{\n  \"message\": \"invalid search condition\"\n}\n", "application/json"};
  const int number = prefecture.number;
  const int count = number == 0 ? 0 : std::max(config.storesPerPrefecture, 0);

  // The cursor is the sort key of the last hit sent: prefecture, city and store code. Stores
  // are found again after the store code it names.
  int next = 0;
  const std::string lastCode = LastCursorCode(request.body);
  if (!lastCode.empty()) {
    next = count;
    for (int n = 0; n < count; ++n) {
      if (MakeStore(number - 1, n, std::string(kChainTag)).code == lastCode) {
        next = n + 1;
        break;
      }
    }
  }

  const int end = std::min(count, next + PageSize(request.body));
  std::string out = "{\n  \"result\": {\n    \"hits\": {\n      \"found\": \"" + std::to_string(count) +
                    "\",\n      \"hit\": [";
  std::string sentCode;
  for (int n = next; n < end; ++n) {
    const SimStore store = MakeStore(number - 1, n, std::string(kChainTag));
    out += n == next ? "\n" : ",\n";
    out += "        {\n          \"id\": \"lawson-" + store.code +
           "\",\n          \"fields\": " + Fields(store, n, code) + "\n        }";
    sentCode = store.code;
  }
  out += end > next ? "\n      ]" : "]";
  if (!sentCode.empty())
    out += ",\n      \"search_after\": [\"" + code + "\", \"" + code + "101\", \"" + sentCode + "\"]";
  out += "\n    }\n  }\n}\n";
  return {200, out, "application/json"};
}

} // namespace varunda::sim
