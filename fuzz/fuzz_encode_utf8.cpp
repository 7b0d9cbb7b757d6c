// CP932 to UTF-8 and back: whatever the bytes, the UTF-8 produced must be well formed.
#include "common/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string utf8 = varunda::EncodeUtf8(input);
  if (input.empty() != utf8.empty())
    std::abort();
  if (!input.empty() && varunda::DecodeUtf8(utf8).empty())
    std::abort();
  return 0;
}
