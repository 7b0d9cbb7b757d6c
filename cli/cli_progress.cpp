/*
 * Formats the status lines of a command-line run. ProgressInit sets the prefecture count and
 * restarts the clock, ProgressStep closes the previous line and advances, and ShowFetchCount or
 * ShowCounting build the text that Show prints. In live mode each status overwrites one terminal
 * line and gets elapsed and remaining time appended. Otherwise only the latest status is kept in
 * last_ and printed once EndLine runs. The injected clock drives the estimate.
 */
#include "cli/cli_progress.h"
#include "common/codepage.h"

#include <algorithm>

#include "common/sjis.h"

namespace varunda::cli {

const char* ChainLabel(Chain chain) {
  switch (chain) {
    case Chain::SevenEleven:
      return "セブンイレブン店舗";
    case Chain::Lawson:
      return "ローソン店舗";
    case Chain::FamilyMart:
      return "ファミリーマート店舗";
  }
  // Reached only for a value outside the enumeration; callers get an empty label rather than null.
  return "";
}

namespace {

// A run this long is worth telling how long it has taken and will take.
constexpr std::chrono::seconds kShowTimeAfter{60};

}  // namespace

std::string ClockText(std::chrono::seconds duration) {
  // Negative durations print as 0:00:00. Hours do not wrap, so 90000 s gives "25:00:00".
  const long long total = duration.count() < 0 ? 0 : duration.count();
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  return text;
}

CliProgress::CliProgress(Chain chain, std::FILE* out, bool live, Clock clock)
    : chain_(chain), out_(out), live_(live), clock_(std::move(clock)), start_(clock_()) {}

// The estimate assumes the prefectures still to come take as long as those done on average,
// the current one counted by its stores done.
std::string CliProgress::TimeText() const {
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto elapsed = clock_() - start_;
  if (elapsed < kShowTimeAfter) return {};
  std::string text = "  経過 " + ClockText(duration_cast<seconds>(elapsed));
  // The fraction done is the finished prefectures plus the share of the current one. For step 3 of
  // 10 with half its stores done, (2 + 0.5) / 10 = 0.25, so 100 s elapsed leaves 300 s.
  const double done = total_ > 0 ? (std::max(step_ - 1, 0) + storeFraction_) / total_ : 0;
  // No estimate is shown at zero progress, which would divide by zero, or once everything is
  // counted.
  if (done > 0 && done < 1) {
    const auto left = std::chrono::duration<double>(elapsed) * ((1 - done) / done);
    text += " 残り約 " + ClockText(duration_cast<seconds>(left));
  }
  return text;
}

void CliProgress::Show(const std::string& text) {
  std::string line = "[";
  line.append(std::to_string(step_)).append("/").append(std::to_string(total_)).append("] ").append(text);
  if (live_) {
    line += TimeText();
    // Carriage return and erase-line keep the status on one terminal line.
    std::fprintf(out_, "\r\033[K%s", line.c_str());
    std::fflush(out_);
  }
  // Kept in both modes; EndLine also uses it to tell whether a status line is open.
  last_ = line;
}

void CliProgress::EndLine() {
  // Nothing was shown since the last end, so no empty line is printed.
  if (last_.empty()) return;
  if (live_) {
    std::fputc('\n', out_);
  } else {
    std::fprintf(out_, "%s\n", last_.c_str());
  }
  std::fflush(out_);
  last_.clear();
}

void CliProgress::ProgressInit(int prefectureCount) {
  total_ = prefectureCount;
  step_ = 0;
  start_ = clock_();
}

void CliProgress::ProgressStep() {
  EndLine();
  ++step_;
  storeFraction_ = 0;
}

void CliProgress::ShowFetchCount(const FetchProgress& fetch) {
  if (fetch.StoreTotal > 0)
    storeFraction_ = std::min(1.0, static_cast<double>(fetch.StoreDone) / fetch.StoreTotal);
  Show(std::string(ChainLabel(chain_)) + " - " + EncodeUtf8(fetch.AreaName, Unconvertible::Marked) + " : " +
       std::to_string(fetch.StoreDone) + "/" + std::to_string(fetch.StoreTotal) + "件 取得中...");
}

void CliProgress::ShowCounting(const std::string& AreaName) {
  // Uses the Lawson label whatever chain_ is.
  Show(std::string(ChainLabel(Chain::Lawson)) + " - " + EncodeUtf8(AreaName, Unconvertible::Marked) + " : 店舗数をカウント中...");
}

void CliProgress::RunFinished(const RunResult&) { EndLine(); }

}  // namespace varunda::cli
