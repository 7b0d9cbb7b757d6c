/*
 * Exercises Pattern compiled ignoring case, over UTF-16 lines: identifier matches, searching from
 * an offset, a pattern that fails to compile, and a multi-megabyte line searched on a small-stack
 * thread. Conversions between Shift_JIS bytes and UTF-16 are checked for round trips and '?'
 * replacement. SearchDelimited is then held to the same spans as the lazy pattern, over random
 * lines and very long repeated-marker lines. Each AllMatches walks matches by feeding the previous
 * end back as the next start offset.
 */
#include "regex/pattern.h"
#include "common/codepage.h"

#include <random>

#include "regex/delimited_scan.h"

#include "common/sjis.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

using namespace varunda;

namespace {

// An opening marker, then a lazy group that stops at the first closing marker, then that closing
// marker.
const std::u16string kIdPattern = u"inf%2F(.*?)%2F%3Fp_s1";

// Every non-overlapping match, as the Lawson list walks them.
std::vector<std::u16string> AllMatches(const Pattern& pattern, std::u16string_view subject) {
  std::vector<std::u16string> found;
  std::size_t from = 0;
  while (auto match = pattern.Search(subject, from)) {
    found.emplace_back(subject.substr(match->begin, match->end - match->begin));
    // An empty match would return the same span forever, so the walk then steps one past its
    // start. Otherwise it resumes at the match end, which keeps matches from overlapping.
    from = match->end > match->begin ? match->end : match->begin + 1;
  }
  return found;
}

// Runs `work` on a thread with a deliberately small stack: a search that recursed per
// character of a long line would crash here.
void RunOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // 256 KiB: a frame per character of a six-million-character line would not fit.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // pthread_create takes a non-const void*, so const is cast away here. body casts it back and
  // only calls work.
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
  // Joining before returning keeps work, and what it captures by reference, alive until the thread
  // is done.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

} // namespace

TEST(Pattern, FindsEveryStoreIdentifierIgnoringCase) {
  const Pattern pattern = Pattern::CompileIgnoreCase(kIdPattern);
  ASSERT_TRUE(pattern.ok());
  const std::u16string line =
      u"<a href=\"x?inf%2FA1%2F%3Fp_s1\">a</a> <a href=\"y?INF%2FB2%2F%3FP_S1\">b</a>";
  EXPECT_EQ(AllMatches(pattern, line),
            (std::vector<std::u16string>{u"inf%2FA1%2F%3Fp_s1", u"INF%2FB2%2F%3FP_S1"}));
}

