// The postal-code answer, and the town text cut from addresses for the request.
#include "chains/postal/postal_parse.h"
#include "common/codepage.h"

#include <cstdint>
#include <string>

#include "common/lines.h"
#include "common/sjis.h"
#include "fuzz/parser_fuzz.h"

namespace {

// The query text is the address up to its first full-width digit ("０" to "９"), read
// character by character.
bool HoldsFullWidthDigit(const std::string& sjis) {
  for (std::size_t i = 0; i < sjis.size();) {
    const auto lead = static_cast<unsigned char>(sjis[i]);
    if (varunda::IsLeadByte(lead) && i + 1 < sjis.size()) {
      const auto trail = static_cast<unsigned char>(sjis[i + 1]);
      if (lead == 0x82 && trail >= 0x4F && trail <= 0x58)
        return true;
      i += 2;
      continue;
    }
    ++i;
  }
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using varunda::fuzz::Require;
  static const std::string postalMark = varunda::DecodeUtf8("〒");
  const varunda::Lines lines = varunda::SplitLines(varunda::fuzz::Bytes(data, size));

  const std::string code = varunda::ParsePostalAnswer(lines);
  if (!code.empty()) {
    Require(code.rfind(postalMark, 0) == 0 && code.size() > postalMark.size());
    // The code is cut from the answer's first line.
    Require(code.size() - postalMark.size() < lines.front().size());
    Require(!varunda::fuzz::HasLineBreak(code));
  }

  for (const std::string& line : lines) {
    const std::string query = varunda::PostalQueryText(line);
    Require(query.empty() || line.size() > 10);
    Require(!HoldsFullWidthDigit(query));
  }
  return 0;
}
