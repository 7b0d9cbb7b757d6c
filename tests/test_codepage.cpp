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

TEST(Codepage, DecodeUtf8) {
  const std::vector<Case> cases = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"東京都千代田区１−２", DecodeUtf8("東京都千代田区１−２")},
      {"10:00〜22:00", "10:00\x81\x60"
                       "22:00"}, // the wave dash becomes CP932's ～
      {"ｶﾞ", "\xB6\xDE"},
      // A character without a CP932 form is "?"; the rest is still converted.
      {"caf\xC3\xA9!", "caf?!"},
      // Four-byte sequences are well formed: one "?" for each, not an empty result.
      {"店\xF0\x9F\x8D\x99店", DecodeUtf8("店") + "?" + DecodeUtf8("店")},
      {"\xF0\x9F\x98\x80\xF0\xA0\x80\x8B", "??"},
      // Malformed anywhere: the whole result is empty.
      {"東京\xE6", ""},     // cut off after the first byte of three
      {"東京\xE6\x9D", ""}, // cut off after two of three
      {"a\xE6"
       "bc",
       ""}, // continuation missing
      {"a\x80"
       "b",
       ""},                     // lone continuation byte
      {"\xC0\xBC", ""},         // overlong "<"
      {"\xE0\x80\xBC", ""},     // overlong "<" in three bytes
      {"\xED\xA0\x80", ""},     // a surrogate
      {"\xF4\x90\x80\x80", ""}, // beyond U+10FFFF
      {"\xF0\x9F\x8D", ""},     // four-byte sequence cut off
      {"\xFF", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecodeUtf8(c.input), c.expected) << c.input;
}

TEST(Codepage, EncodeUtf8) {
  const std::vector<Case> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {DecodeUtf8("ソ表能①髙～"), "ソ表能①髙～"},
      {"\xB6\xDE", "ｶﾞ"},
      // A byte that is no CP932 character becomes "?"; what follows is kept.
      {"a\x81 b", "a? b"},
      {"a\x81", "a?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncodeUtf8(c.input), c.expected) << c.input;
}

TEST(Codepage, EucToAnsi) {
  const std::vector<Case> cases = {
      {"", ""},
      {"ascii 1-2", "ascii 1-2"},
      {"\xC5\xEC\xB5\xFE\xC5\xD4", DecodeUtf8("東京都")},
      {"\x8E\xB6\x8E\xDE", "\xB6\xDE"},   // half-width katakana ｶﾞ
      {"\xAD\xA1", DecodeUtf8("①")},            // NEC row 13
      {"\x8F\xF4\xFB", DecodeUtf8("髙")},       // IBM extension
      {"\xA1\xC1\xA1\xDD", DecodeUtf8("～－")}, // the Microsoft forms of ～ and －
      // JIS X 0212 character that CP932 lacks: "?" and the rest converted.
      {"\x8F\xB0\xA1"
       "\xC5\xEC",
       "?" + DecodeUtf8("東")},
      {"a\xFF"
       "b",
       "a?b"},
      {"\xC5\xEC\xB5", DecodeUtf8("東") + "?"}, // cut off at the end
      // Read up to the first NUL.
      {std::string("\xC5\xEC\0\xB5\xFE", 5), DecodeUtf8("東")},
      {std::string("\0abc", 4), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EucToAnsi(c.input), c.expected) << c.input;
}

TEST(Codepage, ToFullWidth) {
  const std::vector<Case> cases = {
      {"", ""},
      {"0123456789", DecodeUtf8("０１２３４５６７８９")},
      {"Ab z!~", DecodeUtf8("Ａｂ　ｚ！～")},
      {"\\-'\"", DecodeUtf8("＼－＇＂")},
      {"\xB6\xDE\xB7\xDE\xCA\xDF\xCE\xDE\xB3\xDE", DecodeUtf8("ガギパボヴ")},
      // The last rows of each range: ﾄﾞ, ﾎﾟ, and ﾅ and ﾜ, which take no mark.
      {"\xC4\xDE\xCE\xDF\xC5\xDE\xDC\xDF", DecodeUtf8("ドポナ゛ワ゜")},
      // Marks after kana that take none stay as marks of their own.
      {"\xB1\xDE\xC5\xDF\xDE", DecodeUtf8("ア゛ナ゜゛")},
      {"\xB1\xB2\xB3\xA1\xA2\xA3\xB0\xAF", DecodeUtf8("アイウ。「」ーッ")},
      // Two-byte characters stay, their trail bytes ("\", "A", "@") included.
      {DecodeUtf8("ソ表ア　東京"), DecodeUtf8("ソ表ア　東京")},
      {DecodeUtf8("渋谷区") + "1-2", DecodeUtf8("渋谷区１－２")},
      {"\t\r\n", "\t\r\n"},
      {std::string("12\0"
                   "3",
                   4),
       DecodeUtf8("１２")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToFullWidth(c.input), c.expected) << c.input;
}
