// The command line's own words: columns by display width, the live line's times.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "cli/cli_progress.h"
#include "cli/display_width.h"
#include "common/codepage.h"

using namespace varunda;
using namespace varunda::cli;

TEST(DisplayWidth, WideCharactersTakeTwoColumns) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0},
      {"lawson", 6},
      {"郵便番号", 8},
      {"lawson 店舗ページ", 7 + 10},
      {"ｱｲｳ", 3},    // half-width katakana: one column each
      {"ＡＢ１", 6}, // full-width forms
      {"応答あり・形式一致", 18},
      {"é", 1},
      {"\xE9\x83", 2}, // a sequence cut short: its bytes one column each
  };
  for (const auto& [text, width] : cases)
    EXPECT_EQ(DisplayWidth(text), width) << text;
  EXPECT_EQ(PadToWidth("郵便番号", 10), "郵便番号  ");
  EXPECT_EQ(PadToWidth("郵便番号", 4), "郵便番号");
}

namespace {

struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  CliProgress::Clock clock() {
    return [this] { return now; };
  }
};

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  return text;
}

// The status line last drawn on the terminal.
std::string LastLiveLine(const std::string& text) {
  const auto at = text.rfind("\r\033[K");
  return at == std::string::npos ? std::string() : text.substr(at + 4);
}

} // namespace

TEST(CliProgress, ALongRunOnATerminalShowsElapsedAndTimeLeft) {
  using namespace std::chrono_literals;
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live ? "terminal" : "not a terminal");
    FakeClock time;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(file);
    CliProgress progress(Chain::FamilyMart, file.get(), live, time.clock());
    progress.ProgressInit(4);
    progress.ProgressStep();
    const std::string tokyo = DecodeUtf8("東京都");
    progress.ShowFetchCount({tokyo, 3, 10});
    time.now += 59s;
    progress.ShowFetchCount({tokyo, 10, 10});
    if (live) {
      EXPECT_EQ(LastLiveLine(Contents(file.get())).find("経過"), std::string::npos) << "under a minute";
    }

    time.now += 31s; // 1:30 in, one prefecture of four done and half of the second
    progress.ProgressStep();
    progress.ShowFetchCount({tokyo, 5, 10});
    const std::string text = Contents(file.get());
    if (live) {
      EXPECT_EQ(LastLiveLine(text),
                "[2/4] ファミリーマート店舗 - 東京都 : 5/10件 取得中...  経過 0:01:30 残り約 0:02:30");
    } else {
      EXPECT_EQ(text.find("経過"), std::string::npos) << "a log gets no times: " << text;
    }

    time.now += 2h; // the third prefecture still being counted: the estimate rests on the two done
    progress.ProgressStep();
    progress.ShowCounting(tokyo);
    if (live) {
      EXPECT_NE(LastLiveLine(Contents(file.get())).find("経過 2:01:30 残り約 "), std::string::npos);
    }
    progress.RunFinished({});
  }
}

TEST(CliProgress, ClockText) {
  EXPECT_EQ(ClockText(std::chrono::seconds(0)), "0:00:00");
  EXPECT_EQ(ClockText(std::chrono::seconds(3599)), "0:59:59");
  EXPECT_EQ(ClockText(std::chrono::seconds(100 * 3600 + 61)), "100:01:01");
  EXPECT_EQ(ClockText(std::chrono::seconds(-5)), "0:00:00");
}
