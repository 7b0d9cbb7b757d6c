// The numbers of the store pages' positions: the Lawson page's Tokyo-datum degrees and the
// FamilyMart page's seconds of arc are read by one rule, so both readers take and refuse the
// same texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chains/familymart/familymart_page_parse.h"
#include "common/codepage.h"
#include "chains/lawson/lawson_page_parse.h"
#include "common/lines.h"
#include "common/sjis.h"

namespace varunda {
namespace {

using Position = std::pair<std::string, std::string>; // latitude, longitude as written

bool NeverStop() { return false; }

// A Lawson page whose map call carries `number` as both coordinates.
Position LawsonPosition(const std::string& number) {
  const Lines lines{"<body onload=\"ZdcEmapInit('" + number + "','" + number + "','16');\">", "end"};
  const StoreRecord record = ParseLawsonPage(lines, DecodeUtf8("東京都"), NeverStop).record;
  return {record.latitude, record.longitude};
}

// A FamilyMart page whose coordinate lines both assign `number`.
Position FamilyMartPosition(const std::string& number) {
  const Lines lines{"<h1>店</h1>", "var bx = \"" + number + "\";", "var by = \"" + number + "\";", "</html>"};
  const StoreRecord record = ParseFamilyMartPage(lines, NeverStop).record;
  return {record.latitude, record.longitude};
}

struct NumberCase {
  std::string text;
  std::optional<double> value; // none: not a number
  const char* plain;           // the same positive number as a page usually writes it
};

const std::vector<NumberCase>& Cases() {
  static const std::vector<NumberCase> cases = {
      {"35.681382", 35.681382, "35.681382"},
      {"+35.681382", 35.681382, "35.681382"},
      {"139", 139, "139"},
      {"139.", 139, "139"},
      {".5", 0.5, "0.5"},
      {"+0.5", 0.5, "0.5"},
      {"-35.681382", -35.681382, nullptr}, // a number, but no position in Japan
      {"0", 0.0, nullptr},
      {"-0.0", 0.0, nullptr},
      {"3_5", std::nullopt, nullptr},
      {"inf", std::nullopt, nullptr},
      {"+inf", std::nullopt, nullptr},
      {"infinity", std::nullopt, nullptr},
      {"nan", std::nullopt, nullptr},
      {"1e2", std::nullopt, nullptr},
      {"3.5.1", std::nullopt, nullptr},
      {"++35", std::nullopt, nullptr},
      {"+-35", std::nullopt, nullptr},
      {"35+", std::nullopt, nullptr},
      {"0x1A", std::nullopt, nullptr},
      {"35a", std::nullopt, nullptr},
      {"3 5", std::nullopt, nullptr},
      {"+", std::nullopt, nullptr},
      {"-", std::nullopt, nullptr},
      {".", std::nullopt, nullptr},
      {"+.", std::nullopt, nullptr},
      {"", std::nullopt, nullptr},
      {std::string(400, '9'), std::nullopt, nullptr}, // beyond a double's range
  };
  return cases;
}

TEST(PositionNumbers, DecimalValueReadsSignDigitsAndOnePoint) {
  for (const NumberCase& c : Cases()) {
    SCOPED_TRACE("\"" + c.text.substr(0, 20) + "\"");
    EXPECT_EQ(DecimalValue(c.text), c.value.value_or(0));
  }
}

TEST(PositionNumbers, BothPageReadersTakeAndRefuseTheSameTexts) {
  const std::pair<const char*, Position (*)(const std::string&)> readers[] = {
      {"Lawson", LawsonPosition},
      {"FamilyMart", FamilyMartPosition},
  };
  for (const auto& [chain, read] : readers) {
    for (const NumberCase& c : Cases()) {
      SCOPED_TRACE(std::string(chain) + " \"" + c.text.substr(0, 20) + "\"");
      const Position position = read(c.text);
      if (c.plain == nullptr) {
        EXPECT_EQ(position, Position{}) << "no position from a text that is no positive number";
        continue;
      }
      // The sign or the point's place changes nothing: the position is the plain number's.
      const Position plain = read(c.plain);
      EXPECT_FALSE(plain.first.empty());
      EXPECT_FALSE(plain.second.empty());
      EXPECT_EQ(position, plain);
    }
  }
}

} // namespace
} // namespace varunda
