#include "common/text_helpers.h"

#include "common/codepage.h"
#include "common/sjis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varunda;

namespace {

struct Case {
  std::string input;
  std::string expected;
};

} // namespace

TEST(TextHelpers, StripTags) {
  const std::vector<Case> cases = {
      {"", ""},
      {"no markup", "no markup"},
      {"<b>bold</b> text", "bold text"},
      {"<br>", ""},
      {"a<br />b", "ab"},
      {"<td\nclass=\"x\">cell</td>", "cell"}, // a tag may span a line break
      {"<>x", "x"},
      {"1 < 2", "1 < 2"},    // lone "<" stays
      {"1 < 2 <b>x", "1 x"}, // the first "<" opens a tag up to the next ">"
      {"a > b", "a > b"},    // lone ">" stays
      {"x<b>y<i", "xy<i"},   // an unclosed "<" stays with what follows
      {"<<b>>", ">"},
      {Sjis("ソ<b>表</b>"), Sjis("ソ表")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StripTags(c.input), c.expected) << c.input;
}

TEST(TextHelpers, SplitToList) {
  struct SplitCase {
    std::string text;
    std::string delimiter;
    std::vector<std::string> expected;
  };
  const std::vector<SplitCase> cases = {
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {",a,,b,", ",", {"a", "b"}},
      {",,,", ",", {}},
      {" a , b ", ",", {" a ", " b "}}, // pieces are not trimmed
      {"a<br>b<br><br>c<br>", "<br>", {"a", "b", "c"}},
      {"a<b", "<br>", {"a<b"}},
      {"abc", "", {"abc"}}, // an empty delimiter is never found
      {Sjis("東京・大阪・・名古屋"), Sjis("・"), {Sjis("東京"), Sjis("大阪"), Sjis("名古屋")}},
      // "\" inside ソ and 表 is a trail byte, not a delimiter.
      {Sjis("ソ表") + "\\x", "\\", {Sjis("ソ表"), "x"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> list;
    SplitToList(c.text, c.delimiter, list);
    EXPECT_EQ(list, c.expected) << c.text << " / " << c.delimiter;
  }
  // Appends and never clears.
  std::vector<std::string> list = {"kept"};
  SplitToList("x|y", "|", list);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "x", "y"}));
}

TEST(TextHelpers, NormalizeDigits) {
  const std::vector<Case> cases = {
      {"", ""},
      {Sjis("１ー２ー３"), "1-2-3"},
      {Sjis("１２３－４５"), "123-45"},
      {Sjis("０３‐１２３４‐５６７８"), "03-1234-5678"},
      {Sjis("１０ー２"), "10-2"},
      {Sjis("1ー2"), Sjis("1ー2")},                // long-vowel mark after a half-width digit stays
      {Sjis("ローソン"), Sjis("ローソン")},        // and anywhere else
      {Sjis("ＡＢＣ　１"), Sjis("ＡＢＣ") + " 1"}, // full-width letters stay
      {Sjis("丁目９ー"), Sjis("丁目") + "9-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeDigits(c.input), c.expected) << c.input;
}

TEST(TextHelpers, DecodeUnicodeEscapes) {
  const std::vector<Case> cases = {
      {"", ""},
      {"\\u6771\\u4eac", Sjis("東京")},
      {"\\U6771\\U4EAC", Sjis("東京")}, // upper-case U and hex digits
      {"\\u4e01\\u76ee1-2", Sjis("丁目") + "1-2"},
      {"\\u30bb\\u30d6\\u30f31-2", Sjis("セブン") + "1-2"},
      {"\\u0020", "0020"}, // the space trims away: the piece stays as it was
      {"\\u0000", "0000"},
      {"\\ud83d", "d83d"},        // a lone surrogate has no CP932 form
      {"\\u00e9", "00e9"},        // nor has é
      {"\\u0041\\u0020x", "Ax"},  // a decoded space trims away even before a tail
      {"\\u6771\\u", Sjis("東")}, // an empty piece is skipped
      {"\\uzz", "zz"},            // no digit reads as code 0, which trims away
      {"\\u6771 1", Sjis("東") + " 1"},
      // Plain text before the first escape is kept, not read as digits.
      {"abcd\\u6771", "abcd" + Sjis("東")},
      {"plain", "plain"},
      // The "\" of ソ (83 5C) followed by "u" is no escape.
      {Sjis("ソu") + "\\u6771", Sjis("ソu東")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeUnicodeEscapes(c.input), c.expected) << c.input;
}

TEST(TextHelpers, FormEncode) {
  const std::vector<Case> cases = {
      {"", ""},
      {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
      {"a b", "a+b"},
      {"/?&=%+~,:;#\"<>", "%2f%3f%26%3d%25%2b%7e%2c%3a%3b%23%22%3c%3e"},
      {std::string("\x00\x7f\xff", 3), "%00%7f%ff"},
      {Sjis("東京都"), "%93%8c%8b%9e%93s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormEncode(c.input), c.expected) << c.input;
  // The Lawson keyword is the UTF-8 name encoded two and three times: every "%" of a
  // pass becomes "%25" in the next.
  const std::string k2 = FormEncode(FormEncode(EncodeUtf8(Sjis("東京都"))));
  EXPECT_EQ(k2, "%25e6%259d%25b1%25e4%25ba%25ac%25e9%2583%25bd");
  EXPECT_EQ(FormEncode(k2), "%2525e6%25259d%2525b1%2525e4%2525ba%2525ac%2525e9%252583%2525bd");
}
