/*
 * Checks the Lawson map-search client. LawsonSearchBody builds the request for one prefecture.
 * ParseLawsonSearch reads an answer into a LawsonSearchPage holding a recognised flag, the
 * announced total, the stores and the cursor. LawsonSearchHasNextPage weighs a page against the
 * cursor that was sent, and LawsonSearchPaging judges a prefecture's pages one after another.
 * Answers are written as JSON text and split into lines, since the parser takes lines.
 */
#include "chains/lawson/lawson_search_parse.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lines.h"
#include "common/sjis.h"
#include "tests/support/record_support.h"

using namespace varunda;

namespace {

constexpr const char* kMapHost = "map.lawson.test";

// An answer of one page holding `hits`, with the count and cursor members given as JSON
// member texts (or left out when empty).
Lines Answer(const std::string& hits, const std::string& found = R"("found": "1")",
             const std::string& cursor = "") {
  // A comma is added only before members that are present, so the text stays valid JSON whichever
  // members are left out.
  std::string text = "{\n  \"result\": {\n    \"hits\": {\n";
  if (!found.empty())
    text += "      " + found + ",\n";
  text += "      \"hit\": [" + hits + "]";
  if (!cursor.empty())
    text += ",\n      " + cursor;
  text += "\n    }\n  }\n}\n";
  return SplitLines(text);
}

Lines OneStore(const std::string& fields) { return Answer(R"({"id": "x", "fields": {)" + fields + "}}"); }

LawsonSearchPage Parse(const Lines& lines) { return ParseLawsonSearch(lines, kMapHost); }

} // namespace

// The first page sends no search_after; from then on the cursor text is appended after "size"
// exactly as given.
TEST(LawsonSearchBody, AsksOnePrefectureAndEchoesTheCursorFromPageTwoOn) {
  const std::string first = LawsonSearchBody("13", "");
  EXPECT_EQ(first,
            R"({"search_conditions":[{"field":"pre_code","value":"13","comparison_operator":"="}],)"
            R"("fields":["kyo_id","name","addr_1","tel_1","zip_code","lat_en","lon_en","col_6","col_7",)"
            R"("col_8","col_9","col_10","col_11","col_12","col_15","col_52","col_53","col_57"],)"
            R"("paging_mode":"search_after","sort":"+pre_code,+city_code,+kyo_id","corp_id":"lawson",)"
            R"("size":500})");
  const std::string second = LawsonSearchBody("01", R"(["01","01101","0100003"])");
  EXPECT_NE(second.find(R"("value":"01")"), std::string::npos);
  EXPECT_TRUE(second.ends_with(R"("size":500,"search_after":["01","01101","0100003"]})")) << second;
}

