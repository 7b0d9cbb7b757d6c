// UTF-8 pages (FamilyMart, the Lawson list) to CP932.
#include "common/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string sjis = varunda::DecodeUtf8(input);
  // Every character gives at most two CP932 bytes, and no UTF-8 character is shorter than
  // the CP932 form it turns into, except the one-byte half-width katakana (three in UTF-8).
  if (sjis.size() > input.size())
    std::abort();
  return 0;
}
