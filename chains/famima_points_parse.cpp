/*
 * Reads one cell's JSON answer from the points service with its own strict reader and turns the
 * items into store records. JsonReader walks the text once and builds a JsonValue tree whose
 * objects keep their members in text order. ParseFamilyMartPoints then picks each item's fields
 * through Member and TextOf, drops items that have no key, are not public or are not yet open, and
 * fills a FamilyMartPoint. FamilyMartPointsStores::Add keeps each key once, filed under its
 * prefecture, and Of returns one prefecture's list.
 */
#include "chains/famima_points_parse.h"

#include <utility>

#include "common/codepage.h"
#include "common/sjis.h"
#include "common/text_helpers.h"
#include "run/prefectures.h"

namespace varunda {

namespace {

// A JSON value as far as the points answer needs it: numbers keep their text.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  std::string text;  // String: the decoded UTF-8; Number: the literal; Bool: "true"/"false"
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // A linear search that returns the first member with the name, so a repeated name yields its
  // first value. Any value that is not an object gives nullptr, and TextOf turns that into empty
  // text.
  const JsonValue* Member(std::string_view name) const {
    if (kind != Kind::Object)
      return nullptr;
    for (const auto& [key, value] : members) {
      if (key == name)
        return &value;
    }
    return nullptr;
  }
};

// A strict reader of one JSON text; nesting deeper than a store list needs is refused.
class JsonReader {
public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The value must fill the whole text apart from whitespace around it; anything left after it
  // refuses the document.
  std::optional<JsonValue> Document() {
    JsonValue value;
    if (!Value(value, 0))
      return std::nullopt;
    SkipSpace();
    if (at_ != text_.size())
      return std::nullopt;
    return value;
  }

private:
  // Depth is 0 at the top and grows by one per nested array or object. Value refuses only depths
  // above 32, so 33 levels are accepted.
  static constexpr int kMaxDepth = 32;

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // Matches the word at the current position only. The following character is left to the caller,
  // so "truex" passes here and then fails at the next comma, brace or end check.
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word)
      return false;
    at_ += word.size();
    return true;
  }

  bool Value(JsonValue& value, int depth) {
    if (depth > kMaxDepth)
      return false;
    SkipSpace();
    if (at_ >= text_.size())
      return false;
    // The first character after whitespace picks the kind. Anything not matched here is tried as a
    // number, which fails unless a digit follows an optional minus.
    const char c = text_[at_];
    if (c == '{')
      return Object(value, depth);
    if (c == '[')
      return Array(value, depth);
    if (c == '"') {
      value.kind = JsonValue::Kind::String;
      return String(value.text);
    }
    if (c == 't' || c == 'f') {
      value.kind = JsonValue::Kind::Bool;
      // Literal then checks that the input spells the word just chosen, so "fals" or "tree" fails.
      value.text = c == 't' ? "true" : "false";
      return Literal(value.text);
    }
    if (c == 'n') {
      value.kind = JsonValue::Kind::Null;
      return Literal("null");
    }
    return Number(value);
  }

  // After an optional minus and a required first digit, any run of digits, '.', 'e', 'E', '+' and
  // '-' is taken. The literal is kept as text and not converted, so "-12.50" keeps its exact
  // spelling.
  bool Number(JsonValue& value) {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-')
      ++at_;
    const std::size_t digits = at_;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if ((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')
        ++at_;
      else
        break;
    }
    // at_ == digits also covers a lone minus at the end of the text, so text_[digits] is read only
    // when at least one character was consumed.
    if (at_ == digits || text_[digits] < '0' || text_[digits] > '9')
      return false;
    value.kind = JsonValue::Kind::Number;
    value.text = std::string(text_.substr(start, at_ - start));
    return true;
  }

  // Entered at the opening brace. Each member needs a quoted name, a colon and a value, then a
  // comma or the closing brace. A comma just before '}' fails, because the loop then needs a name.
  bool Object(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Object;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      SkipSpace();
      std::string name;
      if (at_ >= text_.size() || text_[at_] != '"' || !String(name))
        return false;
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != ':')
        return false;
      ++at_;
      JsonValue member;
      if (!Value(member, depth + 1))
        return false;
      // Members are appended in text order and duplicates are kept; Member relies on this to
      // return the first.
      value.members.emplace_back(std::move(name), std::move(member));
      SkipSpace();
      if (at_ >= text_.size())
        return false;
      if (text_[at_] == '}') {
        ++at_;
        return true;
      }
      if (text_[at_] != ',')
        return false;
      ++at_;
    }
  }

  // Follows Object without names. A comma just before ']' fails, because Value then meets ']' and
  // refuses it as a number.
  bool Array(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Array;
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      JsonValue item;
      if (!Value(item, depth + 1))
        return false;
      value.items.push_back(std::move(item));
      SkipSpace();
      if (at_ >= text_.size())
        return false;
      if (text_[at_] == ']') {
        ++at_;
        return true;
      }
      if (text_[at_] != ',')
        return false;
      ++at_;
    }
  }

  // Encodes one code point in one to four bytes by range. For example, 0xE9 takes the two-byte
  // branch and becomes 0xC3 0xA9.
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Reads exactly four hex digits, in either case, into unit. at_ moves even on failure, so String
  // restores it itself when a trial second escape fails.
  bool Hex4(unsigned& unit) {
    if (at_ + 4 > text_.size())
      return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unit <<= 4;
      if (c >= '0' && c <= '9')
        unit |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        unit |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        unit |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // A string at the opening quote, its escapes decoded; a lone surrogate becomes U+FFFD.
  bool String(std::string& out) {
    // Skips the opening quote. Bytes other than control characters and escapes are copied
    // unchanged, so UTF-8 in the input passes through unchecked.
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"')
        return true;
      if (static_cast<unsigned char>(c) < 0x20)
        return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size())
        return false;
      const char e = text_[at_++];
      switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned unit = 0;
        if (!Hex4(unit))
          return false;
        if (unit >= 0xD800 && unit < 0xDC00 && text_.substr(at_, 2) == "\\u") {
          const std::size_t back = at_;
          at_ += 2;
          unsigned low = 0;
          if (Hex4(low) && low >= 0xDC00 && low < 0xE000) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            break;
          }
          at_ = back;
        }
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        break;
      }
      default:
        return false;
      }
    }
    // Reaching the end of the text before the closing quote is an error.
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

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
  // Both "1234567" and "123-4567" give "〒123-4567". Seven digits of any other shape, such as
  // "12-34567", give empty text.
  std::string digits;
  for (char c : zip) {
    if (c >= '0' && c <= '9')
      digits += c;
  }
  const bool plain = zip.size() == 7 && digits.size() == 7;
  const bool hyphenated = zip.size() == 8 && digits.size() == 7 && zip[3] == '-';
  if (!plain && !hyphenated)
    return {};
  static const std::string mark = Sjis("〒");
  return mark + digits.substr(0, 3) + "-" + digits.substr(3);
}

