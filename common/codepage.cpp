#include "common/codepage.h"

#include "common/iconv_converter.h"
#include "common/sjis.h"

#include <array>

namespace varunda {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut
// off at the end. Four-byte sequences are well formed; they only lack a CP932 form.
bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0)
        secondLow = 0xA0;
      if (lead == 0xED)
        secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0)
        secondLow = 0x90;
      if (lead == 0xF4)
        secondHigh = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length)
      return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < secondLow || second > secondHigh)
      return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!IsContinuation(static_cast<unsigned char>(text[i + k])))
        return false;
    }
    i += length;
  }
  return true;
}

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-8 literal (three-byte characters only) to code points.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i + 2 < utf8.size(); i += 3) {
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
    const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
    out += static_cast<char32_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
  }
  return out;
}

std::string SjisOf(char32_t c) {
  std::string utf8;
  AppendUtf8(utf8, c);
  std::string sjis = DecodeUtf8(utf8);
  return sjis == "?" ? std::string() : sjis;
}

// The CP932 full-width form of each one-byte character that has one (empty where there is
// none), and of the half-width kana that join with a following voiced or semi-voiced mark.
struct WidthTables {
  std::array<std::string, 256> single;
  std::array<std::string, 256> voiced;
  std::array<std::string, 256> semiVoiced;
};

constexpr unsigned char kVoicedMark = 0xDE;     // ﾞ
constexpr unsigned char kSemiVoicedMark = 0xDF; // ﾟ

const WidthTables& Tables() {
  static const WidthTables tables = [] {
    WidthTables t;
    t.single[0x20] = SjisOf(U'\u3000');
    for (unsigned c = 0x21; c <= 0x7E; ++c)
      t.single[c] = SjisOf(U'\uFF01' + (c - 0x21));
    // Full-width forms of the half-width katakana 0xA1 to 0xDF, in byte order.
    const std::u32string kana =
        CodePoints("。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                   "ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜");
    for (unsigned c = 0xA1; c <= 0xDF; ++c)
      t.single[c] = SjisOf(kana[c - 0xA1]);
    // ｶ to ﾄ and ﾊ to ﾎ take the voiced mark (the voiced kana is the next code point);
    // ﾊ to ﾎ also the semi-voiced one (the one after); ｳ with the voiced mark is ヴ.
    for (unsigned c = 0xB6; c <= 0xC4; ++c)
      t.voiced[c] = SjisOf(kana[c - 0xA1] + 1);
    for (unsigned c = 0xCA; c <= 0xCE; ++c) {
      t.voiced[c] = SjisOf(kana[c - 0xA1] + 1);
      t.semiVoiced[c] = SjisOf(kana[c - 0xA1] + 2);
    }
    t.voiced[0xB3] = SjisOf(U'\u30F4');
    return t;
  }();
  return tables;
}

} // namespace

std::string DecodeUtf8(std::string_view utf8, Unconvertible bad) {
  if (bad == Unconvertible::AsDescribed && !IsWellFormedUtf8(utf8))
    return std::string();
  thread_local IconvConverter converter("CP932", "UTF-8");
  return converter.Convert(utf8, "?", SkipUtf8Char).value_or(std::string());
}

std::string EncodeUtf8(std::string_view sjis, Unconvertible bad) {
  thread_local IconvConverter converter("UTF-8", "CP932");
  return converter.Convert(sjis, bad == Unconvertible::Marked ? "\xEF\xBF\xBD" : "?", SkipSjisChar)
      .value_or(std::string());
}

std::string EucToAnsi(std::string_view euc) {
  // EUC-JP-MS is the Microsoft form of EUC-JP: its NEC and IBM extensions and its
  // mappings of ～ and － round-trip with CP932, as the store pages' text expects.
  thread_local IconvConverter converter("CP932", "EUC-JP-MS");
  return converter.Convert(UpToNul(euc), "?", SkipEucJpChar).value_or(std::string());
}

std::string ToFullWidth(std::string_view sjis) {
  const WidthTables& tables = Tables();
  const std::string_view text = UpToNul(sjis);
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsLeadByte(c) && i + 1 < text.size()) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (next == kVoicedMark && !tables.voiced[c].empty()) {
      out += tables.voiced[c];
      i += 2;
      continue;
    }
    if (next == kSemiVoicedMark && !tables.semiVoiced[c].empty()) {
      out += tables.semiVoiced[c];
      i += 2;
      continue;
    }
    if (tables.single[c].empty())
      out += static_cast<char>(c);
    else
      out += tables.single[c];
    ++i;
  }
  return out;
}

} // namespace varunda
