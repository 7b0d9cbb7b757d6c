#include "chains/postal/postal_parse.h"

#include <array>
#include <utility>

#include "common/codepage.h"
#include "common/sjis.h"
#include "common/text_helpers.h"

namespace varunda {

namespace {

// Block numbers written in kanji, so that "三丁目" is cut before its number like "３丁目".
const std::array<std::pair<std::string, std::string>, 9>& KanjiBlocks() {
  static const std::array<std::pair<std::string, std::string>, 9> blocks = {{
      {DecodeUtf8("一丁目"), DecodeUtf8("１丁目")},
      {DecodeUtf8("二丁目"), DecodeUtf8("２丁目")},
      {DecodeUtf8("三丁目"), DecodeUtf8("３丁目")},
      {DecodeUtf8("四丁目"), DecodeUtf8("４丁目")},
      {DecodeUtf8("五丁目"), DecodeUtf8("５丁目")},
      {DecodeUtf8("六丁目"), DecodeUtf8("６丁目")},
      {DecodeUtf8("七丁目"), DecodeUtf8("７丁目")},
      {DecodeUtf8("八丁目"), DecodeUtf8("８丁目")},
      {DecodeUtf8("九丁目"), DecodeUtf8("９丁目")},
  }};
  return blocks;
}

// CP932 full-width digits are 0x82 0x4F ("０") to 0x82 0x58 ("９").
bool IsFullWidthDigit(unsigned char lead, unsigned char trail) {
  return lead == 0x82 && trail >= 0x4F && trail <= 0x58;
}

// The address as the lookup reads it: block numbers in kanji made digits, then full-width.
std::string FullWidthAddress(std::string_view address) {
  std::string text(address);
  for (const auto& [kanji, digit] : KanjiBlocks())
    text = ReplaceAll(text, kanji, digit);
  return ToFullWidth(text);
}

// Offset of the first full-width digit, found character by character (a byte pair
// straddling two characters is never a digit), or npos.
std::size_t FirstDigit(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (IsLeadByte(lead) && i + 1 < text.size()) {
      if (IsFullWidthDigit(lead, static_cast<unsigned char>(text[i + 1])))
        return i;
      i += 2;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

// 1 to 99 in kanji numerals, as Japan Post writes 北二十一条西.
std::string KanjiNumber(int value) {
  static const std::array<std::string, 10> digits = {DecodeUtf8(""),   DecodeUtf8("一"), DecodeUtf8("二"), DecodeUtf8("三"),
                                                     DecodeUtf8("四"), DecodeUtf8("五"), DecodeUtf8("六"), DecodeUtf8("七"),
                                                     DecodeUtf8("八"), DecodeUtf8("九")};
  static const std::string ten = DecodeUtf8("十");
  const int tens = value / 10;
  std::string out;
  if (tens > 0)
    out = (tens > 1 ? digits[static_cast<std::size_t>(tens)] : std::string()) + ten;
  return out + digits[static_cast<std::size_t>(value % 10)];
}

} // namespace

std::string PostalQueryText(std::string_view address) {
  // Five double-byte characters or fewer cannot hold a prefecture, a town and a number.
  if (address.size() <= 10)
    return {};
  const std::string text = FullWidthAddress(address);
  const std::size_t digit = FirstDigit(text);
  if (digit == std::string::npos)
    return {};
  return text.substr(0, digit);
}

std::string PostalTableQueryText(std::string_view address) {
  if (address.size() <= 10)
    return {};
  std::string text = PostalTableText(address);
  if (FirstDigit(text) == 0)
    return {};
  return text;
}

std::string PostalTableText(std::string_view sjis) { return PostalKeyForm(FullWidthAddress(sjis)); }

std::size_t FirstFullWidthDigit(std::string_view text) { return FirstDigit(text); }

std::string PostalKeyForm(std::string_view text) {
  static const std::string ke = DecodeUtf8("ケ");
  static const std::string smallKe = DecodeUtf8("ヶ");
  static const std::string ga = DecodeUtf8("が");
  static const std::string ideographicSpace = DecodeUtf8("　");
  static const std::string jo = DecodeUtf8("条");
  static const std::string sen = DecodeUtf8("線");
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(smallKe) || rest.starts_with(ga)) {
      out += ke;
      i += 2;
      continue;
    }
    if (rest.starts_with(ideographicSpace)) {
      i += 2;
      continue;
    }
    if (rest.front() == ' ') {
      ++i;
      continue;
    }
    // A run of full-width digits right before 条 or 線 (a Hokkaido block or grid line).
    std::size_t end = i;
    int value = 0;
    while (end + 1 < text.size() && IsFullWidthDigit(static_cast<unsigned char>(text[end]),
                                                     static_cast<unsigned char>(text[end + 1]))) {
      // Two digits at most are read as a number; a longer run stays as it is.
      if (end - i < 4)
        value = value * 10 + (static_cast<unsigned char>(text[end + 1]) - 0x4F);
      end += 2;
    }
    if (end > i) {
      const std::string_view after = text.substr(end);
      const bool numbered = after.starts_with(jo) || after.starts_with(sen);
      out +=
          numbered && end - i <= 4 && value > 0 ? KanjiNumber(value) : std::string(text.substr(i, end - i));
      i = end;
      continue;
    }
    const std::size_t length = IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string PostalCodeUrl(std::string_view host, std::string_view queryText) {
  return "https://" + std::string(host) + "/PostanWs.aspx?inputWords=" + FormEncode(EncodeUtf8(queryText));
}

std::string ParsePostalAnswer(const Lines& lines) {
  if (lines.empty())
    return {};
  // The answer is not CP932 (it is read as it comes), so its ASCII markers are found byte by
  // byte: a lead-byte-aware search could step over a "<" that follows a UTF-8 sequence.
  const std::string line = Trimmed(lines.front());
  const std::size_t open = line.find("<ZipCode");
  if (open == std::string::npos)
    return {};
  const std::string_view element = std::string_view(line).substr(open);
  const std::size_t slash = element.find('/');
  if (slash == std::string_view::npos)
    return {};
  // Up to the "<" of the closing tag.
  const std::string code = Trimmed(StripTags(element.substr(0, slash - 1)));
  if (code.empty())
    return {};
  static const std::string postalMark = DecodeUtf8("〒");
  return postalMark + code;
}

} // namespace varunda