int PrefectureOf(std::string_view addressUtf8) {
  // The first prefecture name the address opens with wins, and its index is returned; with no
  // match the store gets -1.
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (addressUtf8.starts_with(kPrefectureNamesUtf8[static_cast<std::size_t>(i)]))
      return i;
  }
  return -1;
}

std::string TrimmedUtf8(std::string_view text) {
  // Trims ASCII spaces and tabs only; other spaces stay.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return std::string(text);
}

} // namespace

const std::array<std::string, kFamilyMartPointsCellCount>& FamilyMartPointsCells() {
  // Built once, on the first call. The 19 fixed cells plus the 32 children of "xn7" must equal
  // kFamilyMartPointsCellCount, because list[n++] is not bounds-checked.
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
  // Checks only that the month is 1 to 12 and the day is 1 to 31; month lengths are not checked.
  if (month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  return value;
}

FamilyMartPointsAnswer ParseFamilyMartPoints(std::string_view json, std::string_view pageHost,
                                             const std::tm& japanToday) {
  FamilyMartPointsAnswer answer;
  // A fresh reader for each answer. Any syntax error, trailing text or excess depth gives nullopt,
  // and the answer stays unrecognised.
  const std::optional<JsonValue> document = JsonReader(json).Document();
  if (!document)
    return answer;
  const JsonValue* items = document->Member("items");
  if (items == nullptr || items->kind != JsonValue::Kind::Array)
    return answer;
  answer.recognised = true;

  static const std::string brand = "ファミリーマート";
  // Shifts tm_year from 1900 and tm_mon from 0 so that the integer compares in calendar order with
  // the YYYYMMDD opening date.
  const int today = (japanToday.tm_year + 1900) * 10000 + (japanToday.tm_mon + 1) * 100 + japanToday.tm_mday;
  for (const JsonValue& item : items->items) {
    const std::string key = TextOf(item.Member("key"));
    // An item that is not an object has no members, so it has no key and is skipped here.
    if (key.empty())
      continue;
    const JsonValue* extra = item.Member("extra_fields");
    // Without extra_fields every field is empty, so such an item fails the PublicFlg test.
    const auto field = [extra](std::string_view name) {
      return extra == nullptr ? std::string() : TextOf(extra->Member(name));
    };
    // Both the string "1" and the number 1 give the text "1"; anything else, including true, drops
    // the store.
    if (field("PublicFlg") != "1")
      continue;
    const std::optional<int> opens = FamilyMartOpeningDate(field("FutureObjectDate1"));
    // A store opening today is kept, and so is one whose date is missing or unreadable.
    if (opens && *opens > today)
      continue;

    FamilyMartPoint store;
    store.key = key;
    const std::string addressUtf8 = TrimmedUtf8(TextOf(item.Member("address")));
    store.prefectureIndex = PrefectureOf(addressUtf8);
    store.address = DecodeUtf8(addressUtf8);
    StoreRecord& record = store.record;
    record.code = DecodeUtf8(key);
    // The name is trimmed before the brand is put in front, so an empty name leaves only the
    // brand.
    record.name = DecodeUtf8(brand + TrimmedUtf8(TextOf(item.Member("name"))));
    record.postalCode = PostalMark(field("ZipCode"));
    // The record gets the normalised address, while store.address stays as given for the postal
    // lookup.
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
    // shuts out later stores with the same key.
    if (!seen_.insert(store.key).second)
      continue;
    if (store.prefectureIndex >= 0 && store.prefectureIndex < kPrefectureCount)
      byPrefecture_[static_cast<std::size_t>(store.prefectureIndex)].push_back(std::move(store));
  }
}

const std::vector<FamilyMartPoint>& FamilyMartPointsStores::Of(int prefectureIndex) const {
  // Any index outside the prefecture range gets this shared empty list.
  static const std::vector<FamilyMartPoint> none;
  if (prefectureIndex < 0 || prefectureIndex >= kPrefectureCount)
    return none;
  return byPrefecture_[static_cast<std::size_t>(prefectureIndex)];
}

} // namespace varunda
