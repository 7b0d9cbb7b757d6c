#include "common/lines.h"

#include <fstream>

namespace varunda {

Lines SplitLines(std::string_view text) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a line end still counts; a final line end opens no empty line.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

Lines LoadLines(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // Split as it is read, block by block: the file's text is never held whole beside its lines,
  // and each line holds only its own bytes.
  Lines lines;
  std::string pending;  // the start of a line that runs on into the next block
  bool afterCr = false;
  char block[64 * 1024];
  while (lines.size() < kMaxLines && in) {
    in.read(block, sizeof block);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    std::size_t start = 0;
    for (std::size_t i = 0; i < got && lines.size() < kMaxLines; ++i) {
      const char c = block[i];
      if (afterCr && c == '\n') {
        afterCr = false;
        start = i + 1;
        continue;
      }
      afterCr = c == '\r';
      if (c != '\r' && c != '\n') continue;
      if (pending.empty()) {
        lines.emplace_back(block + start, i - start);
      } else {
        pending.append(block + start, i - start);
        lines.emplace_back(pending);
        pending.clear();
      }
      start = i + 1;
    }
    if (lines.size() >= kMaxLines) return lines;
    pending.append(block + start, got - start);
  }
  // A last line without a line end still counts; a final line end opens no empty line.
  if (!pending.empty() && lines.size() < kMaxLines) lines.emplace_back(pending);
  return lines;
}

}  // namespace varunda