TEST(Pattern, LazyGroupStopsAtTheNearestClosingMarker) {
  const Pattern pattern = Pattern::CompileIgnoreCase(kIdPattern);
  ASSERT_TRUE(pattern.ok());
  struct Case {
    std::u16string subject;
    std::vector<std::u16string> expected;
  };
  const std::vector<Case> cases = {
      {u"inf%2F1%2F%3Fp_s1inf%2F2%2F%3Fp_s1", {u"inf%2F1%2F%3Fp_s1", u"inf%2F2%2F%3Fp_s1"}},
      {u"inf%2F1 x %2F%3Fp_s1 y %2F%3Fp_s1", {u"inf%2F1 x %2F%3Fp_s1"}},
      // Nested opening markers: the first one opens, matches never overlap.
      {u"inf%2Finf%2F9%2F%3Fp_s1", {u"inf%2Finf%2F9%2F%3Fp_s1"}},
      {u"inf%2F%2F%3Fp_s1", {u"inf%2F%2F%3Fp_s1"}}, // an empty identifier
      // "." does not cross a line break.
      {u"inf%2F1\n%2F%3Fp_s1", {}},
      {u"inf%2F1 without end", {}},
      {u"", {}},
      {u"ｲﾝﾌ inf%2F東京%2F%3Fp_s1", {u"inf%2F東京%2F%3Fp_s1"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AllMatches(pattern, c.subject), c.expected) << Utf16ToSjis(c.subject);
}

TEST(Pattern, SearchFromAnOffset) {
  const Pattern pattern = Pattern::CompileIgnoreCase(u"ab");
  ASSERT_TRUE(pattern.ok());
  const std::u16string subject = u"abxAB";
  const auto second = pattern.Search(subject, 1);
  ASSERT_TRUE(second.has_value());
  // From offset 1 the lowercase "ab" at 0 is skipped, so the uppercase "AB" at 3 to 5 is found.
  EXPECT_EQ(second->begin, 3u);
  EXPECT_EQ(second->end, 5u);
  // From 4 only "B" remains. An offset past the end yields no match rather than failing.
  EXPECT_FALSE(pattern.Search(subject, 4).has_value());
  EXPECT_FALSE(pattern.Search(subject, 99).has_value());
}

TEST(Pattern, BadPatternIsNotOk) {
  const Pattern pattern = Pattern::CompileIgnoreCase(u"inf(");
  EXPECT_FALSE(pattern.ok());
  EXPECT_FALSE(pattern.Search(u"inf(").has_value());
  Pattern moved = Pattern::CompileIgnoreCase(u"x");
  Pattern target = std::move(moved);
  EXPECT_TRUE(target.ok());
}

TEST(Pattern, MultiMegabyteLineOnASmallStack) {
  const std::size_t filler = 6 * 1024 * 1024;
  std::u16string line = u"inf%2FA1%2F%3Fp_s1";
  line += u"inf%2F"; // an identifier megabytes long: the lazy group walks all of it
  line.append(filler, u'x');
  line += u"%2F%3Fp_s1";
  line.append(filler, u'y');
  line += u"INF%2FZ9%2F%3FP_S1 inf%2F never closed";
  line.append(filler, u'z');

  std::vector<std::size_t> lengths;
  RunOnSmallStack([&] {
    const Pattern pattern = Pattern::CompileIgnoreCase(kIdPattern);
    // Returning leaves lengths empty, so the expectation below fails instead of the thread using a
    // pattern that did not compile.
    if (!pattern.ok())
      return;
    for (const auto& match : AllMatches(pattern, line))
      lengths.push_back(match.size());
  });
  // The three lengths are the first 18-character identifier, the 6-character opening plus the x
  // filler plus the 10-character closing, and the uppercase 18-character one. The last opening
  // marker has no closing after it, so it gives no match.
  EXPECT_EQ(lengths, (std::vector<std::size_t>{18, 6 + filler + 10, 18}));
}

TEST(Pattern, Utf16Conversions) {
  const std::string sjis = DecodeUtf8("ソ表ｶﾞ東京") + "abc";
  const std::u16string utf16 = SjisToUtf16(sjis);
  EXPECT_EQ(utf16, u"ソ表ｶﾞ東京abc");
  EXPECT_EQ(Utf16ToSjis(utf16), sjis);
  // A lead byte 0x81 followed by a space, which is no valid trail byte, becomes '?', and the space
  // survives.
  EXPECT_EQ(SjisToUtf16("a\x81 b"), u"a? b");
  // An unpaired surrogate and é, which has no Shift_JIS code, each become one '?'.
  EXPECT_EQ(Utf16ToSjis(u"a\xD800"
                        u"b\u00E9"),
            "a?b?");
  EXPECT_EQ(Utf16ToSjis(u"\U0001F600"), "?");
  EXPECT_EQ(SjisToUtf16(""), u"");
}

namespace varunda {
namespace {

// The plain scan the Lawson list uses must find exactly what the lazy pattern finds.
std::vector<std::pair<std::size_t, std::size_t>> AllMatches(
    const std::function<std::optional<Pattern::Match>(std::size_t)>& search) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t from = 0;
  while (auto match = search(from)) {
    spans.emplace_back(match->begin, match->end);
    // Every delimited match holds both markers, so end exceeds begin and the walk always advances.
    from = match->end;
  }
  return spans;
}

TEST(DelimitedScan, FindsWhatTheLazyPatternFinds) {
  const Pattern pattern = Pattern::CompileIgnoreCase(u"inf%2F(.*?)%2F%3Fp_s1");
  ASSERT_TRUE(pattern.ok());
  // Lines built from pieces of both markers, in every case, so openings nest, overlap with
  // closings and stay open.
  const std::u16string pieces[] = {u"inf%2F", u"INF%2f", u"%2F%3Fp_s1", u"%2f%3fP_S1", u"%2F", u"%3F",
                                   u"p_s1", u"in", u"x", u"\u3042", u"inf%2F%2F%3Fp_s1"};
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::u16string line;
    const int count = std::uniform_int_distribution<int>(0, 12)(random);
    for (int i = 0; i < count; ++i)
      line += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(random)];
    const auto expected = AllMatches([&](std::size_t from) { return pattern.Search(line, from); });
    const auto scanned =
        AllMatches([&](std::size_t from) { return SearchDelimited(line, u"inf%2F", u"%2F%3Fp_s1", from); });
    ASSERT_EQ(scanned, expected) << "round " << round;
  }
}

TEST(DelimitedScan, HostileMegabyteLinesEndWithTheirMatches) {
  struct Case {
    std::u16string unit;
    std::u16string tail;
    std::size_t matches;
  };
  const Case cases[] = {
      {u"inf%2F", u"", 0},                // openings that never close
      {u"inf%2F", u"%2F%3Fp_s1", 1},      // all of them closed by one marker at the end
      {u"%2F%3Fp_s", u"", 0},             // closings that never complete
      {u"inf%2F1%2F%3Fp_s1", u"", 0},     // a match in every unit: counted below
  };
  for (const Case& c : cases) {
    std::u16string line;
    while (line.size() < 3'000'000)
      line += c.unit;
    line += c.tail;
    const auto spans =
        AllMatches([&](std::size_t from) { return SearchDelimited(line, u"inf%2F", u"%2F%3Fp_s1", from); });
    // A unit holding a whole match yields one span per unit. The line stops growing at 166,667
    // units of 18, which is 3,000,006 characters, so 3,000,006 / 18 gives 166,667 spans. The other
    // units use their listed count.
    EXPECT_EQ(spans.size(), c.matches == 0 && c.unit.ends_with(u"p_s1") ? line.size() / c.unit.size() : c.matches);
  }
}

}  // namespace
}  // namespace varunda
