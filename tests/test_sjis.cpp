#include "common/sjis.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace varunda;

namespace {

struct FindCase {
  std::string text;
  std::string pattern;
  std::size_t from;
  std::size_t expected;
};

} // namespace

TEST(Sjis, ConvertsLiteralsAndBack) {
  EXPECT_EQ(DecodeUtf8("東京都"), "\x93\x8C\x8B\x9E\x93\x73");
  EXPECT_EQ(DecodeUtf8("ソ表"), "\x83\x5C\x95\x5C");
  EXPECT_EQ(EncodeUtf8(DecodeUtf8("ファミリーマート１２３"), Unconvertible::Marked), "ファミリーマート１２３");
  // A lone lead byte at the end is not a character of its own.
  EXPECT_EQ(EncodeUtf8("a\x83", Unconvertible::Marked), "a\xEF\xBF\xBD");
  EXPECT_EQ(EncodeUtf8("a\x83"), "a?");
  // A malformed sequence empties what the services sent, and is only marked where it is shown.
  EXPECT_EQ(DecodeUtf8("a\xFF\xE6\x9D\xB1"), "");
  EXPECT_EQ(DecodeUtf8("a\xFF\xE6\x9D\xB1", Unconvertible::Marked), "a?\x93\x8C");
}

TEST(Sjis, TrimmedRemovesControlsAndSpacesOnly) {
  EXPECT_EQ(Trimmed(std::string(" \t\r\n\0x y\x01 ", 10)), "x y");
  EXPECT_EQ(Trimmed(" \x1F "), "");
  EXPECT_EQ(Trimmed(""), "");
  // The ideographic space is a character, not white space, here.
  const std::string ideographic = DecodeUtf8("　店　");
  EXPECT_EQ(Trimmed(" " + ideographic + "\r"), ideographic);
}

TEST(Sjis, FindStepsOverTwoByteCharacters) {
  const std::vector<FindCase> cases = {
      {"abcabc", "bc", 1, 2},
      {"abcabc", "bc", 3, 5},
      {"abcabc", "bc", 0, 2},
      {"abcabc", "bc", 6, 0},
      {"abcabc", "BC", 1, 0}, // case-sensitive
      {"abc", "", 1, 0},
      {"", "a", 1, 0},
      {"ab", "abc", 1, 0},
      // ソ is 83 5C and 表 is 95 5C: their trail byte is the backslash.
      {DecodeUtf8("ソ表"), "\\", 1, 0},
      {DecodeUtf8("ソ") + "\\", "\\", 1, 3},
      // ア is 83 41: the "A" inside it is no match.
      {DecodeUtf8("アA"), "A", 1, 3},
      // The ideographic space is 81 40 ("@"), the long-vowel mark 81 5B ("[").
      {DecodeUtf8("　@"), "@", 1, 3},
      {DecodeUtf8("ー["), "[", 1, 3},
      // A start position on a trail byte moves on to the next character.
      {DecodeUtf8("ソ") + "\\", "\\", 2, 3},
      {DecodeUtf8("東京都東京"), DecodeUtf8("東京"), 2, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Find(c.text, c.pattern, c.from), c.expected)
        << c.text << " / " << c.pattern << " from " << c.from;
  EXPECT_TRUE(Contains("xyz", "yz"));
  EXPECT_FALSE(Contains(DecodeUtf8("ソ"), "\\"));
}

TEST(Sjis, CutAndRestFrom) {
  struct Case {
    long long p;
    long long n;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {1, 3, "abc"}, {2, 2, "bc"},  {4, 10, "def"}, {6, 1, "f"}, {7, 1, ""},
      {0, 2, "ab"},  {-5, 2, "ab"}, {3, 0, ""},     {3, -1, ""}, {1, 100, "abcdef"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Cut("abcdef", c.p, c.n), c.expected) << c.p << "," << c.n;
  EXPECT_EQ(RestFrom("abcdef", 3), "cdef");
  EXPECT_EQ(RestFrom("abcdef", 7), "");
  EXPECT_EQ(RestFrom("abcdef", 0), "abcdef");
}

TEST(Sjis, ReplaceAllIgnoresAsciiCaseOnly) {
  struct Case {
    std::string text;
    std::string pattern;
    std::string replacement;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"inf%2FA1%2F%3Fp_s1", "inf%2F", "", "A1%2F%3Fp_s1"},
      {"INF%2fx", "inf%2F", "", "x"},
      {"aaaa", "aa", "b", "bb"}, // left to right, no overlap
      {"aaa", "aa", "b", "ba"},
      {"abc", "", "x", "abc"},
      {"abc", "x", "y", "abc"},
      {"", "a", "b", ""},
      {"<BR>a<br>b<Br>", "<br>", "/", "/a/b/"},
      // Trail bytes: the backslash of ソ and 表 is not replaced.
      {DecodeUtf8("ソ表") + "\\", "\\", "/", DecodeUtf8("ソ表") + "/"},
      // The trail "A" of ア (83 41) is not a letter to fold.
      {DecodeUtf8("ア") + "a", "A", "x", DecodeUtf8("ア") + "x"},
      // Nor is a trail byte folded: "a" never finds the trail "A" of ア (83 41), nor "A" the
      // trail "a" of ヂ (83 61).
      {DecodeUtf8("ア"), "a", "x", DecodeUtf8("ア")},
      {DecodeUtf8("ヂ"), "A", "x", DecodeUtf8("ヂ")},
      // Two-byte characters compare exactly: ア (83 41) must not match 83 61.
      {DecodeUtf8("ア"), "\x83\x61", "x", DecodeUtf8("ア")},
      {DecodeUtf8("東京都東京"), DecodeUtf8("東京"), "T", "T" + DecodeUtf8("都") + "T"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text << " / " << c.pattern;
}

TEST(Sjis, BeginsWith) {
  EXPECT_TRUE(BeginsWith("https://x", "https://"));
  EXPECT_TRUE(BeginsWith("abc", ""));
  EXPECT_FALSE(BeginsWith("ab", "abc"));
  EXPECT_FALSE(BeginsWith("Abc", "abc"));
}

TEST(Sjis, IntValue) {
  struct Case {
    std::string text;
    long long expected;
  };
  const std::vector<Case> cases = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-13", -13},
      {"007", 7},
      {"", 0},
      {"-", 0},
      {"+", 0},
      {" 5", 0},
      {"5 ", 0},
      {"12a", 0},
      {"1.5", 0},
      {"0x10", 0},
      {DecodeUtf8("１２"), 0},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", -9223372036854775807LL - 1},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IntValue(c.text), c.expected) << c.text;
}
