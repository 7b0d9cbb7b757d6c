/*
 * Checks how the chain's prefecture store list is read: the list address for a prefecture index,
 * the store total from the count paragraph, the query and store code from each detail link, and
 * the gathering of links into one entry per store. Totals and links come from a page held as lines
 * and fed through a stop callback. Once that callback reports a stop, the reader returns zero or
 * an empty list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chains/familymart/familymart_list_parse.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

// kRunning never asks the readers to stop and kStopped asks at once, so a reader given kStopped
// returns its empty result.
const StopRequested kRunning = [] { return false; };
const StopRequested kStopped = [] { return true; };

Lines ListFixture() { return LoadLines(test::DataPath("familymart/list.html")); }

// The index is zero-based and the address carries it plus one in two digits: 12 gives adr=13, 0
// gives 01, and 46 gives 47.
TEST(FamilyMartListUrl, CarriesTheTwoDigitPrefectureCode) {
  EXPECT_EQ(FamilyMartListUrl("as.example", 12),
            "https://as.example/famima/articleList?account=famima&accmd=0&adr=13&pgret=7&c2=1");
  EXPECT_NE(FamilyMartListUrl("h", 0).find("&adr=01&"), std::string::npos);  // 北海道
  EXPECT_NE(FamilyMartListUrl("h", 46).find("&adr=47&"), std::string::npos); // 沖縄県
}

TEST(FamilyMartStoreTotal, ReadsTheNumberBeforeKen) {
  struct Case {
    const char* line; // UTF-8, as the page sends it
    int total;
  };
  // A total is read only from a p element with class cz_number whose number, with commas and
  // optional tags or blanks, is followed by 件. Anything else reads as 0, including a value too
  // large to hold.
  const Case cases[] = {
      {"<p class=\"cz_number\">1,234件</p>", 1234},
      {"  <p class=\"cz_number\"><span>1,234</span> 件</p>  ", 1234},
      {"<p class=\"cz_number\">0件</p>", 0},
      {"<p class=\"cz_number\">約1,234件</p>", 0}, // a word before the digits
      {"<p class=\"cz_number\">1,234</p>", 0},     // no 件
      {"<p class=\"cz_number\">99,999,999,999件</p>", 0},
      {"<div class=\"cz_number\">12件</div>", 0}, // not a paragraph
      {"<p class=\"count\">12件</p>", 0},         // not the count paragraph
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FamilyMartStoreTotal(Lines{"<body>", c.line, "</body>"}, kRunning), c.total) << c.line;
  }
}

// The fixture holds more than one count line and only the first is taken; no lines at all give 0.
TEST(FamilyMartStoreTotal, FirstCountLineOfThePageWins) {
  EXPECT_EQ(FamilyMartStoreTotal(ListFixture(), kRunning), 1234);
  EXPECT_EQ(FamilyMartStoreTotal(Lines{}, kRunning), 0);
}

TEST(FamilyMartStoreTotal, StopRequestEndsTheSearch) {
  EXPECT_EQ(FamilyMartStoreTotal(ListFixture(), kStopped), 0);
}

TEST(FamilyMartStoreQuery, DecodesTheHrefQuery) {
  struct Case {
    const char* line;
    std::optional<std::string> query;
  };
  // A store link must open its line, after any blanks, with the exact lower-case anchor and detail
  // path, and must close its href with ">". The query is the text after "?", with &amp; turned
  // into & whatever its case.
  const Case cases[] = {
      {"<a href=\"/famima/detailMap?account=famima&amp;accmd=0&amp;bid=123\">店</a>",
       "account=famima&accmd=0&bid=123"},
      {"\t<a href=\"/famima/detailMap?bid=9&AMP;x=1\">", "bid=9&x=1"},
      {"<A HREF=\"/famima/detailMap?bid=9\">", std::nullopt},                   // markers compare exactly
      {"<a href=\"/famima/detailMap?account=famima&amp;bid=456", std::nullopt}, // no ">"
      {"<a href=\"/famima/articleList?bid=1\">", std::nullopt},
      {"<li><a href=\"/famima/detailMap?bid=1\">", std::nullopt},
      {"<a class=\"x\" href=\"/famima/detailMap?bid=1\">", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FamilyMartStoreQuery(c.line), c.query) << c.line;
}

TEST(FamilyMartStoreCode, LastBidPieceGivesTheCode) {
  struct Case {
    const char* query;
    std::optional<std::string> code;
  };
  // The code is the value of the last piece named exactly bid, and empty pieces are skipped. A
  // piece that is present but empty gives an empty code rather than none.
  const Case cases[] = {
      {"account=famima&accmd=0&bid=123", "123"},
      {"bid=1&account=famima&bid=789", "789"},
      {"bid=5&&map=1&", "5"},
      {"BID=7&x=1", std::nullopt}, // the piece's name compares exactly
      {"account=famima&accmd=0&pg=2", std::nullopt},
      {"", std::nullopt},
      {"bid=", ""},
      {"bid=BID=4", "4"}, // every "bid=" is removed, in any case
  };
  for (const Case& c : cases)
    EXPECT_EQ(FamilyMartStoreCode(c.query), c.code) << c.query;
}

// Keeps only the codes, in the order the links came, so whole lists can be compared in one check.
std::vector<std::string> Codes(const std::vector<FamilyMartStoreLink>& links) {
  std::vector<std::string> codes;
  for (const FamilyMartStoreLink& link : links)
    codes.push_back(link.code);
  return codes;
}

TEST(FamilyMartStoreLinks, EachStoreOnceInPageOrderWithoutCodelessLinks) {
  const std::vector<FamilyMartStoreLink> links = FamilyMartStoreLinks(ListFixture(), 1234, kRunning);
  // 123 and AB7 are linked twice (ab7 in another case); pg=2 and "bid=" carry no code; a
  // href without its closing ">" and links not opening their line are not store links.
  EXPECT_EQ(Codes(links), (std::vector<std::string>{"123", "AB7", "789", "555"}));
  // The size is checked before indexing so a short list fails here instead of reading past its
  // end. links[2] shows that the query is kept whole with both bid pieces, while the code comes
  // from the last one.
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[0].query, "account=famima&accmd=0&bid=123");
  EXPECT_EQ(links[2].query, "bid=1&account=famima&bid=789");
}

// The count is a ceiling: 2 keeps the first two distinct stores in page order, 0 keeps none, and a
// stop gives none whatever the count.
TEST(FamilyMartStoreLinks, TheCountCapsTheStoresTaken) {
  EXPECT_EQ(Codes(FamilyMartStoreLinks(ListFixture(), 2, kRunning)),
            (std::vector<std::string>{"123", "AB7"}));
  EXPECT_TRUE(FamilyMartStoreLinks(ListFixture(), 0, kRunning).empty());
  EXPECT_TRUE(FamilyMartStoreLinks(ListFixture(), 1234, kStopped).empty());
}

} // namespace
} // namespace varunda
