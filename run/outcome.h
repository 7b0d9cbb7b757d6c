#pragma once
// How a run ended: the run's result with its counts, and the texts both front ends show for
// it.
#include <filesystem>
#include <string>
#include <vector>

#include "run/changes_summary.h"
#include "run/ledger.h"

namespace varunda {

// What the run achieved, decided once when it ends.
enum class Outcome {
  Complete,      // every page the run needed was read; at least one store written
  NothingFound,  // every page was read and recognised; no store
  Incomplete,    // some pages, stores or postal codes are missing
  Unreachable,   // requests were made and not one was answered
  Unrecognised,  // the services answered, but nothing in a form the program recognises
  OutputError,   // the output file (or the scratch file) cannot be written
  InUse,         // another run is writing the same output file
  Cancelled,     // stopped on request; the file keeps every complete line
  Failed,        // broken off by an error inside the program (memory exhausted, ...); the file
                 // keeps every complete line and `error` says what happened
};

// The outcome of a run whose output was opened, from its ledger alone.
Outcome DecideOutcome(const RunTally& tally);
// The command line's exit code of each outcome.
int ExitCodeOf(Outcome outcome);
// Whether the run's lines replace the previous file: only a run that saved a store, or one
// that read every page and found none. Any other run keeps the previous file as it was.
bool ReplacesPrevious(const RunTally& tally, Outcome outcome);

struct RunResult {
  Outcome outcome = Outcome::NothingFound;
  RunTally tally;
  std::filesystem::path output;        // full path of the output file ("-": standard output)
  std::filesystem::path report;        // the report of what was missed, when one was written
  std::filesystem::path unrecognised;  // the first unrecognised answer, as it arrived
  std::string error;                   // the message of an output, in-use or inner failure (UTF-8)
  bool kept = false;                   // the output file now holds this run's lines
  bool previousKept = false;           // the run saved no store: the file there before is untouched
  bool hadPrevious = false;            // a file was at the output's place when the run began
  std::filesystem::path leftPart;      // lines that could not be put in place, left in "<output>.part"
  // The prefectures this run read to their end with nothing missed: only there can a store of
  // the previous file be called gone.
  PrefectureSet readCompletely;
  ChangesSummary changes;              // the comparison with the file this run replaced
  int resumedPrefectures = 0;          // prefectures a resumed run took from the run it continued
  bool resumable = false;              // refused for a leftover ".part" that a resume can continue
};

// The lines that say what a run missed, what became of the file and where the details are
// (UTF-8), empty when nothing was missed and the file holds the run's lines.
std::string MissedSummary(const RunResult& result);

}  // namespace varunda
