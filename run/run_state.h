#pragma once
// One run's pieces: what it was given (RunContext), its stop request (StopToken) and the
// worker's own account of it (RunState), which the front ends never read.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.h"
#include "common/settings.h"
#include "common/store_record.h"
#include "run/ledger.h"
#include "run/outcome.h"
#include "run/progress.h"

namespace varunda {

enum class Chain { SevenEleven = 0, Lawson = 1, FamilyMart = 2 };

// The chain's name on the command line and in file names.
std::string_view ChainName(Chain chain);
// The chain of that name; nothing for any other text.
std::optional<Chain> ChainNamed(std::string_view name);

class CsvWriter;

// What the adapters need from outside the run: the service hosts, the HTTP client, the
// politeness pause and the clock. Tests replace the pause and the clock.
struct RunEnv {
  Services services;
  HttpClient* http = nullptr;
  double pauseScale = 1.0;
  std::function<void(std::chrono::milliseconds)> sleep;  // default: std::this_thread::sleep_for
  std::function<std::tm()> japanTime;                     // default: now in Japan (UTC+9)

  // Sleeps the politeness pause `ms`, scaled by pauseScale.
  void Pause(std::chrono::milliseconds ms) const;
  // The time in Japan, whatever the machine's zone: the services' dates are Japan's.
  std::tm Now() const;
};

// What a run is given when it starts and keeps unchanged to its end; the worker and the
// front end may both read it at any time.
struct RunContext {
  RunContext(RunEnv env, std::filesystem::path scratchFile);

  RunEnv env;
  std::filesystem::path ScratchFileName;  // full path of "tmp.dat"
};

// The stop request of one run (cancel, close, a signal), set from any thread. The worker
// sees it between requests and between stores and finishes the request in flight first.
class StopToken {
public:
  explicit StopToken(HttpClient* http = nullptr) : http_(http) {}
  void Terminate() { stop_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return stop_.load(std::memory_order_relaxed); }
  // A stop that does not wait: the request in flight is broken off at once.
  void Abort();

private:
  std::atomic<bool> stop_{false};
  HttpClient* http_;
};

// The worker's side of one run, handed to the adapters: what they were given, the stop, the
// progress display, the prefecture in progress and the ledger of what became of every page.
// Only the worker's thread touches it.
class RunState {
public:
  RunState(Chain chain, const RunContext& context, const StopToken& stop, Progress& progress);

  const Chain chain;
  const RunContext& context;
  const StopToken& stop;
  Progress& progress;

  std::string AreaName;  // prefecture in progress (CP932)
  int StoreDone = 0;     // stores handled so far in the current prefecture
  int StoreTotal = 0;    // stores found for the current prefecture
  // What a chain's adapter keeps from the run's first prefecture for its later ones (the
  // FamilyMart points service answers the whole country at once). The adapter makes it on
  // the first prefecture; it ends with this RunState, at the run's end, so no run ever sees
  // another's.
  std::any adapterKeep;
  // The prefectures whose adapter returned with nothing missed, no stop and no write failure.
  PrefectureSet readCompletely;

  // The adapters end early once this holds: a stop was asked for, or the output file can take
  // no more.
  bool Terminated() const { return writeFailed_ || stop.Terminated(); }

  // The progress operations, with the prefecture in progress as it stands.
  void ShowFetchCount() { progress.ShowFetchCount(FetchProgress{AreaName, StoreDone, StoreTotal}); }
  void ShowCounting() { progress.ShowCounting(AreaName); }

  // Writes the store's record line in the chain's layout; a write failure ends the run with
  // the lines written so far.
  void WriteRecord(const StoreRecord& record);

  // The fate of every page and request; the fetch helper and the readers write it.
  RunLedger& ledger() { return ledger_; }
  const RunTally& tally() const { return ledger_.tally(); }
  // An answer its reader does not recognise; the first one of the run is kept in the settings
  // folder as it arrived.
  void Unrecognised(std::string_view what, const std::string& url);
  // The copy of the first unrecognised answer, once one was kept.
  const std::filesystem::path& unrecognisedCopy() const { return unrecognisedCopy_; }

  // The run driver's: the open output file, and the file a failure to write names.
  void SetOutput(CsvWriter* out) { out_ = out; }
  void OutputFailed(const std::filesystem::path& file);
  // The full path of the file that could not be written; empty while all is well.
  const std::string& outputError() const { return outputError_; }

private:
  CsvWriter* out_ = nullptr;  // open only while Collect runs
  RunLedger ledger_;
  std::filesystem::path unrecognisedCopy_;
  std::string outputError_;
  bool writeFailed_ = false;
};

}  // namespace varunda
