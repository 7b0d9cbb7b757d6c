#include "chains/lawson/lawson_list_parse.h"

#include "common/codepage.h"
#include "common/sjis.h"
#include "common/text_helpers.h"
#include "regex/delimited_scan.h"
#include "regex/pattern.h"

namespace varunda {

namespace {

// Store links carry the identifier between these two pieces of an encoded detail path.
constexpr std::string_view kIdOpen = "inf%2F";
constexpr std::string_view kIdClose = "%2F%3Fp_s1";

// A result page of a few dozen stores is a few tens of kilobytes. A first line of megabytes is
// no result page, and reading it would hold it several times over (in CP932, then in UTF-16
// for the search).
constexpr std::size_t kMaxResultLineBytes = 8 * 1024 * 1024;

} // namespace

LawsonKeyword MakeLawsonKeyword(std::string_view prefectureName) {
  LawsonKeyword keyword;
  keyword.twice = FormEncode(FormEncode(EncodeUtf8(prefectureName)));
  keyword.thrice = FormEncode(keyword.twice);
  return keyword;
}

std::string LawsonListUrl(std::string_view host, const LawsonKeyword& keyword, int page) {
  std::string url = "https://";
  url += host;
  url +=
      "/smt/lawson/zdcemaphttp2.cgi?target=http%3A%2F%2F127.0.0.1%2Fsmt%2Flawson%2Ffw_list.htm%3Fkeyword%3D";
  url += keyword.thrice;
  url += "%26p_s1%3D%252Fsmt%252Flawson%252Ffw.htm%253F%2526keyword%253D";
  url += keyword.twice;
  url += "%26pg%3D";
  url += std::to_string(page);
  url += "%26https_req%3D1%26col%3D%26PARENT_HTTP_HOST%3D";
  url += host;
  url += "&zdccnt=1&enc=UTF8&encodeflg=1";
  return url;
}

std::vector<std::string> ExtractLawsonStoreIds(std::string_view sjisLine) {
  // The matches of the lazy pattern "inf%2F(.*?)%2F%3Fp_s1", case ignored, found by a plain
  // scan: a backtracking search of a hostile line of megabytes (openings that never close)
  // runs for minutes, the scan stays linear.
  std::vector<std::string> ids;
  const std::u16string subject = SjisToUtf16(sjisLine);
  std::size_t from = 0;
  while (auto match = SearchDelimited(subject, u"inf%2F", u"%2F%3Fp_s1", from)) {
    const std::string whole =
        Utf16ToSjis(std::u16string_view(subject).substr(match->begin, match->end - match->begin));
    ids.push_back(ReplaceAll(ReplaceAll(whole, kIdOpen, ""), kIdClose, ""));
    // Matches never overlap; an empty one (the pattern has none) would not move on.
    from = match->end > match->begin ? match->end : match->begin + 1;
  }
  return ids;
}

LawsonListPage ParseLawsonListPage(const Lines& lines) {
  LawsonListPage page;
  if (lines.empty()) {
    page.endOfList = true;
    return page;
  }
  if (lines.front().size() > kMaxResultLineBytes)
    return page;
  const std::string line = DecodeUtf8(lines.front());
  // Past the last page the service answers with an error message instead of links.
  if (Contains(line, "error_msg")) {
    page.endOfList = true;
    return page;
  }
  page.storeIds = ExtractLawsonStoreIds(line);
  return page;
}

} // namespace varunda
