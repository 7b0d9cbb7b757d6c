/*
 * Checks the store-page parser: ParseLawsonPage takes a page's lines, a prefecture and a stop
 * callback, and returns a LawsonPage holding the StoreRecord and the address kept for the postal
 * lookup. Pages come either from fixture files or from inline UTF-8 text that EucLines converts to
 * EUC-JP before parsing. Expected values pass through DecodeUtf8 so they compare in the same form
 * the record holds. A parameterised suite checks one section per case through a member pointer,
 * and the stop tests show how far a parse gets when the callback answers true.
 */
#include "chains/lawson/lawson_page_parse.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include "common/iconv_converter.h"
#include "common/sjis.h"
#include "tests/support/record_support.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

// A stop callback that never asks to stop, so every parse below reads the whole page.
const std::function<bool()> kNeverStop = [] { return false; };

Lines FixtureLines(const std::string& name) {
  return SplitLines(test::ReadFile(test::DataPath("lawson/" + name)));
}

// A page written in UTF-8 here, served as the site does: EUC-JP.
Lines EucLines(std::string_view utf8) {
  // Converts UTF-8 to EUC-JP-MS; a character it cannot convert becomes "?". If the conversion
  // fails altogether, value_or hands SplitLines an empty text.
  IconvConverter converter("EUC-JP-MS", "UTF-8");
  return SplitLines(converter.Convert(utf8, "?", SkipUtf8Char).value_or(std::string()));
}

// The address is stored with half-width digits and hyphens (２－８－１ becomes 2-8-1), while
// addressForLookup keeps the page's own form.
TEST(LawsonPage, ReadsEverySectionOfAStorePage) {
  const LawsonPage page = ParseLawsonPage(FixtureLines("store_page.html"), DecodeUtf8("東京都"), kNeverStop);
  const StoreRecord& r = page.record;
  EXPECT_EQ(r.name, DecodeUtf8("ローソン 西新宿二丁目店"));
  EXPECT_EQ(r.address, DecodeUtf8("東京都新宿区西新宿2-8-1"));
  // The lookup gets the address as the page wrote it, before digits are made half-width.
  EXPECT_EQ(page.addressForLookup, DecodeUtf8("東京都新宿区西新宿２－８－１"));
  EXPECT_EQ(r.telephone, "03-3344-0000");
  EXPECT_EQ(r.hours, "7:00 23:00");
  // Images without alt text or with an empty one give nothing; the parking section's image is
  // not a service.
  EXPECT_EQ(r.services, DecodeUtf8("ATM、コピー、宅配便、電子マネー"));
  EXPECT_EQ(r.latitude, "35.6846084510861");
  EXPECT_EQ(r.longitude, "139.762874705622");
  // Store code, postal code and URL are the adapter's; remarks stay empty.
  EXPECT_EQ(r.code, "");
  EXPECT_EQ(r.postalCode, "");
  EXPECT_EQ(r.remarks, "");
  EXPECT_EQ(r.pageUrl, "");
}

// After the payment section nothing more is read, so sections further down (address, telephone)
// stay empty and services holds only what that section gave.
TEST(LawsonPage, PaymentSectionEndsTheParse) {
  const LawsonPage page = ParseLawsonPage(FixtureLines("payment_first.html"), DecodeUtf8("東京都"), kNeverStop);
  const StoreRecord& r = page.record;
  EXPECT_EQ(r.name, DecodeUtf8("ローソン 府中店"));
  EXPECT_EQ(r.services, DecodeUtf8("電子マネー"));
  EXPECT_EQ(r.address, "");
  EXPECT_EQ(r.telephone, "");
  EXPECT_EQ(page.addressForLookup, "");
  // Two arguments only: no comma after the longitude, so no position at all.
  EXPECT_EQ(r.latitude, "");
  EXPECT_EQ(r.longitude, "");
}

