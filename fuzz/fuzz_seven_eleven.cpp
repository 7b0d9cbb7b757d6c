// The 7-Eleven search answer, read line by line as the adapter loads it.
#include "chains/seven_eleven/seven_eleven_parse.h"
#include "common/codepage.h"

#include <cstdint>
#include <functional>
#include <string>

#include "common/lines.h"
#include "common/sjis.h"
#include "fuzz/parser_fuzz.h"

namespace {

constexpr std::string_view kMapHost = "map.example.test";

void RequireSound(const varunda::SevenElevenStores& stores) {
  using varunda::fuzz::Require;
  static const std::string postalMark = varunda::DecodeUtf8("〒");
  static const std::string pagePrefix = "https://" + std::string(kMapHost) + varunda::kSevenElevenInfoPath;
  // Any count up to the integer's range is read; nothing below zero is.
  Require(stores.total >= 0);
  Require(stores.records.size() <= static_cast<std::size_t>(stores.total));
  for (const varunda::StoreRecord& record : stores.records) {
    varunda::fuzz::RequireSingleLineFields(record);
    // The page URL is made from the store code of the same member line.
    Require(record.pageUrl.empty() || record.pageUrl == pagePrefix + record.code);
    Require(record.postalCode.empty() || record.postalCode.rfind(postalMark, 0) == 0);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = varunda::fuzz::Bytes(data, size);
  const varunda::Lines lines = varunda::SplitLines(input);

  const varunda::SevenElevenStores full =
      varunda::ParseSevenEleven(lines, kMapHost, varunda::fuzz::NeverStop);
  RequireSound(full);

  // A cancel ends the reading between lines: the stores read before it are the answer's
  // first stores, whole.
  const std::function<bool()> stop = varunda::fuzz::StopAfter(input);
  const varunda::SevenElevenStores cut = varunda::ParseSevenEleven(lines, kMapHost, stop);
  RequireSound(cut);
  varunda::fuzz::Require(cut.records.size() <= full.records.size());
  for (std::size_t i = 0; i < cut.records.size(); ++i)
    varunda::fuzz::Require(cut.records[i] == full.records[i]);
  return 0;
}
