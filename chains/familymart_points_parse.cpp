/*
 * Turns one cell's JSON answer from the points service into store records and gathers the stores
 * of every cell by prefecture. ReadJson gives the document, ParseFamilyMartPoints keeps items that
 * have a key, are public and are already open, and fills a FamilyMartPoint for each.
 * FamilyMartPointsStores::Add then files each new key under the prefecture its address opens with,
 * and Of hands one prefecture's list back.
 */
#include "chains/familymart_points_parse.h"

#include <utility>

#include "common/codepage.h"
#include "common/json_value.h"
#include "common/sjis.h"
#include "common/text_helpers.h"
#include "common/prefectures.h"

namespace varunda {

namespace {

// A member's text: a string as decoded, a number as written; empty otherwise.
std::string TextOf(const JsonValue* value) {
  if (value == nullptr)
    return {};
  if (value->kind == JsonValue::Kind::String || value->kind == JsonValue::Kind::Number)
    return value->text;
  return {};
}

// "〒NNN-NNNN" from "NNNNNNN" or "NNN-NNNN"; empty for anything else.
std::string PostalMark(std::string_view zip) {
  // Digits are gathered first, and the length checks then tell the two shapes apart: "1234567" and
  // "123-4567" both give "〒123-4567", while "12-34567" fails because its hyphen is not the fourth
  // character.
  std::string digits;
  for (char c : zip) {
    if (c >= '0' && c <= '9')
      digits += c;
  }
  const bool plain = zip.size() == 7 && digits.size() == 7;
  const bool hyphenated = zip.size() == 8 && digits.size() == 7 && zip[3] == '-';
  if (!plain && !hyphenated)
    return {};
  // Built once, on the first call, and reused for every store.
  static const std::string mark = DecodeUtf8("〒");
  return mark + digits.substr(0, 3) + "-" + digits.substr(3);
}

int PrefectureOf(std::string_view addressUtf8) {
  // Names are tried in index order and the first one the address opens with wins, so the result is
  // an index into kPrefectureNamesUtf8.
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (addressUtf8.starts_with(kPrefectureNamesUtf8[static_cast<std::size_t>(i)]))
      return i;
  }
  return -1;
}

std::string TrimmedUtf8(std::string_view text) {
  // Only ASCII spaces and tabs are removed; newlines and other spaces stay.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return std::string(text);
}

} // namespace

const std::array<std::string, kFamilyMartPointsCellCount>& FamilyMartPointsCells() {
  // The list is built once, on the first call, and every caller shares it. The 19 fixed cells and
  // the 32 children of "xn7" must add up to kFamilyMartPointsCellCount, because list[n++] writes
  // without a bounds check.
  static const std::array<std::string, kFamilyMartPointsCellCount> cells = [] {
    std::array<std::string, kFamilyMartPointsCellCount> list;
    std::size_t n = 0;
    for (const char* cell : {"w", "z", "xp", "xjb", "xn0", "xn1", "xn2", "xn3", "xn4", "xn5", "xn6", "xn9",
                             "xnd", "xne", "xnf", "xng", "xnk", "xns", "xnu"})
      list[n++] = cell;
    // Honshu's middle, dense with stores, is asked cell by cell one level down.
    for (char c : std::string_view("0123456789bcdefghjkmnpqrstuvwxyz"))
      list[n++] = std::string("xn7") + c;
    return list;
  }();
  return cells;
}

std::string FamilyMartPointsUrl(const std::string& host, const std::string& cell) {
  return "https://" + host + kFamilyMartPointsPath + cell;
}

std::string FamilyMartPointsPageUrl(const std::string& host, const std::string& key) {
  return "https://" + host + kFamilyMartPointsPagePath + key;
}

