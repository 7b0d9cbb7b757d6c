#pragma once
// Progress of a command-line run on stderr, in UTF-8: a live line on a terminal, one line
// per finished prefecture otherwise. On a terminal, a run longer than a minute also shows
// the time it has taken and an estimate of the time left.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "run/progress.h"
#include "run/run_state.h"

namespace varunda::cli {

// The chain's label as the window shows it ("セブンイレブン店舗", ...), UTF-8.
const char* ChainLabel(Chain chain);

// "1:02:03": hours, minutes and seconds.
std::string ClockText(std::chrono::seconds duration);

class CliProgress : public Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  CliProgress(Chain chain, std::FILE* out, bool live, Clock clock = std::chrono::steady_clock::now);
  void ProgressInit(int prefectureCount) override;
  void ProgressStep() override;
  void ShowFetchCount(const FetchProgress& fetch) override;
  void ShowCounting(const std::string& AreaName) override;
  void RunFinished(const RunResult& result) override;

 private:
  void Show(const std::string& text);
  void EndLine();
  std::string TimeText() const;

  Chain chain_;
  std::FILE* out_;
  bool live_;
  int total_ = 0;
  int step_ = 0;
  double storeFraction_ = 0;  // of the current prefecture, when its store count is known
  Clock clock_;
  std::chrono::steady_clock::time_point start_{};
  std::string last_;  // the latest status, printed as a line when the prefecture ends (not live)
};

}  // namespace varunda::cli
