/*
 * Turns a finished run's tally into an Outcome, maps that to an exit code, decides whether the
 * run's lines replace the previous file, and builds the text that reports what was missed.
 * DecideOutcome is meant to be called once, and its result feeds both ExitCodeOf and
 * ReplacesPrevious.
 */
#include "run/outcome.h"

namespace varunda {

Outcome DecideOutcome(const RunTally& t) {
  // The order sets precedence: an inner failure outranks an output error, which outranks a stop,
  // so a cancelled run whose writes also failed reports OutputError.
  if (t.failed) return Outcome::Failed;
  if (t.outputFailed) return Outcome::OutputError;
  if (t.cancelled) return Outcome::Cancelled;
  // With nothing missed, only the store count separates Complete from NothingFound.
  if (!t.anythingMissed()) return t.storesWritten > 0 ? Outcome::Complete : Outcome::NothingFound;
  if (t.storesWritten > 0) return Outcome::Incomplete;
  // Nothing saved and something missed: "unreachable" and "unrecognised" say that nothing at
  // all came, or nothing in a known form; anything read besides makes the run incomplete.
  const bool anythingAnswered = t.read + t.excluded + t.unrecognised + t.unsettled > 0;
  // Unsettled pages count as answered here, so a run whose only pages stayed unsettled is
  // Incomplete rather than Unreachable.
  if (!anythingAnswered) return Outcome::Unreachable;
  // Example: read=0, excluded=0, unrecognised=3, unsettled=0 and missingTotal()=0 gives
  // Unrecognised; one page missed as an error status on top of that gives Incomplete.
  if (t.read + t.excluded == 0 && t.missingTotal() + t.unsettled == 0) return Outcome::Unrecognised;
  return Outcome::Incomplete;
}

// No outcome maps to 2. Cancelled's 130 matches the status shells report for a process ended by
// SIGINT (128 + 2).
int ExitCodeOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Complete: return 0;
    case Outcome::NothingFound: return 1;
    case Outcome::Unreachable: return 3;
    case Outcome::OutputError: return 4;
    case Outcome::InUse: return 5;
    case Outcome::Incomplete: return 6;
    case Outcome::Unrecognised: return 7;
    case Outcome::Cancelled: return 130;
    case Outcome::Failed: return 8;
  }
  // Reached only for a value outside the enumerators; it is treated like OutputError.
  return 4;
}

bool ReplacesPrevious(const RunTally& tally, Outcome outcome) {
  // NothingFound is the one outcome with no saved store that still replaces the file, because
  // every page was read and recognised.
  return tally.storesWritten > 0 || outcome == Outcome::NothingFound;
}

// The missed section appears only when something was missed; the lines about the kept previous
// file, the left ".part", the report and the unrecognised copy are added independently of it.
std::string MissedSummary(const RunResult& result) {
  const RunTally& t = result.tally;
  std::string text;
  if (t.anythingMissed()) {
    text += "保存した店舗: " + std::to_string(t.storesWritten) + " 件\n";
    if (t.pagesMissed() > 0) {
      text += "読めなかったページ: " + std::to_string(t.pagesMissed()) + " 件（";
      std::string reasons;
      // Joins nonzero counts with "、" and skips zero ones. For example, two pages of one status
      // plus unrecognised=1 gives "<status text> 2、形式不明 1".
      auto reason = [&reasons](const std::string& name, int count) {
        if (count == 0) return;
        if (!reasons.empty()) reasons += "、";
        reasons += name + " " + std::to_string(count);
      };
      // Reasons appear in the iteration order of t.missing, followed by the unrecognised and
      // unsettled counts.
      for (const auto& [status, count] : t.missing) reason(std::string(RequestStatusText(status)), count);
      reason("形式不明", t.unrecognised);
      reason("未処理", t.unsettled);
      text += reasons + "）\n";
    }
    if (t.postalMissed > 0)
      text += "郵便番号を調べられなかった店舗: " + std::to_string(t.postalMissed) + " 件\n";
    if (t.storesShort > 0)
      text += "一覧に載らなかった店舗: " + std::to_string(t.storesShort) + " 件（件数の表示より少ない一覧）\n";
    // postalTableProblem is inserted as given, with this sentence appended after it.
    if (t.postalUnusable > 0)
      text += t.postalTableProblem + "。郵便番号を入れられなかった店舗: " + std::to_string(t.postalUnusable) + " 件\n";
  }
  if (result.previousKept) {
    text += result.hadPrevious ? "店舗を1件も保存できなかったため、前のファイルをそのまま残しました: "
                               : "店舗を1件も保存できなかったため、ファイルは作成していません: ";
    text += result.output.string() + "\n";
  }
  if (!result.leftPart.empty()) text += "取得した分は次のファイルに残しました: " + result.leftPart.string() + "\n";
  if (!result.report.empty()) text += "詳細: " + result.report.string() + "\n";
  if (!result.unrecognised.empty())
    text += "形式が不明な応答の写し: " + result.unrecognised.string() + "\n";
  return text;
}

}  // namespace varunda
