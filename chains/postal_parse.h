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

// The lookup URL for a query text on `host`.
std::string PostalCodeUrl(std::string_view host, std::string_view queryText);

// "〒" and the content of the first "<ZipCode" element of the answer's first line, or empty.
std::string ParsePostalAnswer(const Lines& lines);

} // namespace varunda
