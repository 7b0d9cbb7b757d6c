#pragma once
// Reading one FamilyMart store page (UTF-8 lines as received) into a record. A pure function
// of the lines and the stop request; the adapter fetches the page, completes the postal code
// and writes the line.
#include <string>

#include "chains/familymart/familymart_list_parse.h"
#include "common/lines.h"
#include "common/store_record.h"

namespace varunda {

// "https://<host>/famima/detailMap?account=famima&accmd=0&bid=<code>".
std::string FamilyMartPageUrl(const std::string& host, const std::string& storeCode);

struct FamilyMartPage {
  // Everything the page gives; the store code and page URL are the adapter's, and the
  // postal code too when the page has none.
  StoreRecord record;
  // The address cell as gathered (before digit normalisation), for the postal-code lookup.
  std::string storeAddress;
};

FamilyMartPage ParseFamilyMartPage(const Lines& lines, const StopRequested& stopped);

} // namespace varunda
