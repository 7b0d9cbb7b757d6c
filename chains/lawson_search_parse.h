#pragma once
// Lawson's store search as the chain's map site uses it today: the JSON body posted for one
// page of a prefecture, and the reading of one answer. Both are pure functions; the adapter
// does the requests, the pauses, the postal-code lookup and the writing.
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"
#include "common/store_record.h"

namespace varunda {

inline constexpr const char* kLawsonSearchPath = "/v1/search-by-condition";
inline constexpr const char* kLawsonSearchInfoPath = "/lawson/info/";
// Stores asked for per page.
inline constexpr int kLawsonSearchPageSize = 500;

// The search body for the prefecture code ("01".."47"). `cursor` is the previous answer's
// paging cursor as compact JSON, empty for the first page.
std::string LawsonSearchBody(const std::string& prefectureCode, const std::string& cursor);

struct LawsonSearchStore {
  // Every field but the postal code when the answer has none; CP932.
  StoreRecord record;
  // The address as the answer gives it, for the postal-code lookup.
  std::string addressForLookup;
};

struct LawsonSearchPage {
  // The answer holds the search's hits object: the mark of a search answer.
  bool recognised = false;
  int total = 0;                         // the service's "found" count (0 when absent or unreadable)
  int hitCount = 0;                      // hits on this page, stores without a code or name included
  std::vector<LawsonSearchStore> stores; // in answer order
  std::string cursor;                    // compact JSON of the next page's cursor, empty when there is none
};

// Reads one answer. `mapHost` is the map site's host for the page URLs.
LawsonSearchPage ParseLawsonSearch(const Lines& lines, std::string_view mapHost);

// Whether a further page is to be asked after `page`, which answered the cursor `sentCursor`
// (empty for the first page): not without a cursor or hits, nor when the service repeats
// the cursor it was sent.
bool LawsonSearchHasNextPage(const LawsonSearchPage& page, const std::string& sentCursor);

} // namespace varunda
