#pragma once
// The run driver: opens the output file, writes the header, walks the checked prefectures in
// list order and hands each to the chosen chain's adapter.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/csv_writer.h"
#include "run/run_state.h"

namespace varunda {

// The front end's choices, handed over as a copy when the run starts.
struct RunChoices {
  Chain chain = Chain::SevenEleven;
  std::vector<int> indexes;  // checked prefecture indexes 0-46, in list order
  std::filesystem::path output;
  OutputFormat format = OutputFormat::Csv;  // the window always writes the described CSV
  // Continue the interrupted run recorded beside the output ("<output>.resume") instead of
  // starting afresh: refused unless the record is of these very choices and its lines are
  // still the ones written.
  bool resume = false;
};

class ResumeLog;

// The adapters by chain; tests substitute their own.
struct Adapters {
  std::function<void(RunState&, const std::string& prefectureCode)> sevenEleven;  // "01".."47"
  std::function<void(RunState&, const std::string& prefectureName)> lawson;       // CP932 name
  std::function<void(RunState&, int prefectureIndex)> familyMart;                 // 0..46
};


// The prefecture indexes a run walks: those within 0-46, each once, in list order.
std::vector<int> WalkedIndexes(const std::vector<int>& indexes);

// Writes the header into the opened output (unless it holds one already), then runs the
// adapters over the checked prefectures in list order. With `log`, the prefectures it lists
// as done are passed over (counted as progress steps, nothing requested) and each prefecture
// finished is recorded in it. False when not even the header could be written.
bool Collect(RunState& state, const RunChoices& choices, const Adapters& adapters, CsvWriter& out,
             ResumeLog* log = nullptr);

// The worker body: the output opened (refused before any request when it is the program's
// own file, not a regular file, or in use), Collect, scratch file removed, the outcome
// settled, the output kept or the previous file left as it was, the report of what was
// missed written beside it, and RunFinished with the result, which is also returned. A run
// into a file keeps "<output>.resume" beside it while it goes (see run/resume_state.h) and
// leaves it only when there is something to continue.
RunResult Execute(const RunContext& context, const StopToken& stop, Progress& progress, const RunChoices& choices,
                  const Adapters& adapters);

// The switch to offer when a run of Lawson or FamilyMart reached nothing (unreachable, or
// answered in no form the readers know, with no store saved): the chain's other service,
// today's when the described one was asked and back to the described one when today's was.
struct ServiceSwitch {
  std::string_view chainLabel; // UTF-8, as the window names the chain
  std::string_view chainName;  // on the command line
  ServiceSetting setting;      // the settings key, section Services
  ChainService to;             // the service the switch reads the chain from
  std::string_view apiOption;  // the command line's one-run form: "--api current" or "--api described"
};
std::optional<ServiceSwitch> ServiceSwitchFor(Chain chain, const Services& services, const RunResult& result);

// The line a front end adds to "the services could not be reached" when the environment names
// a proxy and the Proxy setting is empty (the store pages are then asked directly), UTF-8;
// empty otherwise. It names the variable, never its value, which may hold a password.
std::string ProxyHint(const Services& services);

// What an exception that ended a run was, in a few words (UTF-8), and the message a front end
// shows for it. The front ends keep a barrier of their own around Execute with these.
std::string ExceptionText(std::exception_ptr error);
std::string FailureMessage(std::string_view what);

// The file that lists what a run missed: "<output>.log".
std::filesystem::path ReportPath(const std::filesystem::path& output);
// The report's text (UTF-8): one line per missed page, then the counts.
std::string ReportText(const RunResult& result);

}  // namespace varunda
