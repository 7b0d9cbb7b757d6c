#include "chains/postal_parse.h"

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
      {Sjis("一丁目"), Sjis("１丁目")},
      {Sjis("二丁目"), Sjis("２丁目")},
      {Sjis("三丁目"), Sjis("３丁目")},
      {Sjis("四丁目"), Sjis("４丁目")},
      {Sjis("五丁目"), Sjis("５丁目")},
      {Sjis("六丁目"), Sjis("６丁目")},
      {Sjis("七丁目"), Sjis("７丁目")},
      {Sjis("八丁目"), Sjis("８丁目")},
      {Sjis("九丁目"), Sjis("９丁目")},
  }};
  return blocks;
}

// CP932 full-width digits are 0x82 0x4F ("０") to 0x82 0x58 ("９").
bool IsFullWidthDigit(unsigned char lead, unsigned char trail) {
  return lead == 0x82 && trail >= 0x4F && trail <= 0x58;
}

} // namespace

std::string PostalQueryText(std::string_view address) {
  // Five double-byte characters or fewer cannot hold a prefecture, a town and a number.
  if (address.size() <= 10)
    return {};
  std::string text(address);
  for (const auto& [kanji, digit] : KanjiBlocks())
    text = ReplaceAll(text, kanji, digit);
  text = ToFullWidth(text);
  // Character by character: a byte pair straddling two characters is never a digit.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (IsLeadByte(lead) && i + 1 < text.size()) {
      if (IsFullWidthDigit(lead, static_cast<unsigned char>(text[i + 1])))
        return text.substr(0, i);
      i += 2;
      continue;
    }
    ++i;
  }
  return {};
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
  static const std::string postalMark = Sjis("〒");
  return postalMark + code;
}

} // namespace varunda