TEST(LawsonSearchReader, ReadsOneStoreIntoItsRecord) {
  struct Case {
    const char* what;
    std::string fields;
    // Field order follows StoreRecord: code, name, postal code, address, telephone, services,
    // hours, remarks, latitude, longitude, page URL.
    StoreRecord expected; // UTF-8
  };
  const std::string full =
      R"("kyo_id": "12345", "name": "新宿西口店", "addr_1": "東京都新宿区西新宿１－２－３", "tel_1": "03-1234-5678",)"
      R"("zip_code": "1600023", "lat_en": "35.690921", "lon_en": "139.700258", "col_6": "1",)";
  // Reading the cases: col_6 picks the brand prefix ("1" gives ローソン, "2" gives ナチュラルローソン), but a
  // name already carrying its brand is left alone. "1600023" gives 〒160-0023, "53-0001" gives
  // nothing, and full-width digits become half-width. col_7 "1" means 24時間; otherwise "0700" and
  // "23:00" give "7:00～23:00". Services follow flags set to "1": col_10 and col_12 alone give
  // "ATM、たばこ". A character CP932 lacks becomes "?".
  const std::vector<Case> cases = {
      {"a whole store, open all day, every flag",
       full +
           R"("col_7": "1", "col_8": "0700", "col_9": "2300", "col_10": "1", "col_11": "1", "col_12": "1",)"
           R"("col_15": "1", "col_52": "1", "col_53": "1", "col_57": "1")",
       {"12345", "ローソン新宿西口店", "〒160-0023", "東京都新宿区西新宿1-2-3", "03-1234-5678",
        "ATM、酒、たばこ、医薬品、コピー、駐車場、イートイン", "24時間", "", "35.690921", "139.700258",
        "https://map.lawson.test/lawson/info/12345"}},
      {"opening and closing times, some flags off",
       full +
           R"("col_7": "0", "col_8": "0700", "col_9": "23:00", "col_10": "1", "col_11": "0", "col_12": "1",)"
           R"("col_57": "0")",
       {"12345", "ローソン新宿西口店", "〒160-0023", "東京都新宿区西新宿1-2-3", "03-1234-5678", "ATM、たばこ",
        "7:00～23:00", "", "35.690921", "139.700258", "https://map.lawson.test/lawson/info/12345"}},
      {"only a code: every other field left out",
       R"("kyo_id": "777")",
       {"777", "ローソン", "", "", "", "", "", "", "", "", "https://map.lawson.test/lawson/info/777"}},
      {"an opening time without a closing one gives no hours",
       R"("kyo_id": "8", "name": "A店", "col_8": "7:00")",
       {"8", "ローソンA店", "", "", "", "", "", "", "", "", "https://map.lawson.test/lawson/info/8"}},
      {"sub-brands, escaped text, hyphenated postal code, single-digit hour",
       R"("kyo_id": "9", "name": "\u6e0b\u8c37\u5e97", "col_6": "2", "zip_code": "150-0002",)"
       R"("col_8": "6:30", "col_9": "24:00")",
       {"9", "ナチュラルローソン渋谷店", "〒150-0002", "", "", "", "6:30～24:00", "", "", "",
        "https://map.lawson.test/lawson/info/9"}},
      {"store 100, a name that already carries its brand, an unreadable postal code",
       R"("kyo_id": "10", "name": "ローソンストア100 大阪店", "col_6": "4", "zip_code": "53-0001")",
       {"10", "ローソンストア100 大阪店", "", "", "", "", "", "", "", "",
        "https://map.lawson.test/lawson/info/10"}},
      {"a name with a quote and a character CP932 lacks",
       R"("kyo_id": "11", "name": "\"駅\"前\ud83c\udf59店")",
       {"11", "ローソン\"駅\"前?店", "", "", "", "", "", "", "", "",
        "https://map.lawson.test/lawson/info/11"}},
  };
  for (const Case& c : cases) {
    const LawsonSearchPage page = Parse(OneStore(c.fields));
    ASSERT_TRUE(page.recognised) << c.what;
    ASSERT_EQ(page.stores.size(), 1u) << c.what;
    EXPECT_EQ(test::Utf8(page.stores[0].record), c.expected) << c.what;
  }
}

// The record's address is trimmed and made half-width, while the lookup copy keeps its spaces and
// full-width digits. Without zip_code the postal code stays empty, left to the lookup.
TEST(LawsonSearchReader, KeepsTheAddressAsGivenForThePostalLookup) {
  const LawsonSearchPage page = Parse(OneStore(R"("kyo_id": "1", "addr_1": " 東京都港区芝５丁目１ ")"));
  ASSERT_EQ(page.stores.size(), 1u);
  EXPECT_EQ(EncodeUtf8(page.stores[0].addressForLookup, Unconvertible::Marked), " 東京都港区芝５丁目１ ");
  EXPECT_EQ(EncodeUtf8(page.stores[0].record.address, Unconvertible::Marked), "東京都港区芝5丁目1");
  EXPECT_EQ(page.stores[0].record.postalCode, "");
}

