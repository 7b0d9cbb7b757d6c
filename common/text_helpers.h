#pragma once
// The helpers the chain adapters share to cut fields out of the services' answers.
// All take CP932 text and return new text; none fails or keeps state.
#include <string>
#include <string_view>
#include <vector>

namespace varunda {

// Every "<...>" tag removed (the tag may span lines); a lone "<" or ">" stays.
std::string StripTags(std::string_view text);

// Appends the non-empty pieces between delimiters to `list` (never clears it).
void SplitToList(std::string_view text, std::string_view delimiter, std::vector<std::string>& list);

// Full-width spaces, hyphens and digits made half-width (the long-vowel mark only after a
// full-width digit).
std::string NormalizeDigits(std::string_view text);

// The "\uXXXX" escapes of a JSON string value decoded to CP932.
std::string DecodeUnicodeEscapes(std::string_view text);

// Form encoding for a URL query: letters, digits and !$'()*-.@_ kept, space to "+",
// everything else "%xx" in lowercase hex.
std::string FormEncode(std::string_view bytes);

}  // namespace varunda
