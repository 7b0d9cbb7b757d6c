#pragma once
// Helpers for the tests that run the collector as a whole: a progress that records what the
// worker reports, a record line taken apart into its fields, and varunda-cli as a child process.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "run/progress.h"
#include "run/run_state.h"
#include "tests/support/test_support.h"

namespace varunda::test {

// One ShowFetchCount call: the prefecture (UTF-8) and its store counts at that moment.
struct FetchCount {
  std::string area;
  int done;
  int total;
  bool operator==(const FetchCount&) const = default;
};

// Records the worker's reports. The hooks run on the worker's thread inside the report and may
// stop the run through `stop`, as a user's cancel would at that moment.
class RecordingProgress : public Progress {
public:
  void ProgressInit(int prefectureCount) override { prefectures = prefectureCount; }
  void ProgressStep() override { ++steps; }
  void ShowFetchCount(const FetchProgress& fetch) override;
  void ShowCounting(const std::string& AreaName) override;
  void RunFinished(const RunResult&) override { ++finished; }

  int prefectures = -1;
  int steps = 0;
  int counting = 0;
  int finished = 0;
  std::vector<FetchCount> counts;
  // The front end's stop request, handed to the run.
  StopToken stop;
  std::function<void(const FetchProgress&)> onFetchCount;
  std::function<void()> onCounting;
};

// The field texts of one record line ("a","b",...,), with doubled quotes made single again;
// empty when the line is not a whole record line. Works on CP932 and UTF-8 lines alike: neither
// a quote nor a comma is ever a CP932 trail byte.
std::vector<std::string> SplitFields(const std::string& line);

// A synthetic address with the full-width digits and hyphens the simulator writes made half-width.
std::string HalfWidthDigits(std::string text);

// varunda-cli as a child process with its own settings folder (VARUNDA_HOME) and its standard
// error kept in that folder. No VARUNDA_ variable of the test's own environment reaches it.
class CliProcess {
public:
  TempDir home;
  std::vector<std::string> env; // extra "NAME=value" entries
  std::filesystem::path program = VARUNDA_CLI_PATH; // a copy elsewhere may stand in
  bool closeStdout = false;     // the child starts with descriptor 1 closed

  // The child's id, or -1 when it could not be started.
  pid_t Spawn(const std::vector<std::string>& args) const;
  // The same with VARUNDA_PAUSE_SCALE set, to shorten or skip the polite pauses.
  pid_t Spawn(const std::vector<std::string>& args, const std::string& pauseScale) const;
  // The exit code, 1000 + the signal number when a signal ended it, -1 when there is no such child.
  static int Wait(pid_t pid);
  int Run(const std::vector<std::string>& args) const { return Wait(Spawn(args)); }
  std::string Err() const;
  std::string Out() const;  // what the child wrote to standard output

private:
  pid_t SpawnWith(const std::vector<std::string>& args, std::vector<std::string> envStore) const;
};

} // namespace varunda::test
