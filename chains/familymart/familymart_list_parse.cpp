#include "chains/familymart/familymart_list_parse.h"

#include <climits>
#include <cstdio>
#include <unordered_set>

#include "common/codepage.h"
#include "common/sjis.h"
#include "common/text_helpers.h"

namespace varunda {

namespace {

// The list page marks its lines by how they open: "<p class=..." for the count paragraph and
// "<a href=..." for links, so characters 2 to 4 of the trimmed line are the marker.
bool OpensWith(std::string_view rawLine, std::string_view marker) {
  return Cut(Trimmed(rawLine), 2, 3) == marker;
}

bool IsCountLine(std::string_view rawLine) {
  return OpensWith(rawLine, "p c") && Contains(rawLine, "cz_number");
}

bool IsLinkLine(std::string_view rawLine) {
  return OpensWith(rawLine, "a h") && Contains(rawLine, "/detailMap?");
}

// The text with ASCII letters lowered, two-byte characters left whole (their trail bytes
// may look like letters), so codes compare without case.
std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(folded[i]);
    if (IsLeadByte(c)) {
      ++i;
      continue;
    }
    if (c >= 'A' && c <= 'Z')
      folded[i] = static_cast<char>(c + ('a' - 'A'));
  }
  return folded;
}

} // namespace

std::string FamilyMartListUrl(const std::string& host, int prefectureIndex) {
  char code[16];
  std::snprintf(code, sizeof code, "%2.2d", prefectureIndex + 1);
  return "https://" + host + "/famima/articleList?account=famima&accmd=0&adr=" + code + "&pgret=7&c2=1";
}

bool FamilyMartListRecognised(const Lines& lines) {
  for (const std::string& raw : lines) {
    if (IsCountLine(raw))
      return true;
  }
  return false;
}

int FamilyMartStoreTotal(const Lines& lines, const StopRequested& stopped) {
  static const std::string kKen = DecodeUtf8("件");
  for (const std::string& raw : lines) {
    if (IsCountLine(raw)) {
      const std::string text = Trimmed(StripTags(DecodeUtf8(Trimmed(raw))));
      const std::size_t at = Find(text, kKen);
      if (at == 0)
        return 0;
      const long long total =
          IntValue(Trimmed(ReplaceAll(Cut(text, 1, static_cast<long long>(at) - 1), ",", "")));
      // A count beyond the integer range is as unreadable as a word.
      return (total > INT_MAX || total < INT_MIN) ? 0 : static_cast<int>(total);
    }
    if (stopped())
      return 0;
  }
  return 0;
}

std::optional<std::string> FamilyMartStoreQuery(std::string_view rawLine) {
  if (!IsLinkLine(rawLine))
    return std::nullopt;
  const std::string line = DecodeUtf8(Trimmed(rawLine));
  const std::size_t question = Find(line, "?");
  if (question == 0)
    return std::nullopt;
  const std::string target = RestFrom(line, static_cast<long long>(question) + 1);
  const std::size_t close = Find(target, ">");
  if (close == 0)
    return std::nullopt;
  // The href is written HTML-escaped, so its "&" pieces arrive as "&amp;".
  return ReplaceAll(ReplaceAll(Cut(target, 1, static_cast<long long>(close) - 1), "\"", ""), "&amp;", "&");
}

std::optional<std::string> FamilyMartStoreCode(std::string_view storeQuery) {
  std::vector<std::string> pieces;
  SplitToList(storeQuery, "&", pieces);
  // The last "bid" piece wins, as the service's own pages read it.
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (BeginsWith(*it, "bid"))
      return ReplaceAll(*it, "bid=", "");
  }
  return std::nullopt;
}

std::vector<FamilyMartStoreLink> FamilyMartStoreLinks(const Lines& lines, int storeTotal,
                                                      const StopRequested& stopped) {
  std::vector<FamilyMartStoreLink> links;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : lines) {
    if (static_cast<int>(links.size()) >= storeTotal || stopped())
      break;
    std::optional<std::string> query = FamilyMartStoreQuery(raw);
    if (!query)
      continue;
    std::optional<std::string> code = FamilyMartStoreCode(*query);
    if (!code || code->empty())
      continue;
    if (!seen.insert(FoldCase(*code)).second)
      continue;
    links.push_back({std::move(*query), std::move(*code)});
  }
  return links;
}

} // namespace varunda
