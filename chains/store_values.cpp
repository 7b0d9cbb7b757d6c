/*
 * Turns UTF-8 fields from the chains' JSON answers into record values. Each function stands alone:
 * some trim, some strip a byte-order mark, and others shape a postal code, a branded name, a clock
 * time or business hours. HoursOfTimes and HoursOfText both format through PageClockTime. All
 * matching is done on the UTF-8 bytes, and DecodeUtf8 runs only on the finished text.
 */
#include "chains/store_values.h"

#include "common/codepage.h"
#include "common/sjis.h"

namespace varunda {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kPostalMarkUtf8 = "〒";
constexpr std::string_view kWaveDashUtf8 = "～";

} // namespace

bool AllDigits(std::string_view text) {
  if (text.empty())
    return false;
  for (const char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.starts_with(kByteOrderMark))
    text.remove_prefix(kByteOrderMark.size());
  return text;
}

std::string_view TrimmedField(std::string_view utf8) {
  // Every byte of a multibyte UTF-8 character is 0x80 or above, so only ASCII spaces and control
  // bytes such as tab, CR, LF and NUL are trimmed.
  while (!utf8.empty() && static_cast<unsigned char>(utf8.front()) <= 0x20)
    utf8.remove_prefix(1);
  while (!utf8.empty() && static_cast<unsigned char>(utf8.back()) <= 0x20)
    utf8.remove_suffix(1);
  return utf8;
}

std::string PostalCodeOfZip(std::string_view zipUtf8) {
  std::string_view zip = TrimmedField(zipUtf8);
  if (zip.starts_with(kPostalMarkUtf8))
    zip = TrimmedField(zip.substr(kPostalMarkUtf8.size()));
  std::string digits(zip);
  // "100-0001" is eight bytes with the hyphen at index 3; removing it leaves the seven digits the
  // next check needs. For example, " 〒 100-0001" trims, loses the mark, trims again and ends as
  // mark + "100-0001".
  if (digits.size() == 8 && digits[3] == '-')
    digits.erase(3, 1);
  if (digits.size() != 7 || !AllDigits(digits))
    return {};
  // Decoded once and kept for every later call.
  static const std::string mark = DecodeUtf8(kPostalMarkUtf8);
  return mark + digits.substr(0, 3) + "-" + digits.substr(3);
}

std::string BrandedName(const std::string& brandSjis, std::string_view branchUtf8) {
  const std::string branch = Trimmed(DecodeUtf8(TrimmedField(branchUtf8)));
  // The comparison is made after decoding, so the branch and `brandSjis` are in the same encoding.
  return BeginsWith(branch, brandSjis) ? branch : brandSjis + branch;
}

std::string PageClockTime(std::string_view text) {
  std::string_view hours;
  std::string_view minutes;
  // "0600" splits into "06" and "00" and comes out as "6:00".
  if (text.size() == 4 && AllDigits(text)) {
    hours = text.substr(0, 2);
    minutes = text.substr(2);
  } else {
    const std::size_t colon = text.find(':');
    // Only a colon at index 1 or 2 can start a clock time; text such as "24時間", with no colon, is
    // returned as given.
    if (colon != 1 && colon != 2)
      return std::string(text);
    hours = text.substr(0, colon);
    minutes = text.substr(colon + 1, 2);
    // `rest` must be empty or ":SS", so "06:00:00" gives "6:00", while "6:5" (one minute digit) or
    // "06:00pm" stays unchanged.
    const std::string_view rest = text.substr(colon + 1 + minutes.size());
    if (!AllDigits(hours) || minutes.size() != 2 || !AllDigits(minutes) ||
        !(rest.empty() || (rest.size() == 3 && rest[0] == ':' && AllDigits(rest.substr(1)))))
      return std::string(text);
  }
  // Only one leading zero is dropped, so "00:30" becomes "0:30".
  if (hours.size() == 2 && hours[0] == '0')
    hours.remove_prefix(1);
  return std::string(hours) + ":" + std::string(minutes);
}

std::string HoursOfTimes(std::string_view opensUtf8, std::string_view closesUtf8) {
  const std::string_view opens = TrimmedField(opensUtf8);
  const std::string_view closes = TrimmedField(closesUtf8);
  if (opens.empty() || closes.empty())
    return {};
  return DecodeUtf8(PageClockTime(opens) + std::string(kWaveDashUtf8) + PageClockTime(closes));
}

std::string HoursOfText(std::string_view hoursUtf8) {
  const std::string_view hours = TrimmedField(hoursUtf8);
  // With no wave dash, the whole trimmed text is kept, only decoded.
  const std::size_t dash = hours.find(kWaveDashUtf8);
  if (dash == std::string_view::npos)
    return DecodeUtf8(hours);
  const std::string_view opens = TrimmedField(hours.substr(0, dash));
  const std::string_view closes = TrimmedField(hours.substr(dash + kWaveDashUtf8.size()));
  return DecodeUtf8(PageClockTime(opens) + std::string(kWaveDashUtf8) + PageClockTime(closes));
}

} // namespace varunda
