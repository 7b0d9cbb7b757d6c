#pragma once
// The run's ledger: every page and request a run needed ends here with exactly one fate
// (read, excluded by rule, missing with the request's reason, unrecognised, stopped), and
// the run's outcome is decided from it alone (DecideOutcome, run/outcome.h).
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.h"

namespace varunda {

// One page the run needed and did not get, for the report beside the output file.
struct MissedPage {
  std::string what;    // which page, in Japanese ("店舗ページ", ...)
  std::string url;
  std::string reason;  // the request's status ("エラー応答", "途中切断", ...), "形式不明", "未処理" or "件数不足"
  long httpStatus = 0;
  std::string detail;
};

// The counts of one run's ledger, handed to the front ends with the result.
struct RunTally {
  int storesWritten = 0;
  int requests = 0;
  int answered = 0;       // requests answered with a whole 2xx body
  int read = 0;           // answers their readers recognised
  int excluded = 0;       // answers left out by rule: 京都府's keyword search finding 東京都府中市
  // Pages whose request failed, by the request's status: whatever the client reports as a
  // failure is a missing page with that status as its reason.
  std::map<RequestStatus, int> missing;
  int unrecognised = 0;   // answered, but none of the marks the reader looks for
  int stopped = 0;        // pages and requests a stop cut short: the stop's, not the service's
  int unsettled = 0;      // answers no reader gave a fate to: counted as missing
  int postalMissed = 0;   // postal-code lookups that got no answer (the store is written)
  int postalUnusable = 0; // stores written without a postal code because the table is unusable
  std::string postalTableProblem;  // which table, and what is wrong with it (UTF-8)
  int storesShort = 0;    // stores a list announced and did not give, over every prefecture
  bool cancelled = false;      // the run ended on a stop request
  bool outputFailed = false;   // the output file took no more lines, or could not be kept
  bool failed = false;         // an error inside the program (memory exhausted, ...) ended the run
  std::vector<MissedPage> missed;

  int missingCount(RequestStatus status) const;
  int missingTotal() const;
  int pagesMissed() const { return missingTotal() + unrecognised + unsettled; }
  int postalFailures() const { return postalMissed + postalUnusable; }
  bool anythingMissed() const { return pagesMissed() > 0 || postalFailures() > 0 || storesShort > 0; }
};

// Where the fates are written. Only the worker's thread touches it.
class RunLedger {
public:
  // A request was made; `result` is what came of it.
  void Requested(const RequestResult& result);
  // An answered page: read, left out by rule, or not recognised.
  void Read() { ++tally_.read; }
  void Excluded() { ++tally_.excluded; }
  void Unrecognised(std::string_view what, const std::string& url);
  // A page whose request failed: its reason is the request's status.
  void Missing(std::string_view what, const std::string& url, const RequestResult& result);
  // A postal-code lookup that got no answer: its store is still written, without the code.
  void PostalMissing(std::string_view what, const std::string& url, const RequestResult& result);
  // A store written without a postal code because the postal table cannot be used.
  void PostalUnusable(const std::string& problem) {
    ++tally_.postalUnusable;
    tally_.postalTableProblem = problem;
  }
  // A list that ended with fewer stores than it announced: the run is incomplete by the
  // stores missing, and the list is named in the report.
  void Short(std::string_view what, const std::string& url, int announced, int kept);
  // A page or request cut short by a stop.
  void Stopped() { ++tally_.stopped; }
  // An answer that no reader settled: a fault of the program, never taken as read.
  void Unsettled(std::string_view what, const std::string& url);
  void StoreWritten() { ++tally_.storesWritten; }
  void OutputFailed() { tally_.outputFailed = true; }
  void Cancelled() { tally_.cancelled = true; }
  void Failed() { tally_.failed = true; }
  // A resumed run starts from the counts of the sitting it continues, so that its outcome and
  // report speak of the whole file; how that sitting ended is not carried over.
  void Resume(const RunTally& saved) {
    tally_ = saved;
    tally_.cancelled = false;
    tally_.outputFailed = false;
    tally_.failed = false;
  }

  const RunTally& tally() const { return tally_; }

private:
  RunTally tally_;
};

}  // namespace varunda
