/*
 * Parses JSON text by recursive descent over a string_view, moving a single cursor. Value looks at
 * the first character and hands off to Object, Array, String, Number or a literal. Object and
 * Array share Sequence for comma-separated items up to the closing bracket. Each nesting adds one
 * to the depth, and any failure ends the whole read with false. Document then demands only
 * whitespace to the end. Items walks the top object instead, reading other members into values
 * that are dropped, and hands each element of the first array of the chosen name to the callback.
 */
#include "common/json_value.h"

namespace varunda {

// A linear scan, so among duplicate names the first in text order wins.
const JsonValue* JsonValue::Member(std::string_view name) const {
  if (kind != Kind::Object)
    return nullptr;
  for (const auto& [key, value] : members) {
    if (key == name)
      return &value;
  }
  return nullptr;
}

namespace {

// A strict reader of one JSON text; nesting is bounded so that a hostile answer cannot exhaust the stack.
class JsonReader {
public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document() {
    JsonValue value;
    if (!Value(value, 0))
      return std::nullopt;
    SkipSpace();
    // Trailing bytes fail the read: "{} x" gives nullopt.
    if (at_ != text_.size())
      return std::nullopt;
    return value;
  }

  // A top-level object whose first `arrayMember` array is streamed to `each`.
  bool Items(std::string_view arrayMember, const std::function<void(JsonValue&&)>& each) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != '{')
      return false;
    bool streamed = false;
    const bool read = Members([&](std::string&& name) {
      // Other members, and later members of the same name, are read at depth 1 like in Document
      // and then dropped.
      if (streamed || name != arrayMember) {
        JsonValue member;
        return Value(member, 1);
      }
      // The first member of the name is the one, as Member() has it: an array or nothing.
      streamed = true;
      // Elements sit at depth 2, the depth they would have inside Document, so both readings
      // accept the same nesting. A first match that is not an array fails the whole read.
      return at_ < text_.size() && text_[at_] == '[' && Elements([&] {
               JsonValue item;
               if (!Value(item, 2))
                 return false;
               each(std::move(item));
               return true;
             });
    });
    SkipSpace();
    // An object without the member fails even when it is well-formed.
    return read && at_ == text_.size() && streamed;
  }

private:
  // The top value is depth 0, so a value nested 33 levels below it fails the read.
  static constexpr int kMaxDepth = 32;

