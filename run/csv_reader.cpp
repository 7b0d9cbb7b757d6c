/*
 * Reads this program's CSV back: a descriptor is read through a fixed buffer into lines, and a
 * line is split into quoted fields. Read and Fill share at_, filled_ and position_, so each offset
 * counts the bytes consumed since the reader began.
 */
#include "run/csv_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace varunda {

bool SplitQuoted(std::string_view line, bool commaAfterLast, std::vector<std::string_view>& fields) {
  // Neither a quote nor a comma is ever a CP932 trail byte, so a byte scan is safe.
  fields.clear();
  std::size_t at = 0;
  // Each field must open with a quote, and its closing quote is followed by a comma or the line's
  // end; `"a","b",` gives a and b only with commaAfterLast.
  while (at < line.size()) {
    if (line[at] != '"')
      return false;
    const std::size_t start = ++at;
    for (;;) {
      at = line.find('"', at);
      if (at == std::string_view::npos)
        return false;
      // A doubled quote belongs to the field, so the scan steps over both.
      if (at + 1 < line.size() && line[at + 1] == '"') {
        at += 2;
        continue;
      }
      break;
    }
    fields.push_back(line.substr(start, at - start));
    ++at;
    if (at == line.size())
      return !commaAfterLast;
    if (line[at] != ',')
      return false;
    ++at;
  }
  // Reached only after a trailing comma or on an empty line, which is never a valid frame.
  return commaAfterLast && !fields.empty();
}

namespace {

// One CR is dropped, so CR LF and LF lines read alike.
LineReader::Next Finished(std::string& line) {
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  return LineReader::Next::Line;
}

} // namespace

LineReader::Next LineReader::Read(std::string& line, std::uint64_t& offset) {
  line.clear();
  offset = position_;
  for (;;) {
    if (at_ == filled_) {
      const Next refill = Fill();
      if (refill == Next::End)
        return line.empty() ? Next::End : Finished(line);
      if (refill != Next::Line)
        return refill;
    }
    const char* begin = buffer_.data() + at_;
    const char* end = buffer_.data() + filled_;
    const char* newline = std::find(begin, end, '\n');
    const auto taken = static_cast<std::size_t>(newline - begin);
    // The file decides nothing about memory: a line past the cap is never taken in whole.
    if (line.size() + taken > cap_)
      return Next::TooLong;
    line.append(begin, taken);
    at_ += taken;
    position_ += taken;
    // The LF is counted in position_ but not kept, so the next offset starts after it.
    if (newline != end) {
      ++at_;
      ++position_;
      return Finished(line);
    }
  }
}

LineReader::Next LineReader::Fill() {
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    // An interrupted read is retried.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return Next::Error;
    at_ = 0;
    filled_ = static_cast<std::size_t>(got);
    return got == 0 ? Next::End : Next::Line;
  }
}

} // namespace varunda
