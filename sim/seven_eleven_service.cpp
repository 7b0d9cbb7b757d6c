// The 7-Eleven store search: a JSON search posted to "/v1/search-by-condition", answered the
// way the real service pretty-prints it, one member per line, non-ASCII text as "\u" escapes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/search_condition.h"
#include "sim/services.h"

namespace varunda::sim {

namespace {

// The flag columns in the order of SimStore::flags.
constexpr std::array<std::string_view, 16> kFlagColumns{
    "col_18", "col_19", "col_52", "col_21", "col_26", "col_72", "col_35", "col_38",
    "col_54", "col_17", "col_20", "col_57", "col_53", "col_56", "col_32", "col_55",
};

// The members of a store in the order the search's "fields" asks for them.
constexpr std::array<std::string_view, 29> kFieldOrder{
    "kyo_id", "name",     "new_s_date", "new_e_date", "lat_en", "lon_en", "pre_code", "city_code",
    "addr_1", "zip_code", "col_1",      "col_2",      "col_5",  "col_18", "col_19",   "col_52",
    "col_21", "col_26",   "col_72",     "col_35",     "col_38", "col_54", "col_17",   "col_20",
    "col_57", "col_53",   "col_56",     "col_32",     "col_55",
};

void AppendUnit(std::string& out, unsigned unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", unit & 0xFFFFu);
  out += escape;
}

// A JSON string body: ASCII as is (quote and backslash escaped), everything else as "\u"
// escapes of its UTF-16 units. Malformed UTF-8 becomes U+FFFD.
std::string JsonEscape(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\')
        out += '\\';
      if (c < 0x20) {
        AppendUnit(out, c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    unsigned code = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
    bool valid = length > 1 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto trail = static_cast<unsigned char>(utf8[i + k]);
      valid = (trail & 0xC0u) == 0x80u;
      code = (code << 6) | (trail & 0x3Fu);
    }
    if (!valid) {
      AppendUnit(out, 0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      AppendUnit(out, 0xD800 + (code >> 10));
      AppendUnit(out, 0xDC00 + (code & 0x3FFu));
    } else {
      AppendUnit(out, code);
    }
    i += length;
  }
  return out;
}

std::string Decimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  return std::string(text, result.ptr);
}

std::string MemberValue(std::string_view field, const SimStore& store, const std::string& prefectureCode) {
  // The service's positions are in the world geodetic system; the synthetic stores keep
  // Tokyo-datum ones, shifted here by the usual linear approximation.
  const double lat = store.tokyoLatitude;
  const double lon = store.tokyoLongitude;
  if (field == "kyo_id")
    return store.code;
  if (field == "name")
    return JsonEscape(store.name);
  if (field == "new_s_date")
    return "20010401";
  if (field == "new_e_date")
    return "";
  if (field == "lat_en")
    return Decimal(lat - 0.00010695 * lat + 0.000017464 * lon + 0.0046017);
  if (field == "lon_en")
    return Decimal(lon - 0.000046038 * lat - 0.000083043 * lon + 0.010040);
  if (field == "pre_code")
    return prefectureCode;
  if (field == "city_code")
    return prefectureCode + "101";
  if (field == "addr_1")
    return JsonEscape(store.address);
  if (field == "zip_code")
    return store.postal;
  if (field == "col_1")
    return "1";
  if (field == "col_2")
    return "2001040100";
  if (field == "col_5")
    return store.phone;
  for (std::size_t i = 0; i < kFlagColumns.size(); ++i) {
    if (field == kFlagColumns[i])
      return store.flags[i] ? "1" : "0";
  }
  return "";
}

void AppendMember(std::string& out, std::string_view name, std::string_view value, bool last) {
  out += "      \"";
  out += name;
  out += "\": \"";
  out += value;
  out += last ? "\"\n" : "\",\n";
}

} // namespace

SimResponse ServeSevenEleven(const SimConfig& config, const SimRequest& request) {
  const PrefectureCondition prefecture = PrefectureConditionOf(request.body);
  const std::string& code = prefecture.code;
  if (code.empty()) {
    return {400, "{\n  \"message\": \"invalid search condition\"\n}\n", "application/json"};
  }
  const int number = prefecture.number;
  // An unknown prefecture code is a valid search that finds nothing.
  const int count = number == 0 ? 0 : std::max(config.storesPerPrefecture, 0);

  std::string out = "{\n  \"found\": " + std::to_string(count) + ",\n  \"items\": [\n";
  for (int n = 0; n < count; ++n) {
    const SimStore store = MakeStore(number - 1, n, "711");
    // Between two stores the closing "}," and the opening "{" each stand on a line of their
    // own, which is what ends a store for the map site's reader.
    out += n == 0 ? "    {\n" : "    },\n    {\n";
    AppendMember(out, "id", "711map-" + store.code, false);
    for (std::size_t f = 0; f < kFieldOrder.size(); ++f) {
      AppendMember(out, kFieldOrder[f], MemberValue(kFieldOrder[f], store, code),
                   f + 1 == kFieldOrder.size());
    }
  }
  if (count > 0)
    out += "    }\n";
  out += "  ]\n}\n";
  return {200, out, "application/json"};
}

} // namespace varunda::sim
