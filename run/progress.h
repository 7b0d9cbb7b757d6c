#pragma once
// The five progress operations each front end implements. The worker calls them in order;
// each carries what it shows as values, so a front end never reads the worker's state.
#include <string>

namespace varunda {

struct RunResult;

// Where the adapters are in the prefecture in progress.
struct FetchProgress {
  std::string AreaName;  // the prefecture (CP932)
  int StoreDone = 0;     // stores handled so far
  int StoreTotal = 0;    // stores found
};

class Progress {
public:
  virtual ~Progress() = default;
  virtual void ProgressInit(int prefectureCount) = 0;                 // range 0..prefectureCount
  virtual void ProgressStep() = 0;                                    // before each prefecture's adapter
  virtual void ShowFetchCount(const FetchProgress& fetch) = 0;        // each time StoreDone rises
  virtual void ShowCounting(const std::string& AreaName) = 0;         // Lawson is counting AreaName
  virtual void RunFinished(const RunResult& result) = 0;              // the worker's last act
};

}  // namespace varunda
