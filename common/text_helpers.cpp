#include "common/text_helpers.h"
#include "common/codepage.h"

#include "common/iconv_converter.h"
#include "common/sjis.h"
#include "common/sjis_scan.h"

#include <algorithm>
#include <utility>

namespace varunda {

std::string StripTags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = detail::FindAtBoundary(text, "<", i);
    if (open == std::string_view::npos)
      break;
    // Neither "<" nor ">" can be a trail byte, so the closing ">" is found bytewise.
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string_view::npos)
      break; // an unclosed "<" stays with everything after it
    out.append(text.substr(i, open - i));
    i = close + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

void SplitToList(std::string_view text, std::string_view delimiter, std::vector<std::string>& list) {
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t d = detail::FindAtBoundary(text, delimiter, p);
    if (d == std::string_view::npos) {
      list.emplace_back(text.substr(p));
      return;
    }
    if (d > p)
      list.emplace_back(text.substr(p, d - p));
    p = d + delimiter.size();
  }
}

std::string NormalizeDigits(std::string_view text) {
  // The services write house numbers and telephone numbers in full-width forms; the
  // long-vowel mark stands for a hyphen only between full-width digits.
  static const std::vector<std::pair<std::string, std::string>> replacements = [] {
    std::vector<std::pair<std::string, std::string>> r;
    r.emplace_back(DecodeUtf8("　"), " ");
    r.emplace_back(DecodeUtf8("－"), "-");
    r.emplace_back(DecodeUtf8("‐"), "-");
    const std::string wide = DecodeUtf8("１２３４５６７８９０");
    const std::string narrow = "1234567890";
    const std::string longVowel = DecodeUtf8("ー");
    for (std::size_t k = 0; k < narrow.size(); ++k)
      r.emplace_back(wide.substr(2 * k, 2) + longVowel, narrow.substr(k, 1) + "-");
    for (std::size_t k = 0; k < narrow.size(); ++k)
      r.emplace_back(wide.substr(2 * k, 2), narrow.substr(k, 1));
    return r;
  }();
  std::string out(text);
  for (const auto& [pattern, replacement] : replacements)
    out = ReplaceAll(out, pattern, replacement);
  return out;
}

namespace {

// Leading hexadecimal digits of `code`; no digit at all gives 0.
char16_t HexValue(std::string_view code) {
  unsigned value = 0;
  for (const char c : code) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    value = value * 16 + digit;
  }
  return static_cast<char16_t>(value);
}

// One UTF-16 code unit as CP932, empty when CP932 has no form for it.
std::string CodeUnitToSjis(char16_t unit) {
  thread_local IconvConverter converter("CP932", HostUtf16());
  const std::string_view bytes(reinterpret_cast<const char*>(&unit), sizeof unit);
  std::string out = converter.Convert(bytes, std::string_view(), SkipUtf16Char).value_or(std::string());
  return out;
}

} // namespace

std::string DecodeUnicodeEscapes(std::string_view text) {
  const std::string marked = ReplaceAll(text, "\\u", ",");
  // Plain text before the first escape is kept as it stands rather than read as digits.
  const bool startsWithEscape = !marked.empty() && marked.front() == ',';
  std::vector<std::string> pieces;
  SplitToList(marked, ",", pieces);
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string& piece = pieces[k];
    if (k == 0 && !startsWithEscape) {
      out += piece;
      continue;
    }
    const std::string_view code = std::string_view(piece).substr(0, 4);
    const std::string_view tail = std::string_view(piece).substr(code.size());
    std::string decoded = Trimmed(CodeUnitToSjis(HexValue(code)));
    decoded.append(tail);
    out += decoded.empty() ? piece : decoded;
  }
  return out;
}

std::string FormEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!$'()*-.@_").find(ch) != std::string_view::npos;
    if (kept) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

} // namespace varunda
