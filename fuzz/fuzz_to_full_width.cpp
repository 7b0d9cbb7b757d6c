// The full-width mapping of addresses sent to the postal-code service.
#include "common/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string wide = varunda::ToFullWidth(input);
  // Each character becomes at most two bytes; the output stops where the input's NUL was.
  const std::string_view read = input.substr(0, input.find('\0'));
  if (wide.size() > 2 * read.size() || wide.find('\0') != std::string::npos)
    std::abort();
  return 0;
}
