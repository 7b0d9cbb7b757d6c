#pragma once
// The pure half of the postal-code lookup: which town an address asks about, the request
// for it, and what the answer gives.
#include <string>
#include <string_view>

#include "common/lines.h"

namespace varunda {

// The town part of a CP932 address: block numbers in kanji made digits, the address made
// full-width, then everything before its first digit. Empty when the address is 10 bytes or
// shorter, has no digit, or starts with one: such an address is not worth a request.
std::string PostalQueryText(std::string_view address);

// The address as the offline postal table reads it: the conversions above, then
// PostalTableText, and kept whole: a town's name may itself hold digits (Iwate's 第４０地割,
// Hokkaido's 東１線, buildings), so the table's longest-match search, not the first digit,
// decides where the town ends. Empty for a short address or one that starts with a digit.
std::string PostalTableQueryText(std::string_view address);

// A CP932 text in the form the table's keys are written in: block numbers in kanji made
// digits, full-width, then PostalKeyForm. Used for the keys and for the queries alike.
std::string PostalTableText(std::string_view sjis);

// Offset of the first full-width digit of a CP932 text, or npos.
std::size_t FirstFullWidthDigit(std::string_view text);

// The one form in which the table's keys and the queries meet (CP932, full-width): ヶ and が
// read as ケ (霞が関, 霞ヶ関, 霞ケ関), spaces dropped, and a number before 条 or 線 written in
// kanji, so that Hokkaido's 北1条西 (札幌) and １条 (江別) meet the table's 北一条西 and 一条.
std::string PostalKeyForm(std::string_view fullWidthSjis);

// The lookup URL for a query text on `host`.
std::string PostalCodeUrl(std::string_view host, std::string_view queryText);

// "〒" and the content of the first "<ZipCode" element of the answer's first line, or empty.
std::string ParsePostalAnswer(const Lines& lines);

} // namespace varunda
