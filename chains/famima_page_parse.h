#pragma once
// Reading one FamilyMart store page (UTF-8 lines as received) into a record. A pure function
// of the lines and the stop request; the adapter fetches the page, completes the postal code
// and writes the line.
#include <string>

#include "chains/famima_list_parse.h"
#include "common/lines.h"
#include "run/run_state.h"

namespace varunda {

// "https://<host>/famima/detailMap?account=famima&accmd=0&bid=<code>".
std::string FamilyMartPageUrl(const std::string& host, const std::string& storeCode);

struct FamilyMartPage {
  // Fields 2 to 10 as the page gives them; the store code and page URL are the adapter's.
  Record record;
  // The address cell as gathered (before digit normalisation), for the postal-code lookup.
  std::string storeAddress;
};

FamilyMartPage ParseFamilyMartPage(const Lines& lines, const StopRequested& stopped);

// Where each value goes in the eleven-field record.
namespace famima_field {
inline constexpr std::size_t kCode = 0;
inline constexpr std::size_t kName = 1;
inline constexpr std::size_t kPostal = 2;
inline constexpr std::size_t kAddress = 3;
inline constexpr std::size_t kPhone = 4;
inline constexpr std::size_t kServices = 5;
inline constexpr std::size_t kHours = 6;
inline constexpr std::size_t kLatitude = 8;
inline constexpr std::size_t kLongitude = 9;
inline constexpr std::size_t kPageUrl = 10;
} // namespace famima_field

} // namespace varunda
