#pragma once
// The five progress operations each front end implements. The worker calls them and waits
// until they have run; each reads what it needs from the run state.
namespace varunda {

struct RunState;

class Progress {
public:
  virtual ~Progress() = default;
  virtual void ProgressInit(const RunState& state) = 0;    // range 0..count of WorkList
  virtual void ProgressStep(const RunState& state) = 0;    // before each prefecture's adapter
  virtual void ShowFetchCount(const RunState& state) = 0;  // StoreDone/StoreTotal of AreaName
  virtual void ShowCounting(const RunState& state) = 0;    // Lawson is counting AreaName
  virtual void RunFinished(const RunState& state) = 0;     // the worker's last act
};

}  // namespace varunda
