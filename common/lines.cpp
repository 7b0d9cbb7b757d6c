#include "common/lines.h"

#include <fstream>
#include <iterator>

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
  // Read at the file's size in one piece: a large answer is not held in a buffer grown by
  // doubling beside its lines. The size was bounded by the client when the answer came.
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // A file that grew after its size was taken: the rest is read as before.
  if (in) text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return SplitLines(text);
}

}  // namespace varunda
