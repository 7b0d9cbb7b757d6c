// The value rules today's two services are read by: the same field text gives the same
// record field whether it came from the Lawson search or the FamilyMart points, and bad bytes
// in an answer cost a mark, not the field.
#include "chains/store_values.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "chains/familymart/familymart_points_parse.h"
#include "chains/lawson/lawson_search_parse.h"
#include "common/codepage.h"
#include "common/json_value.h"
#include "common/lines.h"
#include "tests/support/record_support.h"

using namespace varunda;

namespace {

// One Lawson store with the given fields (JSON member texts), as the search answers it.
std::string LawsonAnswer(const std::string& fields) {
  return "{\"result\":{\"hits\":{\"found\":\"1\",\"hit\":[{\"fields\":{\"kyo_id\":\"1\"" +
         (fields.empty() ? "" : "," + fields) + "}}]}}}";
}

// One public FamilyMart store with the given members and extra fields.
std::string FamilyMartAnswer(const std::string& members, const std::string& extra) {
  return "{\"items\":[{\"key\":\"1\"" + (members.empty() ? "" : "," + members) +
         ",\"extra_fields\":{\"PublicFlg\":\"1\"" + (extra.empty() ? "" : "," + extra) + "}}]}";
}

StoreRecord Lawson(const std::string& answer) {
  const LawsonSearchPage page = ParseLawsonSearch(SplitLines(answer), "map");
  EXPECT_TRUE(page.recognised) << answer;
  if (page.stores.size() != 1)
    return {};
  return test::Utf8(page.stores[0].record);
}

StoreRecord FamilyMart(const std::string& answer) {
  std::tm today{};
  today.tm_year = 126;
  const FamilyMartPointsAnswer read = ParseFamilyMartPoints(answer, "map", today);
  EXPECT_TRUE(read.recognised) << answer;
  if (read.stores.size() != 1)
    return {};
  return test::Utf8(read.stores[0].record);
}

} // namespace

TEST(StoreValues, PostalCodesOfEitherServiceReadAlike) {
  struct Case {
    const char* zip;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"1600023", "〒160-0023"},   {"160-0023", "〒160-0023"},   {"〒160-0023", "〒160-0023"},
      {"〒1600023", "〒160-0023"}, {" 160-0023 ", "〒160-0023"}, {"〒 160-0023", "〒160-0023"},
      {"16-00023", ""},            {"160-002", ""},              {"１６００００２", ""},
      {"160_0023", ""},            {"〒", ""},                   {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zip);
    EXPECT_EQ(EncodeUtf8(PostalCodeOfZip(c.zip), Unconvertible::Marked), c.expected);
    const std::string zip = "\"" + std::string(c.zip) + "\"";
    EXPECT_EQ(Lawson(LawsonAnswer("\"zip_code\":" + zip)).postalCode, c.expected);
    EXPECT_EQ(FamilyMart(FamilyMartAnswer("", "\"ZipCode\":" + zip)).postalCode, c.expected);
  }
}

TEST(StoreValues, NamesCarryTheBrandOnceTrimmed) {
  struct Case {
    const char* name;
    const char* lawson;
    const char* familyMart;
  };
  const std::vector<Case> cases = {
      {"新宿店", "ローソン新宿店", "ファミリーマート新宿店"},
      {"  新宿店\\t", "ローソン新宿店", "ファミリーマート新宿店"},
      {"ローソン新宿店", "ローソン新宿店", "ファミリーマートローソン新宿店"},
      {"ファミリーマート新宿店", "ローソンファミリーマート新宿店", "ファミリーマート新宿店"},
      {" ファミリーマート新宿店 ", "ローソンファミリーマート新宿店", "ファミリーマート新宿店"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "\"name\":\"" + std::string(c.name) + "\"";
    EXPECT_EQ(Lawson(LawsonAnswer(name)).name, c.lawson);
    EXPECT_EQ(FamilyMart(FamilyMartAnswer(name, "")).name, c.familyMart);
  }
}

TEST(StoreValues, HoursAreWrittenAsTheStorePagesWriteThem) {
  struct Case {
    const char* opens;
    const char* closes;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"06:00", "24:00", "6:00～24:00"}, {"0600", "2400", "6:00～24:00"},   {"6:00", "23:30", "6:00～23:30"},
      {"07:00:00", "23:00:00", "7:00～23:00"}, {"10:00", "21:00", "10:00～21:00"}, {"00:00", "09:00", "0:00～9:00"},
      {"早朝", "24:00", "早朝～24:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opens);
    EXPECT_EQ(Lawson(LawsonAnswer("\"col_7\":\"0\",\"col_8\":\"" + std::string(c.opens) + "\",\"col_9\":\"" +
                                  c.closes + "\""))
                  .hours,
              c.expected);
    EXPECT_EQ(FamilyMart(FamilyMartAnswer("", "\"I1\":\"" + std::string(c.opens) + "～" + c.closes + "\"")).hours,
              c.expected);
  }
  EXPECT_EQ(Lawson(LawsonAnswer(R"("col_7":"1")")).hours, "24時間");
  EXPECT_EQ(FamilyMart(FamilyMartAnswer("", R"("I1":" 24時間 ")")).hours, "24時間");
  EXPECT_EQ(FamilyMart(FamilyMartAnswer("", R"("I1":"")")).hours, "");
}

TEST(StoreValues, AByteOrderMarkBeforeEitherAnswerIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(Lawson(bom + LawsonAnswer(R"("name":"新宿店")")).name, "ローソン新宿店");
  EXPECT_EQ(FamilyMart(bom + FamilyMartAnswer(R"("name":"新宿店")", "")).name, "ファミリーマート新宿店");
}

// Bytes that are no UTF-8 cost one mark each; the readable rest of the value and the answer
// itself are kept.
TEST(StoreValues, BadBytesBecomeAMarkAndTheRestIsKept) {
  struct Case {
    const char* what;
    std::string name;  // as it stands in the JSON text
    const char* branch; // the branch name as written (UTF-8)
  };
  const std::vector<Case> cases = {
      {"a stray byte before the name", "\xFF新宿店", "?新宿店"},
      {"a continuation byte alone", "新\x80宿店", "新?宿店"},
      {"a sequence cut short", "新\xE6\x96宿店", "新??宿店"},
      {"an overlong slash", "\xC0\xAF新宿店", "??新宿店"},
      {"an encoded surrogate", "\xED\xA0\x80新宿店", "???新宿店"},
      {"a lone high surrogate escape", "\\ud800新宿店", "?新宿店"},
      {"a lone low surrogate escape", "新宿\\udc00店", "新宿?店"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "\"name\":\"" + c.name + "\"";
    EXPECT_EQ(Lawson(LawsonAnswer(name)).name, "ローソン" + std::string(c.branch));
    EXPECT_EQ(FamilyMart(FamilyMartAnswer(name, "")).name, "ファミリーマート" + std::string(c.branch));
  }
  // The JSON reader itself: each malformed byte is U+FFFD, well-formed text passes as it is.
  const std::optional<JsonValue> value = ReadJson("\"a\xFF\xF0\x9F\x8D\x99\xC3\"");
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(value->text, "a\xEF\xBF\xBD\xF0\x9F\x8D\x99\xEF\xBF\xBD");
}
