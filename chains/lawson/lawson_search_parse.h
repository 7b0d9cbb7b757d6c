#pragma once
// Lawson's store search as the chain's map site uses it today: the JSON body posted for one
// page of a prefecture, and the reading of one answer. Both are pure functions; the adapter
// does the requests, the pauses, the postal-code lookup and the writing.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/lines.h"
#include "common/store_record.h"

namespace varunda {

inline constexpr const char* kLawsonSearchPath = "/v1/search-by-condition";
inline constexpr const char* kLawsonSearchInfoPath = "/lawson/info/";
// Stores asked for per page: the most the service gives.
inline constexpr int kLawsonSearchPageSize = 500;

// The search body for the prefecture code ("01".."47"). `cursor` is the previous answer's
// paging cursor as compact JSON, empty for the first page; `pageSize` the stores asked per page.
std::string LawsonSearchBody(const std::string& prefectureCode, const std::string& cursor,
                             int pageSize = kLawsonSearchPageSize);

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

// One prefecture's paging, judged page by page so that a service that repeats itself cannot
// make the run write a store twice or page without end: each store code is kept once, a page
// that brings no new store is not a page of this search, and no more pages are asked than the
// announced count needs plus two (none once every announced store is in hand).
class LawsonSearchPaging {
public:
  explicit LawsonSearchPaging(int pageSize = kLawsonSearchPageSize) : pageSize_(pageSize) {}

  enum class Step {
    Next,         // ask the page after this one
    Done,         // the prefecture's list has ended (or the page bound is reached)
    Unrecognised, // the answer cannot be a page of this search; nothing of it is kept
  };
  // Takes one recognised answer to `sentCursor`: the stores already kept are taken out of
  // `page.stores`, and what follows is returned.
  Step Take(LawsonSearchPage& page, const std::string& sentCursor);

  int announced() const { return announced_; } // the first page's count
  int kept() const { return kept_; }           // stores handed on so far
  // The list ended with fewer stores than the first page announced.
  bool Short() const { return kept_ < announced_; }

private:
  int pageSize_;
  int pages_ = 0;
  int announced_ = 0;
  int kept_ = 0;
  std::unordered_set<std::string> codes_;
};

} // namespace varunda
