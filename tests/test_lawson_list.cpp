#include "chains/lawson/lawson_list_parse.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include "common/sjis.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

Lines FixtureLines(const std::string& name) {
  return SplitLines(test::ReadFile(test::DataPath("lawson/" + name)));
}

TEST(LawsonList, KeywordIsEncodedTwiceAndThriceInLowercaseHex) {
  const LawsonKeyword keyword = MakeLawsonKeyword(DecodeUtf8("東京都"));
  EXPECT_EQ(keyword.twice, "%25e6%259d%25b1%25e4%25ba%25ac%25e9%2583%25bd");
  EXPECT_EQ(keyword.thrice, "%2525e6%25259d%2525b1%2525e4%2525ba%2525ac%2525e9%252583%2525bd");

  const std::string url = LawsonListUrl("127.0.0.1:8443", keyword, 12);
  EXPECT_EQ(
      url,
      "https://127.0.0.1:8443/smt/lawson/zdcemaphttp2.cgi?target=http%3A%2F%2F127.0.0.1%2Fsmt%2Flawson%2F"
      "fw_list.htm%3Fkeyword%3D%2525e6%25259d%2525b1%2525e4%2525ba%2525ac%2525e9%252583%2525bd"
      "%26p_s1%3D%252Fsmt%252Flawson%252Ffw.htm%253F%2526keyword%253D"
      "%25e6%259d%25b1%25e4%25ba%25ac%25e9%2583%25bd%26pg%3D12"
      "%26https_req%3D1%26col%3D%26PARENT_HTTP_HOST%3D127.0.0.1:8443&zdccnt=1&enc=UTF8&encodeflg=1");
}

TEST(LawsonList, StoreLinksOfTheFirstLineInOrderWhateverTheirCase) {
  const LawsonListPage page = ParseLawsonListPage(FixtureLines("list_page.txt"));
  EXPECT_FALSE(page.endOfList);
  // The link on the second line is not read.
  EXPECT_EQ(page.storeIds, (std::vector<std::string>{"A1", "B2"}));
}

TEST(LawsonList, EndOfList) {
  EXPECT_TRUE(ParseLawsonListPage({}).endOfList);
  // The service's error answer ends the paging even when it carries a link.
  const LawsonListPage error = ParseLawsonListPage(FixtureLines("list_error.txt"));
  EXPECT_TRUE(error.endOfList);
  EXPECT_TRUE(error.storeIds.empty());
  // A page without links is not the end.
  const LawsonListPage noMatch = ParseLawsonListPage(FixtureLines("list_no_match.txt"));
  EXPECT_FALSE(noMatch.endOfList);
  EXPECT_TRUE(noMatch.storeIds.empty());
  // "error_msg" is matched exactly.
  EXPECT_FALSE(ParseLawsonListPage({"<p>ERROR_MSG</p>"}).endOfList);
}

TEST(LawsonList, AFirstLineOfMegabytesIsNoResultPage) {
  // Read as a result page, such a line would be held three times over; it is not read.
  const std::string link = "inf%2FA1%2F%3Fp_s1";
  const std::string filler(8 * 1024 * 1024 - link.size(), ' ');
  EXPECT_EQ(ParseLawsonListPage({link + filler}).storeIds, (std::vector<std::string>{"A1"}));
  const LawsonListPage huge = ParseLawsonListPage({link + filler + " "});
  EXPECT_FALSE(huge.endOfList);
  EXPECT_TRUE(huge.storeIds.empty());
}

TEST(LawsonList, IdentifierExtraction) {
  struct Case {
    const char* line;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      // The lazy group stops at the nearest closing piece; matches never overlap.
      {"inf%2FX1%2F%3Fp_s1 inf%2FX2%2F%3Fp_s1%2F%3Fp_s1", {"X1", "X2"}},
      {"inf%2Finf%2FX3%2F%3Fp_s1", {"X3"}},
      // Kept as it stands in the page: no decoding; an empty identifier is kept too.
      {"Inf%2F12%2520ab%2F%3FP_s1 inf%2F%2F%3Fp_s1", {"12%2520ab", ""}},
      // No closing piece, or a line break between: no match.
      {"inf%2FX4%2F%3Fp_s", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ExtractLawsonStoreIds(c.line), c.ids) << c.line;
}

TEST(LawsonList, IdentifierAfterJapaneseText) {
  // CP932 trail bytes may be ASCII letters; the search runs over the decoded text.
  const std::string line = DecodeUtf8("ローソン表参道店") + "inf%2F" + DecodeUtf8("店") + "9%2F%3Fp_s1";
  EXPECT_EQ(ExtractLawsonStoreIds(line), (std::vector<std::string>{DecodeUtf8("店") + "9"}));
}

} // namespace
} // namespace varunda
