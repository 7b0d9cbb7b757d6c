#include "cli/display_width.h"

namespace varunda::cli {
namespace {

// The East Asian Wide and Fullwidth blocks that Japanese text uses (Unicode UAX #11),
// with Hangul and the CJK extensions for completeness.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else if (lead >= 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xC0) {
      length = 2;
      c = lead & 0x1F;
    }
    // A sequence cut short counts its bytes one column each, as a terminal shows them.
    if (length > 1 && i + length > utf8.size())
      length = 1;
    for (std::size_t k = 1; k < length; ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    width += length > 1 && IsWide(c) ? 2 : 1;
    i += length;
  }
  return width;
}

std::string PadToWidth(std::string_view utf8, int width) {
  std::string padded(utf8);
  const int used = DisplayWidth(utf8);
  if (used < width)
    padded.append(static_cast<std::size_t>(width - used), ' ');
  return padded;
}

} // namespace varunda::cli
