// The "\u" escapes of the 7-Eleven search answers, and the other helpers run on them.
#include "common/text_helpers.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string decoded = varunda::DecodeUnicodeEscapes(input);
  const std::string normalized = varunda::NormalizeDigits(decoded);
  std::vector<std::string> pieces;
  varunda::SplitToList(normalized, ",", pieces);
  (void)varunda::FormEncode(normalized);
  return 0;
}
