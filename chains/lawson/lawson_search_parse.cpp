#include "chains/lawson/lawson_search_parse.h"

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <utility>

#include "chains/store_values.h"
#include "common/codepage.h"
#include "common/json_value.h"
#include "common/sjis.h"
#include "common/text_helpers.h"

namespace varunda {

namespace {

// The answers are read by the one JSON reader of the program; numbers and literals keep their
// source text, so a cursor goes back to the service exactly as it came.
using Json = JsonValue;

void AppendCompact(std::string& out, const Json& value);

void AppendQuoted(std::string& out, std::string_view utf8) {
  out += '"';
  for (const char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendCompact(std::string& out, const Json& value) {
  switch (value.kind) {
  case Json::Kind::Null:
    out += "null";
    break;
  case Json::Kind::Bool:
  case Json::Kind::Number:
    out += value.text;
    break;
  case Json::Kind::String:
    AppendQuoted(out, value.text);
    break;
  case Json::Kind::Array:
    out += '[';
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      if (i > 0)
        out += ',';
      AppendCompact(out, value.items[i]);
    }
    out += ']';
    break;
  case Json::Kind::Object:
    out += '{';
    for (std::size_t i = 0; i < value.members.size(); ++i) {
      if (i > 0)
        out += ',';
      AppendQuoted(out, value.members[i].name);
      out += ':';
      AppendCompact(out, value.members[i].value);
    }
    out += '}';
    break;
  }
}

// A field's text: the service sends strings, but a number is read as written. It lives as
// long as the answer's tree.
std::string_view FieldUtf8(const Json& fields, std::string_view name) {
  const Json* value = fields.Member(name);
  if (value == nullptr)
    return {};
  if (value->kind == Json::Kind::String || value->kind == Json::Kind::Number)
    return value->text;
  return {};
}

struct Texts {
  std::string lawson = DecodeUtf8("ローソン");
  std::string natural = DecodeUtf8("ナチュラルローソン");
  std::string store100 = DecodeUtf8("ローソンストア100");
  std::string allDay = DecodeUtf8("24時間");
  std::string listSeparator = DecodeUtf8("、");
};

const Texts& T() {
  static const Texts texts;
  return texts;
}

// The service's flag columns and the names written for them, in the order of the output.
constexpr std::array<std::pair<std::string_view, const char*>, 7> kServiceFlagsUtf8{{
    {"col_10", "ATM"},
    {"col_11", "酒"},
    {"col_12", "たばこ"},
    {"col_15", "医薬品"},
    {"col_52", "コピー"},
    {"col_53", "駐車場"},
    {"col_57", "イートイン"},
}};

const std::array<std::string, 7>& ServiceNamesSjis() {
  static const std::array<std::string, 7> names = [] {
    std::array<std::string, 7> table;
    for (std::size_t i = 0; i < table.size(); ++i)
      table[i] = DecodeUtf8(kServiceFlagsUtf8[i].second);
    return table;
  }();
  return names;
}

// The brand of the sub-brand column, as the chain's store pages begin a store's name.
const std::string& Brand(std::string_view subBrand) {
  if (subBrand == "2")
    return T().natural;
  if (subBrand == "4")
    return T().store100;
  return T().lawson;
}

std::optional<LawsonSearchStore> ReadStore(const Json& hit, std::string_view mapHost) {
  static const Json kNoFields = [] {
    Json empty;
    empty.kind = Json::Kind::Object;
    return empty;
  }();
  const Json* found = hit.Member("fields");
  const Json& fields = found != nullptr && found->kind == Json::Kind::Object ? *found : kNoFields;

  const std::string code = DecodeUtf8(TrimmedField(FieldUtf8(fields, "kyo_id")));
  const std::string_view branchUtf8 = FieldUtf8(fields, "name");
  // Without a code or a name there is nothing to tell the store by.
  if (code.empty() && TrimmedField(branchUtf8).empty())
    return std::nullopt;

  LawsonSearchStore store;
  StoreRecord& record = store.record;
  record.code = code;
  // The branch name alone is what the search holds.
  record.name = BrandedName(Brand(TrimmedField(FieldUtf8(fields, "col_6"))), branchUtf8);
  record.postalCode = PostalCodeOfZip(FieldUtf8(fields, "zip_code"));
  store.addressForLookup = DecodeUtf8(FieldUtf8(fields, "addr_1"));
  record.address = Trimmed(NormalizeDigits(store.addressForLookup));
  record.telephone = DecodeUtf8(TrimmedField(FieldUtf8(fields, "tel_1")));

  for (std::size_t i = 0; i < kServiceFlagsUtf8.size(); ++i) {
    if (TrimmedField(FieldUtf8(fields, kServiceFlagsUtf8[i].first)) != "1")
      continue;
    if (!record.services.empty())
      record.services += T().listSeparator;
    record.services += ServiceNamesSjis()[i];
  }

  if (TrimmedField(FieldUtf8(fields, "col_7")) == "1")
    record.hours = T().allDay;
  else
    record.hours = HoursOfTimes(FieldUtf8(fields, "col_8"), FieldUtf8(fields, "col_9"));

  record.latitude = DecodeUtf8(TrimmedField(FieldUtf8(fields, "lat_en")));
  record.longitude = DecodeUtf8(TrimmedField(FieldUtf8(fields, "lon_en")));
  if (!code.empty())
    record.pageUrl = "https://" + std::string(mapHost) + kLawsonSearchInfoPath + code;
  return store;
}

int Count(const Json* found) {
  if (found == nullptr || (found->kind != Json::Kind::Number && found->kind != Json::Kind::String))
    return 0;
  if (!AllDigits(found->text) || found->text.size() > 10)
    return 0;
  const long long count = std::stoll(found->text);
  return count <= INT_MAX ? static_cast<int>(count) : 0;
}

} // namespace

std::string LawsonSearchBody(const std::string& prefectureCode, const std::string& cursor, int pageSize) {
  std::string body = R"({"search_conditions":[{"field":"pre_code","value":")";
  body += prefectureCode;
  body += R"(","comparison_operator":"="}],"fields":["kyo_id","name","addr_1","tel_1","zip_code",)"
          R"("lat_en","lon_en","col_6","col_7","col_8","col_9","col_10","col_11","col_12","col_15",)"
          R"("col_52","col_53","col_57"],"paging_mode":"search_after","sort":"+pre_code,+city_code,+kyo_id",)"
          R"("corp_id":"lawson","size":)";
  body += std::to_string(pageSize);
  if (!cursor.empty())
    body += ",\"search_after\":" + cursor;
  body += "}";
  return body;
}

