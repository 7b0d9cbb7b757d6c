#pragma once
// The value rules both of today's services are read by (the Lawson search and the FamilyMart
// points), so that a store's line reads the same whichever service it came from, and the same
// as the store-locator pages would write it. The inputs are UTF-8 fields of the JSON answers;
// the results are CP932, ready for the record.
#include <string>
#include <string_view>

namespace varunda {

// Whether the text is one or more ASCII digits (the services' counts, zips and clock times).
bool AllDigits(std::string_view text);

// The answer without the UTF-8 byte-order mark some servers put before it.
std::string_view WithoutByteOrderMark(std::string_view text);

// The text without the bytes 0x00 to 0x20 at either end, as the program trims everywhere.
std::string_view TrimmedField(std::string_view utf8);

// "〒NNN-NNNN" of a zip written "NNNNNNN" or "NNN-NNNN", with or without a leading "〒",
// spaces around it allowed; empty for anything else (the store's address is then looked up).
std::string PostalCodeOfZip(std::string_view zipUtf8);

// The store's name as the chain's pages begin it: the brand, then the branch name, unless
// the branch name already begins with the brand. `brandSjis` is CP932.
std::string BrandedName(const std::string& brandSjis, std::string_view branchUtf8);

// A clock time as the store pages write it, "H:MM" without a leading zero ("6:00", "24:00"),
// from "HHMM", "H:MM", "HH:MM" or "HH:MM:SS"; any other text as given.
std::string PageClockTime(std::string_view text);

// Business hours from an opening and a closing time: "6:00～24:00" (CP932); empty when
// either is missing.
std::string HoursOfTimes(std::string_view opensUtf8, std::string_view closesUtf8);

// Business hours given as one text ("06:00～24:00", "24時間"): each side of the "～" that is
// a clock time written as the pages write it, anything else kept (CP932).
std::string HoursOfText(std::string_view hoursUtf8);

} // namespace varunda
