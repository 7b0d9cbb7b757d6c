// A FamilyMart store page (UTF-8 HTML), read into a record as the adapter does.
#include "chains/familymart/familymart_page_parse.h"
#include "common/codepage.h"

#include <cstdint>
#include <functional>
#include <string>

#include "common/lines.h"
#include "common/sjis.h"
#include "fuzz/parser_fuzz.h"

namespace {

void RequireSound(const varunda::FamilyMartPage& page) {
  using varunda::fuzz::Require;
  static const std::string postalMark = varunda::DecodeUtf8("〒");
  varunda::fuzz::RequireSingleLineFields(page.record);
  Require(!varunda::fuzz::HasLineBreak(page.storeAddress));
  // The postal entry is taken only as seven characters, written "〒nnn-nnnn".
  const std::string& postal = page.record.postalCode;
  Require(postal.empty() || (postal.size() == postalMark.size() + 8 && postal.rfind(postalMark, 0) == 0 &&
                             postal[postalMark.size() + 3] == '-'));
  varunda::fuzz::RequirePosition(page.record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = varunda::fuzz::Bytes(data, size);
  const varunda::Lines lines = varunda::SplitLines(input);

  RequireSound(varunda::ParseFamilyMartPage(lines, varunda::fuzz::NeverStop));

  const std::function<bool()> stop = varunda::fuzz::StopAfter(input);
  RequireSound(varunda::ParseFamilyMartPage(lines, stop));
  return 0;
}
