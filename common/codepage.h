#pragma once
// Code-page conversions between the services' encodings and the program's own CP932.
#include <string>
#include <string_view>

namespace varunda {

// UTF-8 (one to four byte sequences) to CP932. A malformed sequence anywhere empties the
// result; a character without a CP932 form (four-byte ones included) becomes "?".
std::string DecodeUtf8(std::string_view utf8);

// CP932 to UTF-8.
std::string EncodeUtf8(std::string_view sjis);

// EUC-JP (Microsoft-compatible table, which round-trips with CP932) to CP932. Read up to
// the first NUL; unconvertible sequences become "?".
std::string EucToAnsi(std::string_view euc);

// Full-width forms of the Japanese locale: printable ASCII to U+FF01-U+FF5E, the space to
// U+3000, half-width katakana to full-width with voiced marks joined.
std::string ToFullWidth(std::string_view sjis);

}  // namespace varunda
