/*
 * Tests the 7-Eleven search body builder and answer parser without any network.
 * SevenElevenSearchBody and SevenElevenDateHour are checked against fixed local times.
 * ParseSevenEleven is fed lines loaded from JSON fixtures, sometimes edited line by line first,
 * together with a fixed map host and a stop callback. The helpers below build the times, load the
 * fixtures, parse with a callback that never stops, and reduce the results to store codes, so each
 * test compares a total and a list of codes. The parser reads line by line: the count on the
 * fixture's second line sets the total, and tests rewrite or drop that line to steer the outcome.
 */
#include "chains/seven_eleven/seven_eleven_parse.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/lines.h"
#include "common/sjis.h"
#include "tests/support/record_support.h"
#include "tests/support/test_support.h"

using namespace varunda;

namespace {

constexpr const char* kMapHost = "map.seven.test";

// Builds a struct tm from calendar fields. tm_year counts from 1900 and tm_mon from 0, so
// LocalTime(2025, 4, 1, 14, 5) sets tm_year to 125 and tm_mon to 3. Weekday, day of the year and
// DST stay zero.
std::tm LocalTime(int year, int month, int day, int hour, int minute) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return t;
}

// Loads a fixture from the test data's seven_eleven folder as lines. An empty result is flagged
// with the fixture's name, but it is still returned, so the calling test carries on with no lines.
Lines Fixture(const std::string& name) {
  Lines lines = LoadLines(test::DataPath("seven_eleven/" + name));
  EXPECT_FALSE(lines.empty()) << name;
  return lines;
}

// Parses with kMapHost and a stop callback that never asks to stop. Only StopRequestEndsTheReading
// calls ParseSevenEleven directly, to pass one that does.
SevenElevenStores Parse(const Lines& lines) {
  return ParseSevenEleven(lines, kMapHost, [] { return false; });
}

// Keeps only the codes, in record order, so a test checks both which stores survived and in what
// order.
std::vector<std::string> Codes(const SevenElevenStores& stores) {
  std::vector<std::string> codes;
  for (const StoreRecord& record : stores.records)
    codes.push_back(record.code);
  return codes;
}

} // namespace

