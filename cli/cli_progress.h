#pragma once
// Progress of a command-line run on stderr, in UTF-8: a live line on a terminal, one line
// per finished prefecture otherwise.
#include <cstdio>
#include <string>

#include "run/progress.h"
#include "run/run_state.h"

namespace varunda::cli {

// The chain's label as the window shows it ("セブンイレブン店舗", ...), UTF-8.
const char* ChainLabel(Chain chain);

class CliProgress : public Progress {
 public:
  CliProgress(Chain chain, std::FILE* out, bool live);
  void ProgressInit(int prefectureCount) override;
  void ProgressStep() override;
  void ShowFetchCount(const FetchProgress& fetch) override;
  void ShowCounting(const std::string& AreaName) override;
  void RunFinished(const RunResult& result) override;

 private:
  void Show(const std::string& text);
  void EndLine();

  Chain chain_;
  std::FILE* out_;
  bool live_;
  int total_ = 0;
  int step_ = 0;
  std::string last_;  // the latest status, printed as a line when the prefecture ends (not live)
};

}  // namespace varunda::cli
