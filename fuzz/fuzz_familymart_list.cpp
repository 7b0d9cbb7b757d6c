// The FamilyMart article list: the store count and the store links to follow.
#include "chains/familymart/familymart_list_parse.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/lines.h"
#include "fuzz/parser_fuzz.h"

namespace {

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Checks a link list against the store count: never more links than stores, and every code
// non-empty, on one line and unlike every earlier code.
void RequireSound(const std::vector<varunda::FamilyMartStoreLink>& links, int storeTotal) {
  using varunda::fuzz::Require;
  // A negative count is taken as 0, so it allows no links; the cast keeps the comparison unsigned
  // on both sides.
  Require(links.size() <= static_cast<std::size_t>(std::max(storeTotal, 0)));
  for (std::size_t i = 0; i < links.size(); ++i) {
    const varunda::FamilyMartStoreLink& link = links[i];
    Require(!link.code.empty());
    Require(!varunda::fuzz::HasLineBreak(link.query) && !varunda::fuzz::HasLineBreak(link.code));
    // Each store is fetched once: codes differ, also without ASCII case.
    for (std::size_t j = 0; j < i; ++j) {
      Require(links[j].code != link.code);
      // Case is folded only when both codes are pure ASCII: CP932 trail bytes can be ASCII
      // letters, and lowering them would change a two-byte character.
      if (IsAscii(link.code) && IsAscii(links[j].code))
        Require(LowerAscii(links[j].code) != LowerAscii(link.code));
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = varunda::fuzz::Bytes(data, size);
  const varunda::Lines lines = varunda::SplitLines(input);

  // The uncancelled parse is the reference that the cancelled one below is measured against.
  const int total = varunda::FamilyMartStoreTotal(lines, varunda::fuzz::NeverStop);
  const std::vector<varunda::FamilyMartStoreLink> links =
      varunda::FamilyMartStoreLinks(lines, total, varunda::fuzz::NeverStop);
  RequireSound(links, total);

  // A cancel gives no count or the same count, and the links found before it, in order.
  const std::function<bool()> stop = varunda::fuzz::StopAfter(input);
  const int cutTotal = varunda::FamilyMartStoreTotal(lines, stop);
  varunda::fuzz::Require(cutTotal == 0 || cutTotal == total);
  // The full count is passed here rather than cutTotal, so the cancel is the only difference
  // between the two parses.
  const std::vector<varunda::FamilyMartStoreLink> cut = varunda::FamilyMartStoreLinks(lines, total, stop);
  RequireSound(cut, total);
  // The cancelled list may be shorter but must be a prefix of the full list.
  varunda::fuzz::Require(cut.size() <= links.size());
  for (std::size_t i = 0; i < cut.size(); ++i)
    varunda::fuzz::Require(cut[i].query == links[i].query && cut[i].code == links[i].code);
  return 0;
}