  // The object or array whose opening bracket is at `at_`, to its closing one: `member` reads
  // each member's value (after its name and colon) and `element` each element.
  template <typename ReadMember>
  bool Members(ReadMember member) {
    return Sequence('}', [&] {
      SkipSpace();
      std::string name;
      if (at_ >= text_.size() || text_[at_] != '"' || !String(name))
        return false;
      SkipSpace();
      if (at_ >= text_.size() || text_[at_] != ':')
        return false;
      ++at_;
      SkipSpace();
      return member(std::move(name));
    });
  }
  template <typename ReadElement>
  bool Elements(ReadElement element) {
    return Sequence(']', element);
  }
  // Items separated by commas up to `close`, after the opening bracket at `at_`.
  template <typename ReadItem>
  bool Sequence(char close, ReadItem item) {
    // Steps over the opening bracket that the caller has already checked. "[]" returns true here,
    // while "[1,]" fails, because the item after the comma starts with ']'.
    ++at_;
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
      return true;
    }
    for (;;) {
      if (!item())
        return false;
      SkipSpace();
      if (at_ >= text_.size())
        return false;
      if (text_[at_] == close) {
        ++at_;
        return true;
      }
      if (text_[at_] != ',')
        return false;
      ++at_;
    }
  }

  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool Literal(std::string_view word) {
    // substr stops at the end of the text, so a cut-off "tru" simply does not match.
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
      // The literal is checked against the very text stored, so "fals" or "trux" fails.
      value.text = c == 't' ? "true" : "false";
      return Literal(value.text);
    }
    if (c == 'n') {
      value.kind = JsonValue::Kind::Null;
      return Literal("null");
    }
    return Number(value);
  }

  // Takes the longest run of digits, '.', 'e', 'E', '+' and '-'. Only the first character after an
  // optional minus must be a digit, and the run is kept as written, e.g. "-0.5e3".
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
    // A lone "-" or a bare word such as "x" fails here; text_[digits] is in range because at_ has
    // passed it.
    if (at_ == digits || text_[digits] < '0' || text_[digits] > '9')
      return false;
    value.kind = JsonValue::Kind::Number;
    value.text = std::string(text_.substr(start, at_ - start));
    return true;
  }

  bool Object(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Object;
    return Members([&](std::string&& name) {
      JsonValue member;
      if (!Value(member, depth + 1))
        return false;
      value.members.push_back(JsonMember{std::move(name), std::move(member)});
      return true;
    });
  }

  bool Array(JsonValue& value, int depth) {
    value.kind = JsonValue::Kind::Array;
    return Elements([&] {
      JsonValue item;
      if (!Value(item, depth + 1))
        return false;
      value.items.push_back(std::move(item));
      return true;
    });
  }

  // Callers pass at most 0x10FFFF: a decoded pair reaches 0x10FFFF at most, and a lone surrogate
  // has already become U+FFFD.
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

  // The length of the well-formed UTF-8 sequence that `text` begins with (shortest form, no
  // surrogates, at most U+10FFFF); 0 when it begins with none.
  static std::size_t Utf8Length(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The second byte's range narrows for some leads: E0 needs A0-BF (no overlong form), ED 80-9F
    // (no surrogates), F0 90-BF, and F4 80-8F (at most U+10FFFF).
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0)
        low = 0xA0;
      if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0)
        low = 0x90;
      if (lead == 0xF4)
        high = 0x8F;
    } else {
      return 0;
    }
    // A sequence cut off by the end of the text counts as malformed.
    if (text.size() < length || byte(1) < low || byte(1) > high)
      return 0;
    for (std::size_t i = 2; i < length; ++i)
      if (byte(i) < 0x80 || byte(i) > 0xBF)
        return 0;
    return length;
  }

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

  // A string at the opening quote, its escapes decoded; a lone surrogate escape and each
  // malformed byte become U+FFFD.
  bool String(std::string& out) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"')
        return true;
      // Raw control characters are not allowed inside JSON strings.
      if (static_cast<unsigned char>(c) < 0x20)
        return false;
      if (static_cast<unsigned char>(c) >= 0x80) {
        // The services' answers are UTF-8; a malformed byte becomes U+FFFD on its own, so a
        // name keeps its readable rest instead of being dropped whole later on.
        const std::size_t length = Utf8Length(text_.substr(at_ - 1));
        // Only the lead byte is replaced; each following byte is judged on its own, so E0 80 80
        // yields three U+FFFD.
        if (length == 0) {
          AppendUtf8(out, 0xFFFD);
          continue;
        }
        out.append(text_.substr(at_ - 1, length));
        // The cursor is already past the lead byte, hence length - 1.
        at_ += length - 1;
        continue;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size())
        return false;
      const char e = text_[at_++];
      switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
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
          // No low surrogate follows, so the cursor goes back and the next escape is read on its
          // own; this one becomes U+FFFD.
          at_ = back;
        }
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
        break;
      }
      // Any other escaped character fails the read.
      default:
        return false;
      }
    }
    // Reaching the end without a closing quote fails the read.
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

} // namespace

// A fresh reader per call; it holds only a view of `text`, which outlives the call.
std::optional<JsonValue> ReadJson(std::string_view text) { return JsonReader(text).Document(); }

bool ReadJsonItems(std::string_view text, std::string_view arrayMember, const std::function<void(JsonValue&&)>& each) {
  return JsonReader(text).Items(arrayMember, each);
}

} // namespace varunda
