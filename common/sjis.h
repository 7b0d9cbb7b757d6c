#pragma once
// Text in the Windows Japanese code page (CP932). Every text the core handles is a
// std::string of CP932 bytes; positions count bytes and start at 1, as the services'
// markers are described. A character is one byte, or two when the first byte is a lead
// byte (0x81-0x9F, 0xE0-0xFC). Trail bytes include '\', '@', '[', '|' and ASCII letters,
// so every scan here steps over two-byte characters as whole units.
#include <string>
#include <string_view>

namespace varunda {

// True for a CP932 lead byte.
constexpr bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Bytes 0x00-0x20 removed at both ends; the ideographic space (0x81 0x40) stays.
std::string Trimmed(std::string_view text);

// 1-based position of the first occurrence of `pattern` at or after byte `from`, or 0.
// Case-sensitive; a match never starts on a trail byte; an empty pattern is never found.
std::size_t Find(std::string_view text, std::string_view pattern, std::size_t from = 1);
inline bool Contains(std::string_view text, std::string_view pattern) { return Find(text, pattern) != 0; }

// Bytes from position p (1-based, below 1 counts as 1), at most n of them.
std::string Cut(std::string_view text, long long p, long long n);
// The rest of the text from position p.
std::string RestFrom(std::string_view text, long long p);

// Every occurrence of `pattern` replaced, left to right without overlap, ignoring the case
// of ASCII letters (other bytes compare exactly); never matches from a trail byte.
std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view replacement);

// True when the text begins with `prefix` (exact bytes).
bool BeginsWith(std::string_view text, std::string_view prefix);

// The decimal number the text spells (optional sign, then digits, nothing else), else 0.
long long IntValue(std::string_view text);

// The decimal number the text spells with "." as point (optional sign, then digits with at
// most one point among them, nothing else), else 0. The services' coordinates are read with
// it: no exponent, no "inf" or "nan", no digit separators. A number beyond a double's range
// gives 0 too.
double DecimalValue(std::string_view text);

}  // namespace varunda
