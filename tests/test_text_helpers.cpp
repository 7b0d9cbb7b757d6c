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
      {DecodeUtf8("ソ<b>表</b>"), DecodeUtf8("ソ表")},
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
      {DecodeUtf8("東京・大阪・・名古屋"), DecodeUtf8("・"), {DecodeUtf8("東京"), DecodeUtf8("大阪"), DecodeUtf8("名古屋")}},
      // "\" inside ソ and 表 is a trail byte, not a delimiter.
      {DecodeUtf8("ソ表") + "\\x", "\\", {DecodeUtf8("ソ表"), "x"}},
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
      {DecodeUtf8("１ー２ー３"), "1-2-3"},
      {DecodeUtf8("１２３－４５"), "123-45"},
      {DecodeUtf8("０３‐１２３４‐５６７８"), "03-1234-5678"},
      {DecodeUtf8("１０ー２"), "10-2"},
      {DecodeUtf8("1ー2"), DecodeUtf8("1ー2")},                // long-vowel mark after a half-width digit stays
      {DecodeUtf8("ローソン"), DecodeUtf8("ローソン")},        // and anywhere else
      {DecodeUtf8("ＡＢＣ　１"), DecodeUtf8("ＡＢＣ") + " 1"}, // full-width letters stay
      {DecodeUtf8("丁目９ー"), DecodeUtf8("丁目") + "9-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizeDigits(c.input), c.expected) << c.input;
}

TEST(TextHelpers, DecodeUnicodeEscapes) {
  const std::vector<Case> cases = {
      {"", ""},
      {"\\u6771\\u4eac", DecodeUtf8("東京")},
      {"\\U6771\\U4EAC", DecodeUtf8("東京")}, // upper-case U and hex digits
      {"\\u4e01\\u76ee1-2", DecodeUtf8("丁目") + "1-2"},
      {"\\u30bb\\u30d6\\u30f31-2", DecodeUtf8("セブン") + "1-2"},
      {"\\u0020", "0020"}, // the space trims away: the piece stays as it was
      {"\\u0000", "0000"},
      {"\\ud83d", "d83d"},        // a lone surrogate has no CP932 form
      {"\\u00e9", "00e9"},        // nor has é
      {"\\u0041\\u0020x", "Ax"},  // a decoded space trims away even before a tail
      {"\\u6771\\u", DecodeUtf8("東")}, // an empty piece is skipped
      {"\\uzz", "zz"},            // no digit reads as code 0, which trims away
      {"\\u6771 1", DecodeUtf8("東") + " 1"},
      // Plain text before the first escape is kept, not read as digits.
      {"abcd\\u6771", "abcd" + DecodeUtf8("東")},
      {"plain", "plain"},
      // The "\" of ソ (83 5C) followed by "u" is no escape.
      {DecodeUtf8("ソu") + "\\u6771", DecodeUtf8("ソu東")},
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
      {DecodeUtf8("東京都"), "%93%8c%8b%9e%93s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormEncode(c.input), c.expected) << c.input;
  // The Lawson keyword is the UTF-8 name encoded two and three times: every "%" of a
  // pass becomes "%25" in the next.
  const std::string k2 = FormEncode(FormEncode(EncodeUtf8(DecodeUtf8("東京都"))));
  EXPECT_EQ(k2, "%25e6%259d%25b1%25e4%25ba%25ac%25e9%2583%25bd");
  EXPECT_EQ(FormEncode(k2), "%2525e6%25259d%2525b1%2525e4%2525ba%2525ac%2525e9%252583%2525bd");
}
