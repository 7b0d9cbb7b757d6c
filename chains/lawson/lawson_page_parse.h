#pragma once
// Reading a Lawson store page (EUC-JP HTML) into a record, line by line, without any I/O.
#include <functional>
#include <string>
#include <string_view>

#include "common/lines.h"
#include "common/store_record.h"

namespace varunda {

struct LawsonPage {
  // Name, address, telephone, products and services, hours and world-datum position; the
  // store code, postal code and page URL are the adapter's.
  StoreRecord record;
  // The address lines joined as the page gives them, for the postal-code lookup; empty when
  // no address was stored.
  std::string addressForLookup;
  // Left out by rule: 京都府's keyword search also finds 東京都府中市. No record is written.
  bool excluded = false;
};

// The page URL of a store identifier on `host`.
std::string LawsonPageUrl(std::string_view host, std::string_view storeId);

// Parses the page's raw lines. `prefectureName` (CP932) is the prefecture searched for;
// `stopRequested` is polled between lines and before every section line. A page whose name
// is empty in the result must not be written.
LawsonPage ParseLawsonPage(const Lines& lines, const std::string& prefectureName,
                           const StopRequested& stopRequested);

} // namespace varunda
