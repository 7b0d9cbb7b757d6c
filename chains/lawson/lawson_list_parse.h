#pragma once
// The Lawson keyword search: the list request for a prefecture and what one result page
// gives, without any I/O.
#include <string>
#include <string_view>
#include <vector>

#include "common/lines.h"

namespace varunda {

// The prefecture name (CP932) as the search keyword, UTF-8 form-encoded twice (K2) and
// three times (K3); the service unwraps one encoding per level of its nested query.
struct LawsonKeyword {
  std::string twice;
  std::string thrice;
};
LawsonKeyword MakeLawsonKeyword(std::string_view prefectureName);

// The URL of result page `page` (1 for the first) on `host`.
std::string LawsonListUrl(std::string_view host, const LawsonKeyword& keyword, int page);

struct LawsonListPage {
  bool endOfList = false;            // empty response or the service's "error_msg"
  std::vector<std::string> storeIds; // in page order, duplicates kept
};

// Reads one result page: only its first line (UTF-8) counts.
LawsonListPage ParseLawsonListPage(const Lines& lines);

// The store identifiers linked from one CP932 line, exactly as they stand in it.
std::vector<std::string> ExtractLawsonStoreIds(std::string_view sjisLine);

} // namespace varunda
