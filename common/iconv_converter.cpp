/*
 * Wraps one owned iconv descriptor and drives its conversion loop. Convert pushes the input
 * through a fixed 4096-byte buffer and keeps whatever each call produced. At a refused sequence it
 * appends the replacement and steps over as many bytes as the caller's skip function measures. The
 * skip functions each measure one character of an encoding the program meets, so a bad character
 * is replaced once rather than once per byte. The shift state is reset before a conversion and
 * after every skip, and flushed at the end.
 */
#include "common/iconv_converter.h"

#include "common/sjis.h"

#include <bit>
#include <cerrno>
#include <cstring>

namespace varunda {

IconvConverter::IconvConverter(const char* toCode, const char* fromCode)
    : cd_(iconv_open(toCode, fromCode)) {}

IconvConverter::~IconvConverter() {
  if (ok())
    iconv_close(cd_);
}

std::optional<std::string> IconvConverter::Convert(std::string_view input, std::string_view replacement,
                                                   SkipFn skip) {
  if (!ok())
    return std::nullopt;
  iconv(cd_, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state

  std::string out;
  char buffer[4096];
  // iconv's interface takes non-const input although it never writes to it.
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    // errno is saved at once, because the append below may allocate and change it.
    const std::size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
    const int err = errno;
    // Output produced before an error is kept, so the text up to a bad sequence is never lost.
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (rc != static_cast<std::size_t>(-1))
      continue;
    // E2BIG only means the buffer filled; iconv has already advanced `in`, so the loop goes on
    // with an emptied buffer.
    if (err == E2BIG)
      continue;
    // EILSEQ (invalid or no form in the target) or EINVAL (cut off at the end).
    out.append(replacement);
    // Convert never passes an empty rest, since inLeft is above 0 here, which the skip functions
    // rely on when they read rest[0].
    std::size_t n = skip(std::string_view(in, inLeft));
    // A skip of 0 becomes 1 so that the loop always advances, and one past the end is cut to what
    // is left.
    if (n == 0 || n > inLeft)
      n = n == 0 ? 1 : inLeft;
    in += n;
    inLeft -= n;
    // Resets the shift state so that a stateful encoding does not carry a half-read shift past the
    // skipped bytes.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  // With no input, this call writes any closing shift sequence the target needs.
  iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
  return out;
}

std::size_t SkipSjisChar(std::string_view rest) {
  // Two bytes only when a lead byte is followed by a trail byte in 0x40-0xFC other than 0x7F;
  // otherwise one byte is taken.
  if (rest.size() >= 2 && IsLeadByte(static_cast<unsigned char>(rest[0]))) {
    const auto trail = static_cast<unsigned char>(rest[1]);
    if (trail >= 0x40 && trail <= 0xFC && trail != 0x7F)
      return 2;
  }
  return 1;
}

std::size_t SkipUtf8Char(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4;
  std::size_t n = 1;
  // Counts only the continuation bytes actually present: for E3 81 41 it returns 2, leaving the 41
  // to be converted.
  while (n < length && n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80)
    ++n;
  return n;
}

std::size_t SkipEucJpChar(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  std::size_t length = 1;
  if (lead == 0x8F)
    length = 3; // JIS X 0212, three bytes
  else if (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE))
    length = 2; // half-width katakana or JIS X 0208
  std::size_t n = 1;
  // Only bytes in 0xA1-0xFE count as the rest of the character, so a cut-off sequence leaves the
  // following byte for conversion.
  while (n < length && n < rest.size() && static_cast<unsigned char>(rest[n]) >= 0xA1 &&
         static_cast<unsigned char>(rest[n]) <= 0xFE)
    ++n;
  return n;
}

std::size_t SkipUtf16Char(std::string_view rest) {
  // With fewer than two bytes left, the whole remainder is stepped over.
  if (rest.size() < 2)
    return rest.size();
  char16_t unit = 0;
  std::memcpy(&unit, rest.data(), 2);
  // A high surrogate is skipped together with its partner only when a low surrogate follows; a
  // lone one takes a single unit.
  if (unit >= 0xD800 && unit <= 0xDBFF && rest.size() >= 4) {
    char16_t next = 0;
    std::memcpy(&next, rest.data() + 2, 2);
    if (next >= 0xDC00 && next <= 0xDFFF)
      return 4;
  }
  return 2;
}

const char* HostUtf16() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

} // namespace varunda
