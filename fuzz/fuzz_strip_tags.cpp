// Tag stripping of the services' HTML lines.
#include "common/text_helpers.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string stripped = varunda::StripTags(input);
  if (stripped.size() > input.size())
    std::abort();
  // What is left holds no complete tag: stripping again changes nothing.
  if (varunda::StripTags(stripped) != stripped)
    std::abort();
  return 0;
}