// found is read whether it is a string or a number, and "x" or a missing member gives 0. The
// cursor is kept as compact JSON text, so ["13", "13101", "2"] becomes ["13","13101","2"], and
// null gives "". A next page is asked for only when the page has hits and a cursor different from
// the one sent; hits without a code or name still count.
TEST(LawsonSearchReader, PagesEndWithoutCursorWithoutHitsOrOnTheSameCursor) {
  const std::string twoHits = R"({"fields": {"kyo_id": "1"}}, {"fields": {"kyo_id": "2"}})";
  const std::string cursor = R"("search_after": ["13", "13101", "2"])";
  struct Case {
    const char* what;
    Lines answer;
    std::string sent;
    int total;
    std::size_t stores;
    std::string cursor;
    bool next;
  };
  const std::vector<Case> cases = {
      {"first page with a cursor", Answer(twoHits, R"("found": "5")", cursor), "", 5, 2,
       R"(["13","13101","2"])", true},
      {"second page, a new cursor", Answer(twoHits, R"("found": 5)", cursor), R"(["13","13101","0"])", 5, 2,
       R"(["13","13101","2"])", true},
      {"the cursor it was sent", Answer(twoHits, R"("found": "5")", cursor), R"(["13","13101","2"])", 5, 2,
       R"(["13","13101","2"])", false},
      {"no cursor", Answer(twoHits, R"("found": "2")"), "", 2, 2, "", false},
      {"empty last page with a cursor", Answer("", R"("found": "5")", cursor), R"(["13","13101","0"])", 5, 0,
       R"(["13","13101","2"])", false},
      {"empty last page, cursor null", Answer("", R"("found": "5")", R"("search_after": null)"), "x", 5, 0,
       "", false},
      {"a string cursor", Answer(twoHits, "", R"("search_after": "abc")"), "", 0, 2, R"("abc")", true},
      {"hits without code or name count as hits but give no store",
       Answer(R"({"fields": {"tel_1": "03"}}, {"id": "y"})", R"("found": "x")", cursor), "", 0, 0,
       R"(["13","13101","2"])", true},
  };
  for (const Case& c : cases) {
    const LawsonSearchPage page = Parse(c.answer);
    EXPECT_TRUE(page.recognised) << c.what;
    EXPECT_EQ(page.total, c.total) << c.what;
    EXPECT_EQ(page.stores.size(), c.stores) << c.what;
    EXPECT_EQ(page.cursor, c.cursor) << c.what;
    EXPECT_EQ(LawsonSearchHasNextPage(page, c.sent), c.next) << c.what;
  }
}

// Answers without a result.hits object: empty text, an error message, hits given as an array,
// truncated JSON, HTML, and 100 nested brackets. None is recognised and none leads to a next page.
TEST(LawsonSearchReader, AnswersWithoutTheHitsObjectAreUnrecognised) {
  const std::vector<std::string> answers = {
      "",
      R"({"message": "invalid search condition"})",
      R"({"result": {"total": 3}})",
      R"({"result": {"hits": []}})",
      R"({"result": {"hits": {"found": "1", "hit": [)",
      "<html><body>maintenance</body></html>",
      std::string(100, '[') + std::string(100, ']'),
  };
  for (const std::string& answer : answers) {
    const LawsonSearchPage page = Parse(SplitLines(answer));
    EXPECT_FALSE(page.recognised) << answer;
    EXPECT_TRUE(page.stores.empty()) << answer;
    EXPECT_FALSE(LawsonSearchHasNextPage(page, "")) << answer;
  }
}

