#pragma once
// The state one run shares between the worker, the adapters and the front end's progress
// operations. One object per run, passed by reference; the worker writes it, the front end
// reads it only inside a progress operation (while the worker waits) or after the run.
#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/http.h"
#include "common/settings.h"

namespace varunda {

enum class Chain { SevenEleven = 0, Lawson = 1, FamilyMart = 2 };

// The eleven fields of one record line, CP932 texts.
using Record = std::array<std::string, 11>;

class CsvWriter;
class Progress;

// What the adapters need from outside the run: the service hosts, the HTTP client, the
// politeness pause and the clock. Tests replace the pause and the clock.
struct RunEnv {
  Services services;
  HttpClient* http = nullptr;
  double pauseScale = 1.0;
  std::function<void(std::chrono::milliseconds)> sleep;  // default: std::this_thread::sleep_for
  std::function<std::tm()> localTime;                     // default: localtime_r(now)

  // Sleeps the politeness pause `ms`, scaled by pauseScale.
  void Pause(std::chrono::milliseconds ms) const;
  std::tm Now() const;
};

struct RunState {
  RunState(Chain chain, Progress& progress, RunEnv env, std::filesystem::path scratchFile);

  Chain chain;
  Progress& progress;
  RunEnv env;

  CsvWriter* OutFile = nullptr;  // open only while Collect runs
  int StoreDone = 0;             // stores handled so far in the current prefecture
  int StoreTotal = 0;            // stores found for the current prefecture
  std::string AreaName;          // prefecture in progress (CP932)
  std::vector<std::string> WorkList;
  std::filesystem::path ScratchFileName;  // full path of "tmp.dat"

  // 0 = no store handled yet, 1 = at least one, 9 = services unreachable (set at the end).
  std::atomic<int> RunStatus{0};
  std::atomic<bool> Running{false};

  // Full path of the output file when it could not be opened or written ("%s に書き込めません").
  std::string OutputError;

  // The stop request (cancel, close, SIGINT), set from another thread.
  void Terminate() { stop_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return stop_.load(std::memory_order_relaxed); }

  // Writes one record line; a write failure stops the run like a cancel.
  void WriteRecord(const Record& record);

private:
  std::atomic<bool> stop_{false};
};

}  // namespace varunda
