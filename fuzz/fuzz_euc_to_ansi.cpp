// EUC-JP store pages (Lawson) to CP932.
#include "common/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string sjis = varunda::EucToAnsi(input);
  // Read up to the first NUL; each EUC-JP character becomes at most its own length.
  const std::string_view read = input.substr(0, input.find('\0'));
  if (sjis.size() > read.size() || read.empty() != sjis.empty())
    std::abort();
  return 0;
}
