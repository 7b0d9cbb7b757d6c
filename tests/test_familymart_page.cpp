/*
 * Checks how one store's detail page is read into a record: the page address, each labelled cell,
 * the postal line, the joined service and payment items, the coordinates and the name. Pages are
 * either built line by line around a heading or loaded from a full fixture. The parser returns the
 * address as written in storeAddress, apart from the record's normalised address. It reads nothing
 * that stands after the coordinates.
 */
#include <gtest/gtest.h>

#include <string>

#include "chains/familymart/familymart_page_parse.h"
#include "common/codepage.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "tests/support/record_support.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

// Never asks for a stop, so each Parse reads the whole page.
const StopRequested kRunning = [] { return false; };

FamilyMartPage Parse(const Lines& lines) { return ParseFamilyMartPage(lines, kRunning); }

// A page made of the given lines around a name, closed by a line no cell may gather.
Lines Page(std::initializer_list<const char*> body) {
  // The h1 gives the page a name, so a case only fails on the field it is about.
  Lines lines{"<html>", "<h1>ファミリーマート店</h1>"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.push_back("</html>");
  return lines;
}

// Only the code varies; the account and command pieces are fixed.
TEST(FamilyMartPageUrl, BuiltFromTheCodeAlone) {
  EXPECT_EQ(FamilyMartPageUrl("as.example", "123"),
            "https://as.example/famima/detailMap?account=famima&accmd=0&bid=123");
}

// The code and page address stay empty because the page parser fills neither. storeAddress keeps
// the page's full-width digits while the record's address is normalised.
TEST(FamilyMartPage, ReadsEveryFieldOfAFullPage) {
  const FamilyMartPage page = Parse(LoadLines(test::DataPath("familymart/page_full.html")));
  const StoreRecord expected{
      .code = "",
      .name = "ファミリーマート丸の内A&amp;B店", // character references stay as written
      .postalCode = "〒100-0001",
      .address = "東京都千代田区千代田1-1",
      .telephone = "03-1234-5678",               // the opening cell line is no piece
      .services = "ATM 、マルチコピー機、現金 ", // items keep the blank before title=
      .hours = "7:00 23:00",                     // 営業時間（平日） is the hours label
      .remarks = "",
      .latitude = "35.6850068766104", // var bx 503712.43 / var by 128454.4 seconds of arc
      .longitude = "139.91689734028",
      .pageUrl = "", // the later h1 and TEL stand after the coordinates and are not read
  };
  EXPECT_EQ(test::Utf8(page.record), expected);
  EXPECT_EQ(EncodeUtf8(page.storeAddress, Unconvertible::Marked), "東京都千代田区千代田１－１");
}

TEST(FamilyMartPage, PostalLineNeedsSevenCharacters) {
  struct Case {
    const char* line;
    const char* postal;
  };
  // Only seven bare digits after a colon become a 〒 code with a hyphen after the third digit, so
  // 1000001 becomes 〒100-0001. Six digits, a missing colon or another key all leave the field
  // empty.
  const Case cases[] = {
      {"\"postal\": \"1000001\",", "〒100-0001"},
      {"\"postal\":\"100-0001\"", ""}, // already hyphenated: left to the lookup
      {"\"postal\": \"100001\"", ""},
      {"\"postal\" \"1000001\"", ""}, // no ":"
      {"\"zip\": \"1000001\"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeUtf8(Parse(Page({c.line})).record.postalCode, Unconvertible::Marked), c.postal) << c.line;
  }
}

TEST(FamilyMartPage, ServicesAndPaymentJoin) {
  const char* atm = "<div><img alt=\"ATM\" title=\"ATM\"></div>";
  const char* copier = "<div><img alt=\"コピー\"title=\"コピー\"></div>";
  const char* cash = "<div><img alt=\"現金\" title=\"現金\"></div>";
  const char* untitled = "<div><img alt=\"現金\"></div>";
  struct Case {
    Lines lines;
    const char* services;
  };
  // Service and payment items share one field, joined by 、 in page order. Each item is the alt
  // text up to title=, blanks kept, so the ATM item ends in a blank and the copier item does not.
  // An img without title= adds nothing, and a cell with no items adds no separator.
  const Case cases[] = {
      {Page({"<th>設備、サービス</th>", atm, copier, "</td>", "<th>決済手段</th>", untitled, "</td>"}),
       "ATM 、コピー"},
      {Page({"<th>決済手段</th>", cash, copier, "</td>"}), "現金 、コピー"},
      {Page({"<th>決済手段</th>", untitled, "</td>"}), ""},
      {Page({"<th>設備、サービス</th>", copier, "</td>", "<th>決済手段</th>", cash, "</td>"}),
       "コピー、現金 "},
      // A label whose first following line closes the cell gathers nothing.
      {Page({"<th>設備、サービス</th>", "</td>", atm}), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EncodeUtf8(Parse(c.lines).record.services, Unconvertible::Marked), c.services);
}

// The telephone cell holds twenty numbered lines, yet only the first nineteen are gathered, joined
// by single blanks as 1 2 … 19.
TEST(FamilyMartPage, CellsStopAtTheirLimitAndBeforeTheLastLine) {
  Lines text{"<h1>店</h1>", "<th>TEL</th>"};
  for (int i = 1; i <= 20; ++i)
    text.push_back(std::to_string(i));
  text.push_back("</td>");
  std::string nineteen;
  for (int i = 1; i <= 19; ++i)
    nineteen += (i > 1 ? " " : "") + std::to_string(i);
  EXPECT_EQ(Parse(text).record.telephone, nineteen);

  // Of two hundred items the 199th is joined after 、, while the 200th never appears.
  Lines items{"<h1>店</h1>", "<th>決済手段</th>"};
  for (int i = 1; i <= 200; ++i)
    items.push_back("<div alt=\"" + std::to_string(i) + "\"title=\"\">");
  items.push_back("</td>");
  const std::string gathered = Parse(items).record.services;
  EXPECT_NE(gathered.find(DecodeUtf8("、199")), std::string::npos);
  EXPECT_EQ(gathered.find("200"), std::string::npos);

  // The page's last line is never gathered, even without a closing cell line.
  EXPECT_EQ(Parse(Lines{"<h1>店</h1>", "<th>TEL</th>", "03-1", "03-2"}).record.telephone, "03-1");
}

// Full-width digits and the long dash become ASCII in the record, so ４ー２ー８ becomes 4-2-8.
// storeAddress keeps the text as written.
TEST(FamilyMartPage, AddressIsNormalisedAndRemembered) {
  const FamilyMartPage page = Parse(Page({"<th>住所</th>", "<td>", "東京都港区芝公園４ー２ー８", "</td>"}));
  EXPECT_EQ(EncodeUtf8(page.record.address, Unconvertible::Marked), "東京都港区芝公園4-2-8");
  EXPECT_EQ(EncodeUtf8(page.storeAddress, Unconvertible::Marked), "東京都港区芝公園４ー２ー８");
  // An empty address cell leaves both alone.
  EXPECT_TRUE(Parse(Page({"<th>住所</th>", "</td>"})).storeAddress.empty());
}

TEST(FamilyMartPage, PositionNeedsBothCoordinateLines) {
  struct Case {
    Lines lines;
    const char* latitude;
  };
  // Both bx and by need an = followed by a number, quoted or not, with or without a semicolon. A
  // word, a negative value or inf leaves both coordinates empty, which the longitude check in the
  // loop confirms.
  const Case cases[] = {
      {Page({"var bx = \"503712.43\";", "var by = \"128454.4\";"}), "35.6850068766104"},
      {Page({"var bx=503712.43;", "var by=128454.4"}), "35.6850068766104"},
      {Page({"var bx = \"503712.43\";", "var by \"128454.4\";"}), ""}, // latitude line without "="
      {Page({"var bx = \"503712.43\";", "var by = \"north\";"}), ""},
      {Page({"var bx = \"-503712.43\";", "var by = \"128454.4\";"}), ""},
      {Page({"var bx = \"inf\";", "var by = \"128454.4\";"}), ""},
      {Lines{"<h1>店</h1>", "var by = \"128454.4\";", "var bx = \"503712.43\";"}, ""}, // bx is the last line
  };
  for (const Case& c : cases) {
    const StoreRecord record = Parse(c.lines).record;
    EXPECT_EQ(record.latitude, c.latitude);
    EXPECT_EQ(record.longitude.empty(), std::string(c.latitude).empty());
  }
}

// Tags inside the h1 are dropped but its blanks stay, and of two headings the later one gives the
// name. A page with no h1 has an empty name, yet its other cells are still read.
TEST(FamilyMartPage, NameComesFromTheLastH1BeforeThePosition) {
  EXPECT_EQ(EncodeUtf8(Parse(Lines{"<h1>A</h1>", "<h1> <b>B</b> </h1>", "x"}).record.name, Unconvertible::Marked), " B ");
  const FamilyMartPage nameless = Parse(
      Lines{"<th>住所</th>", "東京都港区芝公園4", "</td>", "var bx = 503712.43;", "var by = 128454.4;"});
  EXPECT_TRUE(nameless.record.name.empty());
  EXPECT_FALSE(nameless.record.address.empty());
}

TEST(FamilyMartPage, AStopOnlyCutsTheReading) {
  for (const Lines& lines : {LoadLines(test::DataPath("familymart/page_full.html")),
                             Lines{"<h1>店</h1>", "<th>営業時間</th>", "7:00", "23:00", "</td>"}}) {
    // Each page goes to the support helper as a callable that parses under a given stop and
    // returns the record. The second page is small, with a two-line hours cell.
    test::ExpectAStopOnlyCuts([&lines](const StopRequested& stop) { return ParseFamilyMartPage(lines, stop).record; });
  }
}

} // namespace
} // namespace varunda
