#include "chains/seven_eleven/seven_eleven_parse.h"
#include "common/codepage.h"

#include <algorithm>
#include <climits>
#include <array>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/sjis.h"
#include "common/text_helpers.h"

namespace varunda {

namespace {

// The search as the map site itself sends it: stores open (col_10 "1"), opened up to the
// current hour (col_2 is a date-hour prefixed 1 or 2), in one prefecture, with the fields the
// reader below uses. Without spaces, so its length is fixed at 737 bytes.
constexpr std::string_view kBodyBeforeDateHour =
    R"({"search_conditions":[{"field":"col_10","value":"1","comparison_operator":"="},{"field":"col_2","value":")";
constexpr std::string_view kBodyBeforePrefecture =
    R"(","comparison_operator":"<="},{"conditions":[{"field":"col_2","value":"1","comparison_operator":"prefix"},)"
    R"({"field":"col_2","value":"2","comparison_operator":"prefix","logical_operator":"OR"}]},)"
    R"({"field":"pre_code","value":")";
constexpr std::string_view kBodyAfterPrefecture =
    R"(","comparison_operator":"="}],"fields":["kyo_id","name","new_s_date","new_e_date","lat_en","lon_en",)"
    R"("pre_code","city_code","addr_1","zip_code","col_1","col_2","col_5","col_18","col_19","col_52",)"
    R"("col_21","col_26","col_72","col_35","col_38","col_54","col_17","col_20","col_57","col_53",)"
    R"("col_56","col_32","col_55"],"paging_mode":"search_after","sort":"+pre_code,+city_code,+kyo_id",)"
    R"("corp_id":"711map"})";

// The service's flag columns and the names written for them, in the order of the output.
constexpr std::array<std::pair<std::string_view, const char*>, 16> kServiceFlagsUtf8{{
    {"col_18", "たばこ"},
    {"col_19", "お酒"},
    {"col_52", "薬"},
    {"col_21", "揚げ物総菜"},
    {"col_26", "セブンカフェ"},
    {"col_72", "セブンカフェスムージー"},
    {"col_35", "セブンNOW"},
    {"col_38", "セブンミール"},
    {"col_54", "セブンあんしんお届け便"},
    {"col_17", "ATM"},
    {"col_20", "マルチコピー機"},
    {"col_57", "モバイルバッテリーサービス"},
    {"col_53", "店舗留置サービス"},
    {"col_56", "お会計セルフレジ"},
    {"col_32", "Tax Free"},
    {"col_55", "ペットボトル回収機"},
}};

struct ServiceFlag {
  std::string_view column;
  std::string nameSjis;
};

const std::array<ServiceFlag, 16>& ServiceFlags() {
  static const std::array<ServiceFlag, 16> flags = [] {
    std::array<ServiceFlag, 16> table;
    for (std::size_t i = 0; i < table.size(); ++i) {
      table[i] = {kServiceFlagsUtf8[i].first, DecodeUtf8(kServiceFlagsUtf8[i].second)};
    }
    return table;
  }();
  return flags;
}

// How far past a store's "id" line its flag members are looked for: the store object holds
// 29 requested members, so this reaches its end without running into the next store.
constexpr std::size_t kFlagLookAhead = 32;

// Bytes `from` to `to` (1-based, inclusive) of a trimmed line: the service's member names sit
// at fixed places once the indentation is gone.
std::string Bytes(std::string_view trimmed, long long from, long long to) {
  return Cut(trimmed, from, to - from + 1);
}

// The value of a member line: after the first ":", without its quotes and commas.
std::optional<std::string> ValueOf(std::string_view trimmed) {
  const std::size_t colon = Find(trimmed, ":");
  if (colon == 0)
    return std::nullopt;
  std::string value = RestFrom(trimmed, static_cast<long long>(colon) + 1);
  value = ReplaceAll(value, "\"", "");
  value = ReplaceAll(value, ",", "");
  return Trimmed(value);
}

// The "found" member, which the service writes before the stores.
int ReadCount(const Lines& lines, const StopRequested& stopRequested) {
  for (const std::string& line : lines) {
    const std::string trimmed = Trimmed(line);
    if (Bytes(trimmed, 2, 5) == "foun") {
      const std::size_t colon = Find(trimmed, ":");
      if (colon != 0) {
        const std::string rest = RestFrom(trimmed, static_cast<long long>(colon) + 1);
        const long long count = IntValue(Trimmed(ReplaceAll(rest, ",", "")));
        // A count is unreadable only beyond the integer's range.
        return count > 0 && count <= INT_MAX ? static_cast<int>(count) : 0;
      }
    }
    if (stopRequested())
      return 0;
  }
  return 0;
}

