#include "cli/cli_progress.h"
#include "common/codepage.h"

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
  return "";
}

CliProgress::CliProgress(Chain chain, std::FILE* out, bool live) : chain_(chain), out_(out), live_(live) {}

void CliProgress::Show(const std::string& text) {
  std::string line = "[";
  line.append(std::to_string(step_)).append("/").append(std::to_string(total_)).append("] ").append(text);
  if (live_) {
    // Carriage return and erase-line keep the status on one terminal line.
    std::fprintf(out_, "\r\033[K%s", line.c_str());
    std::fflush(out_);
  }
  last_ = line;
}

void CliProgress::EndLine() {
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
}

void CliProgress::ProgressStep() {
  EndLine();
  ++step_;
}

void CliProgress::ShowFetchCount(const FetchProgress& fetch) {
  Show(std::string(ChainLabel(chain_)) + " - " + EncodeUtf8(fetch.AreaName, Unconvertible::Marked) + " : " +
       std::to_string(fetch.StoreDone) + "/" + std::to_string(fetch.StoreTotal) + "件 取得中...");
}

void CliProgress::ShowCounting(const std::string& AreaName) {
  Show(std::string(ChainLabel(Chain::Lawson)) + " - " + EncodeUtf8(AreaName, Unconvertible::Marked) + " : 店舗数をカウント中...");
}

void CliProgress::RunFinished(const RunResult&) { EndLine(); }

}  // namespace varunda::cli
