/*
 * Reads the FamilyMart points service's JSON cells into store records and keeps them packed by
 * prefecture. ReadFamilyMartPoints walks an answer's "items" array, drops stores without a key,
 * not public or not yet open, and hands each remaining store to a callback. ParseFamilyMartPoints
 * gathers those stores into a vector, while FamilyMartPointsStores::Add packs each one into a
 * single byte string, once per key. Stores added since the last Commit stay pending, and Rollback
 * removes them and their keys. Store unpacks one store, and Release frees a whole prefecture once
 * it has been written.
 */
#include "chains/familymart/familymart_points_parse.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "chains/store_values.h"
#include "common/codepage.h"
#include "common/json_value.h"
#include "common/sjis.h"
#include "common/text_helpers.h"
#include "common/prefectures.h"

namespace varunda {

namespace {

// A member's text: a string as decoded, a number as written; empty otherwise. It lives as
// long as the answer's tree.
std::string_view TextOf(const JsonValue* value) {
  // An absent member reads as empty text, just like an object or array member.
  if (value == nullptr)
    return {};
  if (value->kind == JsonValue::Kind::String || value->kind == JsonValue::Kind::Number)
    return value->text;
  return {};
}

// The index of the first prefecture in table order whose UTF-8 name begins the address, or -1 when
// none does; Add then drops that store.
int PrefectureOf(std::string_view addressUtf8) {
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (addressUtf8.starts_with(kPrefectureNamesUtf8[static_cast<std::size_t>(i)]))
      return i;
  }
  return -1;
}

} // namespace