LawsonSearchPage ParseLawsonSearch(const Lines& lines, std::string_view mapHost) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  LawsonSearchPage page;
  const std::optional<Json> answer = ReadJson(WithoutByteOrderMark(text));
  if (!answer)
    return page;
  const Json* result = answer->Member("result");
  const Json* hits = result != nullptr ? result->Member("hits") : nullptr;
  if (hits == nullptr || hits->kind != Json::Kind::Object)
    return page;
  page.recognised = true;
  page.total = Count(hits->Member("found"));

  if (const Json* cursor = hits->Member("search_after");
      cursor != nullptr && cursor->kind != Json::Kind::Null &&
      !(cursor->kind == Json::Kind::Array && cursor->items.empty()))
    AppendCompact(page.cursor, *cursor);

  const Json* hitList = hits->Member("hit");
  if (hitList == nullptr || hitList->kind != Json::Kind::Array)
    return page;
  page.hitCount = static_cast<int>(hitList->items.size());
  for (const Json& hit : hitList->items)
    if (std::optional<LawsonSearchStore> store = ReadStore(hit, mapHost))
      page.stores.push_back(std::move(*store));
  return page;
}

bool LawsonSearchHasNextPage(const LawsonSearchPage& page, const std::string& sentCursor) {
  return page.recognised && page.hitCount > 0 && !page.cursor.empty() && page.cursor != sentCursor;
}

LawsonSearchPaging::Step LawsonSearchPaging::Take(LawsonSearchPage& page, const std::string& sentCursor) {
  const bool first = pages_ == 0;
  ++pages_;
  if (first) {
    announced_ = page.total;
    // Stores announced and none listed: not an answer the list can be read from.
    if (announced_ > 0 && page.hitCount == 0) {
      page.stores.clear();
      return Step::Unrecognised;
    }
  }
  std::vector<LawsonSearchStore> fresh;
  fresh.reserve(page.stores.size());
  for (LawsonSearchStore& store : page.stores) {
    // A store without a code cannot be told apart; it is kept as it comes.
    if (!store.record.code.empty() && !codes_.insert(store.record.code).second)
      continue;
    fresh.push_back(std::move(store));
  }
  // Hits, and not one store that was not on an earlier page: a page replayed, or a cursor
  // that leads back.
  if (page.hitCount > 0 && fresh.empty() && !first) {
    page.stores.clear();
    return Step::Unrecognised;
  }
  page.stores = std::move(fresh);
  kept_ += static_cast<int>(page.stores.size());

  // Every store announced is in hand: the empty page that would confirm the end is not asked.
  if (announced_ > 0 && kept_ >= announced_)
    return Step::Done;
  const int size = pageSize_ > 0 ? pageSize_ : 1;
  const int bound = announced_ / size + 2;
  if (pages_ >= bound || !LawsonSearchHasNextPage(page, sentCursor))
    return Step::Done;
  return Step::Next;
}

} // namespace varunda