// A prefecture's paging judged page by page: each answer is a page of hits given by their
// codes, with the count of the first page and a cursor.
TEST(LawsonSearchPaging, KeepsEachStoreOnceAndEndsRepeatsAndRunaways) {
  struct PageOf {
    std::vector<std::string> codes;
    std::string cursor; // the answer's cursor value, "" for none
  };
  struct Case {
    const char* what;
    int found;
    int pageSize;
    std::vector<PageOf> pages;
    // Steps and kept counts run in parallel with pages, one entry for each.
    std::vector<LawsonSearchPaging::Step> steps; // what each page gives
    std::vector<std::size_t> kept;               // stores handed on from each page
    bool shortOfFound;
  };
  using S = LawsonSearchPaging::Step;
  // Reading the cases: a code kept earlier, on this page or a previous one, is dropped, and a page
  // with nothing new gives Unrecognised whatever its cursor. Pages are capped at found / size + 2,
  // so 20 / 10 + 2 = 4 pages and the fourth gives Done; with no count, 0 / 3 + 2 = 2. Short holds
  // when fewer stores were kept than announced, e.g. 4 of 5.
  const std::vector<Case> cases = {
      {"two pages, the second completing the count", 4, 3, {{{"1", "2", "3"}, "c1"}, {{"4"}, "c2"}},
       {S::Next, S::Done}, {3, 1}, false},
      {"an empty last page", 5, 3, {{{"1", "2", "3"}, "c1"}, {{"4"}, "c2"}, {{}, ""}},
       {S::Next, S::Next, S::Done}, {3, 1, 0}, true},
      {"a page replayed with the same cursor", 6, 3, {{{"1", "2", "3"}, "c1"}, {{"1", "2", "3"}, "c1"}},
       {S::Next, S::Unrecognised}, {3, 0}, true},
      {"the same hits under a new cursor every time", 6, 3, {{{"1", "2", "3"}, "c1"}, {{"1", "2", "3"}, "c2"}},
       {S::Next, S::Unrecognised}, {3, 0}, true},
      {"a cursor that leads back to page one", 9, 3,
       {{{"1", "2", "3"}, "c1"}, {{"4", "5", "6"}, "c2"}, {{"1", "2", "3"}, "c1"}},
       {S::Next, S::Next, S::Unrecognised}, {3, 3, 0}, true},
      {"a page partly repeated keeps only its new stores", 5, 3,
       {{{"1", "2", "3"}, "c1"}, {{"3", "4", "5"}, "c2"}}, {S::Next, S::Done}, {3, 2}, false},
      {"a code twice on one page", 3, 3, {{{"1", "1", "2"}, ""}}, {S::Done}, {2}, true},
      {"new stores without end stop at found / size + 2 pages", 20, 10,
       {{{"1", "2", "3"}, "c1"}, {{"4", "5", "6"}, "c2"}, {{"7", "8", "9"}, "c3"}, {{"a", "b", "c"}, "c4"}},
       {S::Next, S::Next, S::Next, S::Done}, {3, 3, 3, 3}, true},
      {"no count: two pages at most", 0, 3, {{{"1"}, "c1"}, {{"2"}, "c2"}}, {S::Next, S::Done}, {1, 1}, false},
      {"the list ends short of the count", 5, 3, {{{"1", "2", "3"}, "c1"}, {{}, ""}}, {S::Next, S::Done}, {3, 0},
       true},
      {"stores announced and none listed", 5, 3, {{{}, ""}}, {S::Unrecognised}, {0}, true},
      {"nothing announced, nothing listed", 0, 3, {{{}, ""}}, {S::Done}, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The page size feeds the cap on pages.
    LawsonSearchPaging paging(c.pageSize);
    std::string sent;
    ASSERT_EQ(c.pages.size(), c.steps.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      std::string hits;
      for (const std::string& code : c.pages[i].codes)
        hits += std::string(hits.empty() ? "" : ",") + R"({"fields": {"kyo_id": ")" + code + R"("}})";
      const std::string cursor =
          c.pages[i].cursor.empty() ? std::string() : R"("search_after": [")" + c.pages[i].cursor + R"("])";
      // found is always written as a string here, so the total comes out as c.found.
      LawsonSearchPage page = Parse(Answer(hits, R"("found": ")" + std::to_string(c.found) + "\"", cursor));
      ASSERT_TRUE(page.recognised);
      // Take changes the page it is given: repeated codes are removed, so the size checked next is
      // what goes on.
      EXPECT_EQ(paging.Take(page, sent), c.steps[i]) << "page " << i + 1;
      EXPECT_EQ(page.stores.size(), c.kept[i]) << "page " << i + 1;
      // Each page is judged against the cursor of the page before it, which is "" for the first.
      sent = page.cursor;
    }
    EXPECT_EQ(paging.announced(), c.found);
    EXPECT_EQ(paging.Short(), c.shortOfFound);
  }
}
