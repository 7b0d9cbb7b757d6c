#include "regex/delimited_scan.h"

#include <algorithm>

namespace varunda {
namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Position of `needle` in `text` at or after `from`, ASCII case ignored; npos when absent.
std::size_t FindNoCase(std::u16string_view text, std::u16string_view needle, std::size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::u16string_view::npos;
  if (from > text.size() || text.size() - from < needle.size()) return std::u16string_view::npos;
  const auto equal = [](char16_t a, char16_t b) { return FoldAscii(a) == FoldAscii(b); };
  const auto begin = text.begin() + static_cast<std::ptrdiff_t>(from);
  // The markers are a few units long, so the plain search stays linear in the text.
  const auto found = std::search(begin, text.end(), needle.begin(), needle.end(), equal);
  return found == text.end() ? std::u16string_view::npos : static_cast<std::size_t>(found - text.begin());
}

}  // namespace

std::optional<Pattern::Match> SearchDelimited(std::u16string_view text, std::u16string_view open,
                                              std::u16string_view close, std::size_t from) {
  const std::size_t start = FindNoCase(text, open, from);
  if (start == std::u16string_view::npos) return std::nullopt;
  const std::size_t end = FindNoCase(text, close, start + open.size());
  if (end == std::u16string_view::npos) return std::nullopt;
  return Pattern::Match{start, end + close.size()};
}

}  // namespace varunda