std::optional<int> FamilyMartOpeningDate(std::string_view text) {
  std::string digits;
  // Eight characters are taken as the digits directly. Ten need the same separator at positions 4
  // and 7, so "YYYY-MM/DD" is refused, and the separators are cut out to leave eight.
  if (text.size() == 8) {
    digits = std::string(text);
  } else if (text.size() == 10 && (text[4] == '-' || text[4] == '/') && text[7] == text[4]) {
    digits = std::string(text.substr(0, 4)) + std::string(text.substr(5, 2)) + std::string(text.substr(8, 2));
  } else {
    return std::nullopt;
  }
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9')
      return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Only the ranges 1 to 12 and 1 to 31 are checked, not each month's length; the year is taken as
  // written.
  const int month = value / 100 % 100;
  const int day = value % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  return value;
}

FamilyMartPointsAnswer ParseFamilyMartPoints(std::string_view json, std::string_view pageHost,
                                             const std::tm& japanToday) {
  FamilyMartPointsAnswer answer;
  const std::optional<JsonValue> document = ReadJson(json);
  if (!document)
    return answer;
  const JsonValue* items = document->Member("items");
  if (items == nullptr || items->kind != JsonValue::Kind::Array)
    return answer;
  // Set before any item is read, so an answer whose list is empty, or wholly filtered out, still
  // counts as recognised.
  answer.recognised = true;

  static const std::string brand = "ファミリーマート";
  // tm_year counts from 1900 and tm_mon from 0. Packed as YYYYMMDD, the integers compare in
  // calendar order with FamilyMartOpeningDate's result.
  const int today = (japanToday.tm_year + 1900) * 10000 + (japanToday.tm_mon + 1) * 100 + japanToday.tm_mday;
  for (const JsonValue& item : items->items) {
    const std::string key = TextOf(item.Member("key"));
    if (key.empty())
      continue;
    const JsonValue* extra = item.Member("extra_fields");
    const auto field = [extra](std::string_view name) {
      return extra == nullptr ? std::string() : TextOf(extra->Member(name));
    };
    if (field("PublicFlg") != "1")
      continue;
    const std::optional<int> opens = FamilyMartOpeningDate(field("FutureObjectDate1"));
    if (opens && *opens > today)
      continue;

    FamilyMartPoint store;
    store.key = key;
    const std::string addressUtf8 = TrimmedUtf8(TextOf(item.Member("address")));
    store.prefectureIndex = PrefectureOf(addressUtf8);
    store.address = DecodeUtf8(addressUtf8);
    StoreRecord& record = store.record;
    record.code = DecodeUtf8(key);
    record.name = DecodeUtf8(brand + TrimmedUtf8(TextOf(item.Member("name"))));
    record.postalCode = PostalMark(field("ZipCode"));
    record.address = NormalizeDigits(store.address);
    record.telephone = DecodeUtf8(TrimmedUtf8(field("Tel")));
    record.hours = DecodeUtf8(TrimmedUtf8(field("I1")));
    record.latitude = DecodeUtf8(TextOf(item.Member("latitude")));
    record.longitude = DecodeUtf8(TextOf(item.Member("longitude")));
    record.pageUrl = FamilyMartPointsPageUrl(std::string(pageHost), DecodeUtf8(key));
    answer.stores.push_back(std::move(store));
  }
  return answer;
}

void FamilyMartPointsStores::Add(std::vector<FamilyMartPoint> stores) {
  for (FamilyMartPoint& store : stores) {
    // The key is marked seen before the prefecture check, so a store with no prefecture still
    // blocks any later store with the same key.
    if (!seen_.insert(store.key).second)
      continue;
    if (store.prefectureIndex >= 0 && store.prefectureIndex < kPrefectureCount)
      byPrefecture_[static_cast<std::size_t>(store.prefectureIndex)].push_back(std::move(store));
  }
}

const std::vector<FamilyMartPoint>& FamilyMartPointsStores::Of(int prefectureIndex) const {
  // An index out of range gets this shared empty list rather than an error.
  static const std::vector<FamilyMartPoint> none;
  if (prefectureIndex < 0 || prefectureIndex >= kPrefectureCount)
    return none;
  return byPrefecture_[static_cast<std::size_t>(prefectureIndex)];
}

} // namespace varunda