// Each case pairs a two-digit prefecture code with a local time. The body must carry the date-hour
// as the bound on col_2 and the code as pre_code, each at a fixed offset. The case for 23:59
// expects 2024123123, so minutes are dropped, not rounded.
TEST(SevenElevenBody, CarriesDateHourAndPrefecture) {
  struct Case {
    std::string code;
    std::tm local;
    std::string dateHour;
  };
  const std::vector<Case> cases = {
      {"13", LocalTime(2025, 4, 1, 14, 5), "2025040114"},
      {"01", LocalTime(2024, 12, 31, 23, 59), "2024123123"},
      {"47", LocalTime(2025, 1, 2, 0, 0), "2025010200"},
  };
  for (const Case& c : cases) {
    const std::string body = SevenElevenSearchBody(c.code, c.local);
    EXPECT_EQ(SevenElevenDateHour(c.local), c.dateHour);
    // Every case gives the same length because the code is always two characters and the date-hour
    // always ten.
    EXPECT_EQ(body.size(), 737u) << c.code;
    EXPECT_NE(body.find(R"({"field":"col_2","value":")" + c.dateHour + R"(","comparison_operator":"<="})"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find(R"({"field":"pre_code","value":")" + c.code + R"(","comparison_operator":"="})"),
              std::string::npos)
        << body;
    // The body holds no space, CR or LF, which is what keeps the offsets below fixed.
    EXPECT_EQ(body.find_first_of(" \r\n"), std::string::npos);
    // The date-hour follows the 105 bytes of the first conditions; the code follows 222 more.
    EXPECT_EQ(body.substr(105, 10), c.dateHour);
    EXPECT_EQ(body.substr(337, 2), c.code);
    // rfind starting at position 0 can only match at the start, so this checks the opening text as
    // a prefix.
    EXPECT_EQ(
        body.rfind(R"({"search_conditions":[{"field":"col_10","value":"1","comparison_operator":"="},)", 0),
        0u);
    // The last 19 characters must be exactly the closing corp_id member and its brace.
    EXPECT_EQ(body.substr(body.size() - 19), R"("corp_id":"711map"})");
  }
}

TEST(SevenElevenParse, ReadsEveryFieldOfCompleteStores) {
  const SevenElevenStores stores = Parse(Fixture("two_stores.json"));
  // The count line ends in a comma, as JSON members do.
  EXPECT_EQ(stores.total, 2);
  // This is an ASSERT rather than an EXPECT because the comparisons below index records 0 and 1.
  ASSERT_EQ(stores.records.size(), 2u);

  // Flags in table order whatever the answer's order; no zip code gives no postal mark.
  EXPECT_EQ(test::Utf8(stores.records[0]), (StoreRecord{
                                               .code = "123456",
                                               .name = "セブン東京店",
                                               .postalCode = "",
                                               .address = "東京都千代田区1丁目2-3",
                                               .telephone = "03-1234-5678",
                                               .services = "たばこ、ATM",
                                               .hours = "",
                                               .remarks = "",
                                               .latitude = "35.681236",
                                               .longitude = "139.767125",
                                               .pageUrl = "https://map.seven.test/711map/info/123456",
                                           }));
  // The look-ahead for the first store's missing col_55 stops at the next store's "{".
  EXPECT_EQ(test::Utf8(stores.records[1]), (StoreRecord{
                                               .code = "654321",
                                               .name = "セブン京都店",
                                               .postalCode = "〒6008001",
                                               .address = "京都府京都市12-3",
                                               .telephone = "075-123-4567",
                                               .services = "ペットボトル回収機",
                                               .hours = "",
                                               .remarks = "",
                                               .latitude = "35.0",
                                               .longitude = "135.75",
                                               .pageUrl = "https://map.seven.test/711map/info/654321",
                                           }));
}

TEST(SevenElevenParse, CountLineDecidesHowManyStoresAreWritten) {
  struct Case {
    std::string countLine; // replaces the fixture's count line; "" removes it
    int total;
    std::vector<std::string> codes;
  };
  // The total follows the count even when fewer stores are listed. A count of 1 caps the records
  // at the first store. A missing, non-numeric or negative count gives a total of 0 and no stores
  // at all.
  const std::vector<Case> cases = {
      {R"(  "found": 2)", 2, {"123456", "654321"}},
      {R"(  "found": 5,)", 5, {"123456", "654321"}}, // fewer complete stores: all of them
      {R"(  "found": 1,)", 1, {"123456"}},           // more stores than counted: only the count
      {R"(  "found": 0,)", 0, {}},
      {R"(  "found": "many",)", 0, {}},
      {R"(  "found": -3,)", 0, {}},
      {"", 0, {}},
  };
  const Lines fixture = Fixture("two_stores.json");
  // Checks the premise of the cases: the count must sit on the fixture's second line, because each
  // case rewrites or erases lines[1].
  ASSERT_EQ(Trimmed(fixture[1]), R"("found": 2,)");
  for (const Case& c : cases) {
    Lines lines = fixture;
    if (c.countLine.empty()) {
      lines.erase(lines.begin() + 1);
    } else {
      lines[1] = c.countLine;
    }
    const SevenElevenStores stores = Parse(lines);
    EXPECT_EQ(stores.total, c.total) << c.countLine;
    EXPECT_EQ(Codes(stores), c.codes) << c.countLine;
  }
}

// A store the answer gives twice is one store: its line is written once.
TEST(SevenElevenParse, EachStoreCodeIsKeptOnce) {
  // Rewriting every occurrence of the second code into the first makes the fixture list one store
  // twice.
  Lines lines = Fixture("two_stores.json");
  for (std::string& line : lines)
    line = ReplaceAll(line, "654321", "123456");
  const SevenElevenStores stores = Parse(lines);
  // The total still reads 2, taken from the count line, while only one record is kept.
  EXPECT_EQ(stores.total, 2);
  EXPECT_EQ(Codes(stores), std::vector<std::string>{"123456"});
}

TEST(SevenElevenParse, StoreWithoutCol57IsNotWrittenAndLeavesNothingBehind) {
  // The fixture announces three stores. The second one, 100002, has no col_57 and is dropped
  // whole, while the count stays 3.
  const SevenElevenStores stores = Parse(Fixture("incomplete_store.json"));
  EXPECT_EQ(stores.total, 3);
  ASSERT_EQ(Codes(stores), (std::vector<std::string>{"100001", "100003"}));
  // The third store has no zip code, telephone or flag lines: the second store's stay unseen.
  EXPECT_EQ(test::Utf8(stores.records[1]), (StoreRecord{
                                               .code = "100003",
                                               .name = "セブン三号店",
                                               .postalCode = "",
                                               .address = "",
                                               .telephone = "",
                                               .services = "",
                                               .hours = "",
                                               .remarks = "",
                                               .latitude = "",
                                               .longitude = "",
                                               .pageUrl = "https://map.seven.test/711map/info/100003",
                                           }));
  // The first store's fields are its own: its telephone as read, and an empty services field.
  EXPECT_EQ(EncodeUtf8(stores.records[0].telephone, Unconvertible::Marked), "011-111-1111");
  EXPECT_EQ(stores.records[0].services, "");
}

// A one-line answer, no lines at all, and an HTML error page all lack a count line the parser can
// read.
TEST(SevenElevenParse, AnswersWithoutAReadableCountGiveNoStore) {
  const std::vector<Lines> answers = {
      Fixture("one_line.json"),
      Lines{},
      SplitLines("<html><body>503 Service Unavailable</body></html>\r\n"),
  };
  for (const Lines& lines : answers) {
    const SevenElevenStores stores = Parse(lines);
    EXPECT_EQ(stores.total, 0);
    EXPECT_TRUE(stores.records.empty());
  }
}

// A stop callback that returns true from the start leaves no records; the total is not checked
// here.
TEST(SevenElevenParse, StopRequestEndsTheReading) {
  const SevenElevenStores stopped =
      ParseSevenEleven(Fixture("two_stores.json"), kMapHost, [] { return true; });
  EXPECT_TRUE(stopped.records.empty());
}