// An empty list of lines gives an empty name instead of failing.
TEST(LawsonPage, PageWithoutHeadingLineHasNoName) {
  const LawsonPage page = ParseLawsonPage(FixtureLines("no_name.html"), DecodeUtf8("東京都"), kNeverStop);
  EXPECT_EQ(page.record.name, "");
  EXPECT_TRUE(ParseLawsonPage({}, DecodeUtf8("東京都"), kNeverStop).record.name.empty());
}

struct SectionCase {
  const char* label;
  const char* page; // UTF-8
  // A member pointer, so one test body can check any string column of StoreRecord.
  std::string StoreRecord::*field;
  const char* expected; // UTF-8
};

// The case's label stands for it in test listings, instead of its bytes.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.label; }

class LawsonPageSections : public testing::TestWithParam<SectionCase> {};

TEST_P(LawsonPageSections, ReadsTheColumn) {
  const SectionCase& c = GetParam();
  // The heading gives the page a name, and the closing body line keeps the section from being the
  // response's last line, which is never read into a section.
  const std::string page = std::string("<h1 class=\"n\">\nローソン\n</h1>\n") + c.page + "</body>\n";
  const LawsonPage parsed = ParseLawsonPage(EucLines(page), DecodeUtf8("東京都"), kNeverStop);
  EXPECT_EQ(parsed.record.*c.field, DecodeUtf8(c.expected));
}

// The lambda makes each label the test name. Reading the cases: lines of a section are joined with
// single spaces; the wave dash "〜" becomes "～"; only nine of the ten lines are kept; and any
// closing tag of a d-element, here </div>, ends the section.
INSTANTIATE_TEST_SUITE_P(
    Cases, LawsonPageSections,
    testing::Values(
        SectionCase{"HoursQuestionMarkBecomesWaveDash", "<dt>営業時間</dt>\n<dd>\n7:00?23:00\n</dd>\n",
                    &StoreRecord::hours, "7:00～23:00"},
        SectionCase{"HoursWaveDashFromThePage", "<dt>営業時間</dt>\n<dd>\n7:00〜\n23:00\n</dd>\n",
                    &StoreRecord::hours, "7:00～ 23:00"},
        SectionCase{"PhoneNoneStartsWithZero", "<dt>電話番号</dt>\n<dd>\nTEL\n(非公開)\n</dd>\n",
                    &StoreRecord::telephone, ""},
        SectionCase{"PhoneLabelInsideTags", "<dt><span>電話番号</span></dt>\n<dd>\n<b>03-1</b>\n</dd>\n",
                    &StoreRecord::telephone, "03-1"},
        SectionCase{
            "ElectronicMoneyWithoutServices",
            "<dt>利用できるお支払方法</dt>\n<dd>\n<img alt=\"現金\">\n<img alt=\"電子マネー\">\n</dd>\n",
            &StoreRecord::services, "電子マネー"},
        SectionCase{"SectionStopsAtItsLimit", "<dt>営業時間</dt>\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n</dd>\n",
                    &StoreRecord::hours, "1 2 3 4 5 6 7 8 9"},
        SectionCase{"ClosingTagOfAnyDElementEndsSection", "<dt>営業時間</dt>\n7:00\n</div>\n23:00\n",
                    &StoreRecord::hours, "7:00"}),
    [](const testing::TestParamInfo<SectionCase>& info) { return std::string(info.param.label); });

// With three arguments both coordinates are set, though not to the literal values: '35.1' gives
// "35.1032787438" and '139.2' gives "139.1968644806". With two arguments neither is set.
TEST(LawsonPage, ThreeArgumentPositionGivesBothCoordinates) {
  const LawsonPage page = ParseLawsonPage(
      EucLines("<body onload=\"ZdcEmapInit('35.1','139.2','16');\">\nend\n"), DecodeUtf8("東京都"), kNeverStop);
  EXPECT_EQ(page.record.latitude, "35.1032787438");
  EXPECT_EQ(page.record.longitude, "139.1968644806");
  const LawsonPage two = ParseLawsonPage(EucLines("<body onload=\"ZdcEmapInit('35.1','139.2');\">\nend\n"),
                                         DecodeUtf8("東京都"), kNeverStop);
  EXPECT_EQ(two.record.latitude, "");
  EXPECT_EQ(two.record.longitude, "");
}

