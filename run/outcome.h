#pragma once
// How a run ended: the run's result with its counts, and the texts both front ends show for
// it.
#include <filesystem>
#include <string>
#include <vector>

namespace varunda {

// What the run achieved, decided once when it ends.
enum class Outcome {
  Complete,      // every page the run needed was read; at least one store written
  NothingFound,  // every page was read and recognised; no store
  Incomplete,    // some pages or stores are missing; the file holds what was read
  Unreachable,   // requests were made and not one was answered
  Unrecognised,  // the services answered, but nothing in a form the program recognises
  OutputError,   // the output file (or the scratch file) cannot be written
  InUse,         // another run is writing the same output file
  Cancelled,     // stopped on request; the file keeps every complete line
  Failed,        // broken off by an error inside the program (memory exhausted, ...); the file
                 // keeps every complete line and `error` says what happened
};

// One page the run needed and did not get, for the report beside the output file.
struct MissedPage {
  std::string what;    // which page, in Japanese ("店舗ページ", ...)
  std::string url;
  std::string reason;  // "エラー応答", "途中切断", "接続できず", "リンクが不正", ... or "形式不明"
  long httpStatus = 0;
  std::string detail;
};

struct RunTally {
  int storesWritten = 0;
  int requests = 0;
  int answered = 0;     // requests answered with a whole 2xx body
  int recognised = 0;   // answers the readers recognised
  int errorStatus = 0;  // pages missing, by reason
  int brokenOff = 0;
  int unreachable = 0;
  int badLink = 0;   // a link the client cannot send as it stands
  int notSetUp = 0;  // a request that could not be set up as it must be
  int unrecognised = 0;  // answered, but none of the marks the reader looks for
  int postalMissed = 0;  // postal-code lookups that got no answer (the store is written)
  std::vector<MissedPage> missed;

  int pagesMissed() const { return errorStatus + brokenOff + unreachable + badLink + notSetUp + unrecognised; }
  bool anythingMissed() const { return pagesMissed() > 0 || postalMissed > 0; }
};

struct RunResult {
  Outcome outcome = Outcome::NothingFound;
  RunTally tally;
  std::filesystem::path output;        // full path of the output file ("-": standard output)
  std::filesystem::path report;        // the report of what was missed, when one was written
  std::filesystem::path unrecognised;  // the first unrecognised answer, as it arrived
  std::string error;                   // the message of an output, in-use or inner failure (UTF-8)
  bool kept = false;                   // the output file now holds this run's lines
};

// The lines that say what a run missed and where the details are (UTF-8), empty when
// nothing was missed.
std::string MissedSummary(const RunResult& result);

}  // namespace varunda
