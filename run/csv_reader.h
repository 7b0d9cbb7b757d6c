#pragma once
// Reading this program's CSV files back: whole lines with their offsets, never longer than a
// cap whatever the file holds, and the quoted fields of a line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varunda {

// The fields of one line as they stand between their quotes: a quote inside is still doubled,
// so two fields are equal exactly when their texts are, and a field goes into another line
// as it is. Record lines end every field with a comma (commaAfterLast); the header line only
// separates its titles with them. False when the line is not framed so.
bool SplitQuoted(std::string_view line, bool commaAfterLast, std::vector<std::string_view>& fields);

// Reads a file descriptor line by line from where it stands.
class LineReader {
public:
  enum class Next { Line, End, TooLong, Error };

  LineReader(int fd, std::size_t cap) : fd_(fd), cap_(cap) {}

  // The next line without its LF or CR LF, and the offset of its first byte from where the
  // reader began. TooLong: the line has more than `cap` bytes (the reader is then spent).
  Next Read(std::string& line, std::uint64_t& offset);

private:
  Next Fill();

  int fd_;
  std::size_t cap_;
  std::array<char, 65536> buffer_{};
  std::size_t at_ = 0;
  std::size_t filled_ = 0;
  std::uint64_t position_ = 0;
};

} // namespace varunda
