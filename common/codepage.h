#pragma once
// Code-page conversions between the services' encodings and the program's own CP932.
#include <string>
#include <string_view>

namespace varunda {

// What a conversion makes of input it cannot convert.
enum class Unconvertible {
  // As the services' texts are read. DecodeUtf8: a malformed sequence anywhere empties the
  // whole result, a character without a CP932 form becomes "?". EncodeUtf8: a byte sequence
  // that is no CP932 character becomes "?".
  AsDescribed,
  // For showing: each unconvertible character becomes a mark ("?" in CP932, U+FFFD in
  // UTF-8) and the rest of the text is kept.
  Marked,
};

// Decodes UTF-8 text into CP932 (one to four byte sequences; four-byte characters have no
// CP932 form). Japanese literals of the source pass through here once (keep the result in a
// static where it is hot).
std::string DecodeUtf8(std::string_view utf8, Unconvertible bad = Unconvertible::AsDescribed);

// Encodes CP932 text as UTF-8, for the edges (Qt display, terminal output, the report).
std::string EncodeUtf8(std::string_view sjis, Unconvertible bad = Unconvertible::AsDescribed);

// EUC-JP (Microsoft-compatible table, which round-trips with CP932) to CP932. Read up to
// the first NUL; unconvertible sequences become "?".
std::string EucToAnsi(std::string_view euc);

// Full-width forms of the Japanese locale: printable ASCII to U+FF01-U+FF5E, the space to
// U+3000, half-width katakana to full-width with voiced marks joined.
std::string ToFullWidth(std::string_view sjis);

}  // namespace varunda
