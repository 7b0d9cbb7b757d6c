// The scratch file read back as lines: the same split as text in memory, whatever the block
// the line ends fall on, and never more lines than a page can have.
#include "common/lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/test_support.h"

namespace varunda {
namespace {

TEST(LoadLines, SplitsAsTextInMemoryAcrossReadBlocks) {
  // Line ends of every kind at random places over several read blocks, CR LF pairs among
  // them split between two blocks, and lines longer than a block.
  std::mt19937 random(24);
  const std::string pieces[] = {"\r", "\n", "\r\n", "a", "\x82\xa0", std::string(70000, 'L'), ""};
  test::TempDir dir;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string text;
    while (text.size() < 300000)
      text += pieces[random() % std::size(pieces)];
    if (round % 2 == 1)
      text += "last line without an end";
    test::WriteFile(dir / "tmp.dat", text);
    EXPECT_EQ(LoadLines(dir / "tmp.dat"), SplitLines(text));
  }
  test::WriteFile(dir / "edge.dat", std::string(64 * 1024 - 1, 'x') + "\r\n" + "y");
  EXPECT_EQ(LoadLines(dir / "edge.dat"), (Lines{std::string(64 * 1024 - 1, 'x'), "y"}));
  EXPECT_TRUE(LoadLines(dir / "absent.dat").empty());
}

TEST(LoadLines, NeverHoldsMoreThanTheLineLimit) {
  test::TempDir dir;
  test::WriteFile(dir / "tmp.dat", std::string(kMaxLines + 10, '\n') + "tail");
  const Lines lines = LoadLines(dir / "tmp.dat");
  EXPECT_EQ(lines.size(), kMaxLines);
  EXPECT_TRUE(lines.back().empty());
}

}  // namespace
}  // namespace varunda
