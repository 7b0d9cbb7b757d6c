// A Lawson store page (EUC-JP HTML), read into a record as the adapter does.
#include "chains/lawson/lawson_page_parse.h"
#include "common/codepage.h"

#include <cstdint>
#include <functional>
#include <string>

#include "common/lines.h"
#include "common/sjis.h"
#include "fuzz/parser_fuzz.h"

namespace {

void RequireSound(const varunda::LawsonPage& page) {
  varunda::fuzz::RequireSingleLineFields(page.record);
  varunda::fuzz::Require(!varunda::fuzz::HasLineBreak(page.addressForLookup));
  varunda::fuzz::RequirePosition(page.record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string kyoto = varunda::DecodeUtf8("京都府");
  static const std::string tokyo = varunda::DecodeUtf8("東京都");
  const std::string_view input = varunda::fuzz::Bytes(data, size);
  const varunda::Lines lines = varunda::SplitLines(input);
  // The Kyoto search drops Fuchu stores; let the input's last byte choose which search it is.
  const std::string& prefecture = !input.empty() && (input.back() & 1) != 0 ? kyoto : tokyo;

  RequireSound(varunda::ParseLawsonPage(lines, prefecture, varunda::fuzz::NeverStop));

  const std::function<bool()> stop = varunda::fuzz::StopAfter(input);
  RequireSound(varunda::ParseLawsonPage(lines, prefecture, stop));
  return 0;
}