// "23:00" is the last line and no closing tag follows it, yet it is still left out of the hours.
TEST(LawsonPage, LastLineOfTheResponseIsNeverPartOfASection) {
  const LawsonPage page = ParseLawsonPage(EucLines("<h1 x>\nローソン\n<dt>営業時間</dt>\n7:00\n23:00"),
                                          DecodeUtf8("東京都"), kNeverStop);
  EXPECT_EQ(page.record.hours, "7:00");
}

// The same Fuchu page gives no name when parsed for 京都府, but is kept whole for 東京都.
TEST(LawsonPage, FuchuCityIsDroppedOnlyForKyoto) {
  const Lines lines = EucLines("<h1 class=\"n\">\nローソン 府中宮町店\n</h1>\n<dt>住所</dt>\n<dd>\n"
                               "東京都府中市宮町１－５０\n</dd>\n</body>\n");
  const LawsonPage kyoto = ParseLawsonPage(lines, DecodeUtf8("京都府"), kNeverStop);
  EXPECT_EQ(kyoto.record.name, "");
  const LawsonPage tokyo = ParseLawsonPage(lines, DecodeUtf8("東京都"), kNeverStop);
  EXPECT_EQ(tokyo.record.name, DecodeUtf8("ローソン 府中宮町店"));
  EXPECT_EQ(tokyo.record.address, DecodeUtf8("東京都府中市宮町1-50"));
}

TEST(LawsonPage, StopEndsTheParseAndKeepsTheName) {
  // The name is read with its heading line; the stop, polled after that line, ends the parse.
  const LawsonPage page =
      ParseLawsonPage(FixtureLines("store_page.html"), DecodeUtf8("東京都"), [] { return true; });
  EXPECT_EQ(page.record.name, "");
  // Here the name is read before the first stop, while the address section after it is cut.
  const Lines lines =
      EucLines("<h1 class=\"n\">\nローソン\n<dt>住所</dt>\n東京都新宿区西新宿２－８－１\n</dd>\nend\n");
  const LawsonPage named = ParseLawsonPage(lines, DecodeUtf8("東京都"), [] { return true; });
  EXPECT_EQ(named.record.name, DecodeUtf8("ローソン"));
  EXPECT_EQ(named.record.address, "");
}

TEST(LawsonPage, AStopOnlyCutsTheReading) {
  const std::string tokyo = DecodeUtf8("東京都");
  for (const Lines& lines : {FixtureLines("store_page.html"), FixtureLines("payment_first.html")}) {
    test::ExpectAStopOnlyCuts([&](const StopRequested& stop) { return ParseLawsonPage(lines, tokyo, stop).record; });
  }
  // The lookup address goes with the stored address: both or neither.
  const Lines lines =
      EucLines("<h1 class=\"n\">\nローソン\n<dt>住所</dt>\n東京都新宿区西新宿２－８－１\n</dd>\nend\n");
  // The callback turns true on its stopAt-th call, so each run stops one poll later than the last;
  // whatever the point, both addresses are set or both are empty.
  for (int stopAt = 1; stopAt < 10; ++stopAt) {
    int looks = 0;
    const LawsonPage page = ParseLawsonPage(lines, tokyo, [&] { return ++looks >= stopAt; });
    EXPECT_EQ(page.addressForLookup.empty(), page.record.address.empty()) << stopAt;
  }
}

TEST(LawsonPage, PageUrl) {
  EXPECT_EQ(LawsonPageUrl("h.example:8443", "252550"), "https://h.example:8443/p/lawson/dtl/252550/");
}

} // namespace
} // namespace varunda
