#pragma once
// Byte-offset (0-based) scanning primitives under the 1-based helpers of sjis.h, for the
// text helpers that walk long lines and must not rescan from the start for every piece.
#include <cstddef>
#include <string_view>

namespace varunda::detail {

// Length of the character starting at offset i: 2 for a lead byte with a byte after it.
std::size_t CharLength(std::string_view text, std::size_t i);

// Offset of the first occurrence of `pattern` starting on a character boundary at or after
// `start` (itself a boundary), or npos; an empty pattern is never found.
std::size_t FindAtBoundary(std::string_view text, std::string_view pattern, std::size_t start);

// The first character boundary at or after `offset`.
std::size_t BoundaryAtOrAfter(std::string_view text, std::size_t offset);

} // namespace varunda::detail
