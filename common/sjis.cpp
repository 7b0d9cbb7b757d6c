/*
 * Byte-level text helpers for CP932 strings that count positions from 1. Find, Cut and RestFrom
 * take and return positions counted from 1, and a 0 from Find means no match. Search and replace
 * step a whole character at a time through CharLength, so a pattern is never matched starting at a
 * trail byte. IntValue and DecimalValue accept only a plain signed number and give 0 for anything
 * else, overflow included.
 */
#include "common/sjis.h"


#include <charconv>
#include <limits>

namespace varunda {

std::string Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20)
    ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20)
    --end;
  return std::string(text.substr(begin, end - begin));
}

namespace detail {

std::size_t CharLength(std::string_view text, std::size_t i) {
  // A lead byte counts as a two-byte character only when a byte follows it; a lead byte at the
  // very end counts as one.
  if (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size())
    return 2;
  return 1;
}

std::size_t FindAtBoundary(std::string_view text, std::string_view pattern, std::size_t start) {
  if (pattern.empty())
    return std::string_view::npos;
  for (std::size_t i = start; i < text.size() && text.size() - i >= pattern.size();
       i += CharLength(text, i)) {
    if (text.compare(i, pattern.size(), pattern) == 0)
      return i;
  }
  return std::string_view::npos;
}

// Character starts can only be found by walking from the beginning; the result is the first one at
// or after offset, and never more than text.size().
std::size_t BoundaryAtOrAfter(std::string_view text, std::size_t offset) {
  std::size_t i = 0;
  while (i < offset && i < text.size())
    i += CharLength(text, i);
  return i;
}

} // namespace detail

std::size_t Find(std::string_view text, std::string_view pattern, std::size_t from) {
  // A from of 0 or 1 both start at byte 0. Example: Find("abcabc", "c", 4) starts at byte 3,
  // matches at byte 5 and returns 6.
  const std::size_t start = detail::BoundaryAtOrAfter(text, from > 0 ? from - 1 : 0);
  const std::size_t at = detail::FindAtBoundary(text, pattern, start);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string Cut(std::string_view text, long long p, long long n) {
  if (p < 1)
    p = 1;
  // Positions are bytes, and substr cuts n down to what remains, so Cut("abcdef", 2, 3) gives
  // "bcd" and Cut("abc", 2, 9) gives "bc".
  if (n <= 0 || static_cast<unsigned long long>(p) > text.size())
    return std::string();
  return std::string(text.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n)));
}

std::string RestFrom(std::string_view text, long long p) {
  return Cut(text, p, std::numeric_limits<long long>::max());
}

namespace {

unsigned char FoldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

// Case is folded only where both sides hold a one-byte character: a trail byte that happens
// to be an ASCII letter belongs to a kanji or kana and must match exactly.
bool MatchesIgnoringAsciiCase(std::string_view text, std::size_t at, std::string_view pattern) {
  if (text.size() - at < pattern.size())
    return false;
  bool textTrail = false;
  bool patternTrail = false;
  for (std::size_t j = 0; j < pattern.size(); ++j) {
    const auto t = static_cast<unsigned char>(text[at + j]);
    const auto p = static_cast<unsigned char>(pattern[j]);
    const bool textSingle = !textTrail && !IsLeadByte(t);
    const bool patternSingle = !patternTrail && !IsLeadByte(p);
    if (textSingle && patternSingle) {
      if (FoldAscii(t) != FoldAscii(p))
        return false;
    } else if (t != p) {
      return false;
    }
    // A byte after a lead byte is a trail byte even if its value could also lead, so each flag is
    // set by a lead and cleared by the byte after it.
    textTrail = !textTrail && IsLeadByte(t);
    patternTrail = !patternTrail && IsLeadByte(p);
  }
  return true;
}

} // namespace

std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement) {
  // An empty pattern would match everywhere without advancing, so the text is returned unchanged.
  if (pattern.empty())
    return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (MatchesIgnoringAsciiCase(text, i, pattern)) {
      out.append(replacement);
      // Scanning resumes after the match, so the replacement is never searched again:
      // ReplaceAll("aXbx", "x", "-") gives "a-b-".
      i += pattern.size();
      continue;
    }
    const std::size_t n = detail::CharLength(text, i);
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

bool BeginsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

long long IntValue(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size())
    return 0;
  // Accumulated on the negative side so that the smallest value fits too.
  constexpr long long kMin = std::numeric_limits<long long>::min();
  long long value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return 0;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10)
      return 0;
    value = value * 10 - digit;
  }
  if (negative)
    return value;
  // The positive side holds one value fewer: "9223372036854775808" reaches kMin and gives 0, while
  // the same digits after '-' give kMin.
  if (value == kMin)
    return 0;
  return -value;
}

double DecimalValue(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      // Only digits with at most one point get through, so "1e3" and "1,000" both give 0.
      return 0;
    }
  }
  if (digits == 0)
    return 0;
  // from_chars reads a leading '-' but not '+'.
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const char* end = number.data() + number.size();
  const auto [stop, error] = std::from_chars(number.data(), end, value);
  if (error != std::errc() || stop != end)
    return 0;
  return value;
}

} // namespace varunda
