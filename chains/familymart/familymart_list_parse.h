#pragma once
// Reading the FamilyMart article list page: the store count the service reports for the
// prefecture and the store links to follow. Pure functions of the page's lines (UTF-8 bytes
// as received) and the stop request; the adapter does the fetching.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"

namespace varunda {

// "https://<host>/famima/articleList?...&adr=NN&pgret=7&c2=1" for prefecture index 0-46.
std::string FamilyMartListUrl(const std::string& host, int prefectureIndex);

// True when the page has the count line: the mark of an article list.
bool FamilyMartListRecognised(const Lines& lines);

// The number before "件" on the count line ("1,234件" is 1234), 0 when the page has no count
// line or its count is not a number.
int FamilyMartStoreTotal(const Lines& lines, const StopRequested& stopped);

// The store query of a link line ("account=famima&accmd=0&bid=123"), or nothing when the
// line is not a store link or its target has no query.
std::optional<std::string> FamilyMartStoreQuery(std::string_view rawLine);

// The value of the query's last "bid" piece, or nothing when no piece starts with "bid".
std::optional<std::string> FamilyMartStoreCode(std::string_view storeQuery);

struct FamilyMartStoreLink {
  std::string query; // handed whole to the store page reader
  std::string code;
};

// The stores to fetch, in page order: each store code once (codes compare without ASCII
// case), links without a code skipped, at most `storeTotal` of them.
std::vector<FamilyMartStoreLink> FamilyMartStoreLinks(const Lines& lines, int storeTotal,
                                                      const StopRequested& stopped);

} // namespace varunda