const std::array<std::string, kFamilyMartPointsCellCount>& FamilyMartPointsCells() {
  static const std::array<std::string, kFamilyMartPointsCellCount> cells = [] {
    std::array<std::string, kFamilyMartPointsCellCount> list;
    std::size_t n = 0;
    // The list is 19 named cells followed by the 32 children of "xn7", 51 in all, written into the
    // array by index.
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

// Accepts "YYYYMMDD", or "YYYY-MM-DD" and "YYYY/MM/DD" with the same separator in both places, and
// returns the digits as one number. The month is checked as 1 to 12 and the day only as 1 to 31,
// not against its month.
std::optional<int> FamilyMartOpeningDate(std::string_view text) {
  std::string digits;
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
  const int month = value / 100 % 100;
  const int day = value % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  return value;
}

bool ReadFamilyMartPoints(std::string_view json, std::string_view pageHost, const std::tm& japanToday,
                          const std::function<void(FamilyMartPoint&&)>& keep) {
  static const std::string brand = DecodeUtf8("ファミリーマート");
  // Today in the same yyyymmdd layout, so a plain comparison of the two numbers orders the dates.
  const int today = (japanToday.tm_year + 1900) * 10000 + (japanToday.tm_mon + 1) * 100 + japanToday.tm_mday;
  // A cell can hold thousands of stores: each item becomes its store as it is read, and its
  // JSON is let go at once.
  const auto each = [&](JsonValue&& item) {
    const std::string key(TrimmedField(TextOf(item.Member("key"))));
    if (key.empty())
      return;
    const JsonValue* extra = item.Member("extra_fields");
    const auto field = [extra](std::string_view name) {
      return extra == nullptr ? std::string_view() : TextOf(extra->Member(name));
    };
    // Only stores whose PublicFlg is exactly "1" after trimming are kept.
    if (TrimmedField(field("PublicFlg")) != "1")
      return;
    // A store is skipped only for a readable opening date after today; an absent or malformed date
    // keeps it.
    const std::optional<int> opens = FamilyMartOpeningDate(TrimmedField(field("FutureObjectDate1")));
    if (opens && *opens > today)
      return;

    FamilyMartPoint store;
    store.key = key;
    const std::string_view addressUtf8 = TrimmedField(TextOf(item.Member("address")));
    store.prefectureIndex = PrefectureOf(addressUtf8);
    store.address = DecodeUtf8(addressUtf8);
    StoreRecord& record = store.record;
    record.code = DecodeUtf8(key);
    record.name = BrandedName(brand, TextOf(item.Member("name")));
    record.postalCode = PostalCodeOfZip(field("ZipCode"));
    record.address = NormalizeDigits(store.address);
    record.telephone = DecodeUtf8(TrimmedField(field("Tel")));
    record.hours = HoursOfText(field("I1"));
    record.latitude = DecodeUtf8(TrimmedField(TextOf(item.Member("latitude"))));
    record.longitude = DecodeUtf8(TrimmedField(TextOf(item.Member("longitude"))));
    record.pageUrl = FamilyMartPointsPageUrl(std::string(pageHost), DecodeUtf8(key));
    keep(std::move(store));
  };
  // The callback may already have run for earlier items when the answer turns out unreadable, so
  // callers must undo what it kept.
  return ReadJsonItems(WithoutByteOrderMark(json), "items", each);
}

FamilyMartPointsAnswer ParseFamilyMartPoints(std::string_view json, std::string_view pageHost,
                                             const std::tm& japanToday) {
  FamilyMartPointsAnswer answer;
  answer.recognised = ReadFamilyMartPoints(json, pageHost, japanToday, [&answer](FamilyMartPoint&& store) {
    answer.stores.push_back(std::move(store));
  });
  // Not one well-formed answer: nothing of it is kept.
  if (!answer.recognised)
    answer.stores.clear();
  return answer;
}

namespace {

// The packed fields' order: the record's own, then the lookup address.
constexpr std::array<std::string StoreRecord::*, 11> kRecordFields{
    &StoreRecord::code,     &StoreRecord::name,     &StoreRecord::postalCode, &StoreRecord::address,
    &StoreRecord::telephone, &StoreRecord::services, &StoreRecord::hours,      &StoreRecord::remarks,
    &StoreRecord::latitude, &StoreRecord::longitude, &StoreRecord::pageUrl,
};

} // namespace

void FamilyMartPointsStores::Add(std::vector<FamilyMartPoint> stores) {
  for (FamilyMartPoint& store : stores)
    Add(std::move(store));
  Commit();
}

// Fixes each prefecture's current size as committed and forgets the pending keys, so a later
// Rollback leaves these stores alone.
void FamilyMartPointsStores::Commit() {
  for (std::size_t p = 0; p < committed_.size(); ++p)
    committed_[p] = byPrefecture_[p].size();
  pendingKeys_.clear();
}

void FamilyMartPointsStores::Rollback() {
  // Cuts each list back to its committed size; the min means a list is never grown.
  for (std::size_t p = 0; p < committed_.size(); ++p)
    byPrefecture_[p].resize(std::min(committed_[p], byPrefecture_[p].size()));
  // Keys of dropped stores leave seen_, so a later cell may add those stores again.
  for (const std::string& key : pendingKeys_)
    seen_.erase(key);
  pendingKeys_.clear();
}

void FamilyMartPointsStores::Add(FamilyMartPoint store) {
  if (store.prefectureIndex < 0 || store.prefectureIndex >= kPrefectureCount)
    return;
  // A key already kept, from this cell or an earlier one, keeps its first store.
  if (!seen_.insert(store.key).second)
    return;
  pendingKeys_.push_back(store.key);
  StoreRecord& record = store.record;
  if (pagePrefix_.empty() && record.pageUrl.ends_with(record.code))
    pagePrefix_ = record.pageUrl.substr(0, record.pageUrl.size() - record.code.size());
  Packed packed;
  if (!pagePrefix_.empty() && record.pageUrl.size() == pagePrefix_.size() + record.code.size() &&
      record.pageUrl.starts_with(pagePrefix_) && record.pageUrl.ends_with(record.code)) {
    packed.pageUrlOfCode = true;
    record.pageUrl.clear();
  }
  // With a postal code no address lookup is needed, so the lookup address is not packed and Store
  // returns it empty.
  if (!record.postalCode.empty())
    store.address.clear();
  std::size_t size = store.address.size();
  for (const auto field : kRecordFields)
    size += (record.*field).size();
  // Ends are 32-bit: a store of 4 GB is no store.
  if (size > UINT32_MAX)
    return;
  packed.bytes.reserve(size);
  // ends[i] is the offset just past field i, and field i starts at ends[i-1] or at 0. For example,
  // code "12" and name "ab" give ends 2 and 4. The lookup address follows as the last slot.
  std::size_t i = 0;
  for (const auto field : kRecordFields) {
    packed.bytes += record.*field;
    packed.ends[i++] = static_cast<std::uint32_t>(packed.bytes.size());
  }
  packed.bytes += store.address;
  packed.ends[i] = static_cast<std::uint32_t>(packed.bytes.size());
  byPrefecture_[static_cast<std::size_t>(store.prefectureIndex)].push_back(std::move(packed));
}

std::size_t FamilyMartPointsStores::Count(int prefectureIndex) const {
  if (prefectureIndex < 0 || prefectureIndex >= kPrefectureCount)
    return 0;
  return byPrefecture_[static_cast<std::size_t>(prefectureIndex)].size();
}

FamilyMartPoint FamilyMartPointsStores::Store(int prefectureIndex, std::size_t n) const {
  FamilyMartPoint store;
  // An out-of-range index, or a bad prefecture whose count is 0, gives an empty store.
  if (n >= Count(prefectureIndex))
    return store;
  const Packed& packed = byPrefecture_[static_cast<std::size_t>(prefectureIndex)][n];
  std::size_t begin = 0;
  std::size_t i = 0;
  for (const auto field : kRecordFields) {
    store.record.*field = packed.bytes.substr(begin, packed.ends[i] - begin);
    begin = packed.ends[i++];
  }
  store.address = packed.bytes.substr(begin, packed.ends[i] - begin);
  if (packed.pageUrlOfCode)
    store.record.pageUrl = pagePrefix_ + store.record.code;
  store.key = store.record.code;
  store.prefectureIndex = prefectureIndex;
  return store;
}

void FamilyMartPointsStores::Release(int prefectureIndex) {
  if (prefectureIndex < 0 || prefectureIndex >= kPrefectureCount)
    return;
  // Swapping with an empty vector frees the list's memory, not only its entries, and committed
  // drops to 0 to match.
  std::vector<Packed>().swap(byPrefecture_[static_cast<std::size_t>(prefectureIndex)]);
  committed_[static_cast<std::size_t>(prefectureIndex)] = 0;
}

} // namespace varunda