// The products and services of the store whose "id" line is at `idLine`: the flags set to
// "1" among the members that follow, in the order of the flag table.
std::string ReadServices(const Lines& lines, std::size_t idLine, const StopRequested& stopRequested) {
  static const std::string separator = DecodeUtf8("、");
  std::string services;
  for (const ServiceFlag& flag : ServiceFlags()) {
    const std::size_t last = std::min(lines.size() - 1, idLine + kFlagLookAhead);
    for (std::size_t j = idLine + 1; j <= last; ++j) {
      const std::string trimmed = Trimmed(lines[j]);
      if (trimmed == "}" || trimmed == "{")
        break;
      if (Bytes(trimmed, 2, 7) == flag.column) {
        if (Contains(lines[j], "\"1\"")) {
          if (!services.empty())
            services += separator;
          services += flag.nameSjis;
        }
        break;
      }
      if (stopRequested())
        break;
    }
    if (stopRequested())
      break;
  }
  return services;
}

} // namespace

std::string SevenElevenDateHour(const std::tm& local) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour);
  return text;
}

std::string SevenElevenSearchBody(const std::string& prefectureCode, const std::tm& local) {
  std::string body;
  body.reserve(737);
  body += kBodyBeforeDateHour;
  body += SevenElevenDateHour(local);
  body += kBodyBeforePrefecture;
  body += prefectureCode;
  body += kBodyAfterPrefecture;
  return body;
}

bool SevenElevenAnswerRecognised(const Lines& lines) {
  for (const std::string& line : lines) {
    const std::string trimmed = Trimmed(line);
    if (Bytes(trimmed, 2, 5) == "foun" && Find(trimmed, ":") != 0)
      return true;
  }
  return false;
}

SevenElevenStores ParseSevenEleven(const Lines& lines, std::string_view mapHost,
                                   const StopRequested& stopRequested) {
  static const std::string postalMark = DecodeUtf8("〒");
  SevenElevenStores result;
  result.total = ReadCount(lines, stopRequested);
  if (result.total < 1 || stopRequested())
    return result;

  const auto total = static_cast<std::size_t>(result.total);
  std::unordered_set<std::string> seen;
  StoreRecord store;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string trimmed = Trimmed(lines[i]);
    const std::string key = Bytes(trimmed, 2, 7);
    if (Bytes(trimmed, 1, 4) == "\"id\"") {
      // A new store object: nothing of the previous one may carry over.
      store = StoreRecord{};
      store.services = ReadServices(lines, i, stopRequested);
    } else if (key == "kyo_id") {
      if (auto value = ValueOf(trimmed)) {
        store.code = *value;
        store.pageUrl = "https://" + std::string(mapHost) + kSevenElevenInfoPath + *value;
      }
    } else if (Bytes(trimmed, 1, 6) == "\"name\"") {
      if (auto value = ValueOf(trimmed))
        store.name = DecodeUnicodeEscapes(*value);
    } else if (key == "zip_co") {
      auto value = ValueOf(trimmed);
      if (value && !value->empty())
        store.postalCode = postalMark + *value;
    } else if (key == "addr_1") {
      if (auto value = ValueOf(trimmed))
        store.address = NormalizeDigits(Trimmed(DecodeUnicodeEscapes(*value)));
    } else if (key == "col_5\"") {
      if (auto value = ValueOf(trimmed))
        store.telephone = *value;
    } else if (key == "lat_en") {
      if (auto value = ValueOf(trimmed))
        store.latitude = *value;
    } else if (key == "lon_en") {
      if (auto value = ValueOf(trimmed))
        store.longitude = *value;
    } else if (key == "col_57") {
      // The last of the members the record needs: the store is complete. A store code the
      // answer has already given is one store, written once.
      if (store.code.empty() || seen.insert(store.code).second)
        result.records.push_back(store);
    }
    if (result.records.size() >= total || stopRequested())
      break;
  }
  return result;
}

} // namespace varunda
