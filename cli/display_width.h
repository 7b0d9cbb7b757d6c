#pragma once
// Columns a UTF-8 text takes on a terminal: East Asian wide and full-width characters (kanji,
// kana, full-width forms) take two, everything else one.
#include <string>
#include <string_view>

namespace varunda::cli {

int DisplayWidth(std::string_view utf8);

// `utf8` followed by blanks up to `width` columns; a longer text is left as it is.
std::string PadToWidth(std::string_view utf8, int width);

} // namespace varunda::cli
