// A Lawson result page, and the identifier search run on each of its lines.
#include "chains/lawson/lawson_list_parse.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/lines.h"
#include "fuzz/parser_fuzz.h"

namespace {

// The shortest store link the identifiers are cut from: "inf%2F" and "%2F%3Fp_s1" around an
// empty identifier. Links never overlap, so a line holds at most one per this many characters.
constexpr std::size_t kShortestLink = 16;

void RequireIds(const std::vector<std::string>& ids, std::size_t lineBytes) {
  varunda::fuzz::Require(ids.size() * kShortestLink <= lineBytes);
  for (const std::string& id : ids)
    varunda::fuzz::Require(!varunda::fuzz::HasLineBreak(id));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const varunda::Lines lines = varunda::SplitLines(varunda::fuzz::Bytes(data, size));

  const varunda::LawsonListPage page = varunda::ParseLawsonListPage(lines);
  // The last page is an empty answer or an error message: no links to follow.
  varunda::fuzz::Require(!lines.empty() || page.endOfList);
  varunda::fuzz::Require(!page.endOfList || page.storeIds.empty());
  RequireIds(page.storeIds, lines.empty() ? 0 : lines.front().size());

  for (const std::string& line : lines)
    RequireIds(varunda::ExtractLawsonStoreIds(line), line.size());
  return 0;
}
