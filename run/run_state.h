#pragma once
// The state one run shares between the worker, the adapters and the front end's progress
// operations. One object per run, passed by reference; the worker writes it, the front end
// reads it only inside a progress operation (while the worker waits) or after the run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.h"
#include "common/settings.h"
#include "common/store_record.h"
#include "run/outcome.h"

namespace varunda {

enum class Chain { SevenEleven = 0, Lawson = 1, FamilyMart = 2 };

// The chain's name on the command line and in file names.
std::string_view ChainName(Chain chain);

class CsvWriter;
class Progress;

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

struct RunState {
  RunState(Chain chain, Progress& progress, RunEnv env, std::filesystem::path scratchFile);

  Chain chain;
  Progress& progress;
  RunEnv env;
  // Tells one run from another, for adapters that keep what they fetched for the whole run.
  const std::uint64_t runId;

  CsvWriter* OutFile = nullptr;  // open only while Collect runs
  int StoreDone = 0;             // stores handled so far in the current prefecture
  int StoreTotal = 0;            // stores found for the current prefecture
  std::string AreaName;          // prefecture in progress (CP932)
  std::vector<std::string> WorkList;
  std::filesystem::path ScratchFileName;  // full path of "tmp.dat"

  // 0 = no store handled yet, 1 = at least one.
  std::atomic<int> RunStatus{0};
  std::atomic<bool> Running{false};

  // Full path of the output file when it could not be opened or written ("%s に書き込めません").
  std::string OutputError;

  // What was written and what was missed, kept by the adapters as they go.
  RunTally tally;
  // How the run ended; settled before RunFinished.
  RunResult result;

  // The stop request (cancel, close, SIGINT), set from another thread. The request in flight
  // is finished first.
  void Terminate() { stop_.store(true, std::memory_order_relaxed); }
  bool Terminated() const { return stop_.load(std::memory_order_relaxed); }
  // A stop that does not wait: the request in flight is broken off at once.
  void Abort();

  // Writes the store's record line in the chain's layout; a write failure stops the run like
  // a cancel.
  void WriteRecord(const StoreRecord& record);

  // The outcome of one request the run made, for the counts.
  void NoteRequest(const RequestResult& result);
  // A page the run needed and could not read because its request failed. A postal-code
  // answer is counted apart: its store is still written, without the code.
  enum class Need { Page, PostalCode };
  void NoteMissing(std::string_view what, const std::string& url, const RequestResult& result,
                   Need need = Need::Page);
  // A page that was answered but that its reader does not recognise; the first one of the
  // run is kept in the settings folder as it arrived.
  void NoteUnrecognised(std::string_view what, const std::string& url);
  void NoteRecognised() { ++tally.recognised; }

private:
  std::atomic<bool> stop_{false};
};

}  // namespace varunda
