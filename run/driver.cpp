#include "run/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <system_error>

#include "common/prefectures.h"
#include "common/sjis.h"
#include "run/changes.h"
#include "run/csv_writer.h"
#include "run/fresh_file.h"
#include "run/progress.h"
#include "run/resume_state.h"

namespace varunda {
namespace {

// Every count that anythingMissed() looks at; each only grows during a run, so the sum stays
// the same exactly while nothing is missed.
int MissedSoFar(const RunTally& tally) { return tally.pagesMissed() + tally.postalFailures() + tally.storesShort; }

}  // namespace

std::vector<int> WalkedIndexes(const std::vector<int>& indexes) {
  std::vector<int> walked;
  for (int index = 0; index < kPrefectureCount; ++index) {
    if (std::find(indexes.begin(), indexes.end(), index) != indexes.end()) walked.push_back(index);
  }
  return walked;
}

bool Collect(RunState& state, const RunChoices& choices, const Adapters& adapters, CsvWriter& out, ResumeLog* log) {
  // Nothing can be kept in a file that cannot be written: end before any request is made.
  if (!out.ok() || (!out.opened() && !out.WriteHeader(choices.chain))) {
    state.OutputFailed(out.path());
    return false;
  }
  state.SetOutput(&out);

  const std::vector<int> walked = WalkedIndexes(choices.indexes);
  state.progress.ProgressInit(static_cast<int>(walked.size()));

  // The prefectures a resumed run's record lists as done come first in list order; the record
  // grows as this run goes, so they are taken from it now.
  const std::vector<DonePrefecture> before = log != nullptr ? log->state().done : std::vector<DonePrefecture>{};
  std::size_t skipped = 0;
  for (const int i : walked) {
    state.progress.ProgressStep();
    if (skipped < before.size()) {
      // Read by the sitting this run continues: its lines are already in the file.
      if (before[skipped].complete) state.readCompletely.set(static_cast<std::size_t>(i));
      ++skipped;
      continue;
    }
    const int missedBefore = MissedSoFar(state.tally());
    state.AreaName = Trimmed(PrefectureNameSjis(i));
    switch (choices.chain) {
      case Chain::SevenEleven:
        adapters.sevenEleven(state, PrefectureCode(i));
        break;
      case Chain::Lawson:
        adapters.lawson(state, state.AreaName);
        break;
      case Chain::FamilyMart:
        adapters.familyMart(state, i);
        break;
    }
    // A stop or a full disk cut it short: neither read completely nor done.
    if (state.Terminated()) break;
    // Read completely: nothing missed while it ran. A store of the previous file missing here
    // is then truly no longer listed.
    const bool complete = MissedSoFar(state.tally()) == missedBefore;
    if (complete) state.readCompletely.set(static_cast<std::size_t>(i));
    if (log != nullptr) log->PrefectureDone(i, complete, state.tally(), out);
  }
  state.SetOutput(nullptr);
  return true;
}

namespace {

std::string OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Complete: return "完了";
    case Outcome::NothingFound: return "該当なし";
    case Outcome::Incomplete: return "一部を取得できず";
    case Outcome::Unreachable: return "サイトに接続できず";
    case Outcome::Unrecognised: return "形式不明";
    case Outcome::OutputError: return "書き込めず";
    case Outcome::InUse: return "使用中";
    case Outcome::Cancelled: return "中断";
    case Outcome::Failed: return "内部エラー";
  }
  return "";
}

bool IsRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The run's new lines, in the writer's temporary, against the previous file: the one they are
// about to replace, or the one a cancelled sitting of the same run replaced.
ChangesSummary CompareWithPrevious(const std::filesystem::path& previous, const CsvWriter& out, Chain chain,
                                   const PrefectureSet& readCompletely) {
  // Only a regular file (or a link to one) is a previous file; anything else is not compared.
  if (!IsRegularFile(previous)) return {};
  CompareRequest request;
  request.previous = previous;
  request.current = out.partPath();
  request.changes = ChangesPath(out.path());
  request.header = HeaderLine(chain);
  request.readCompletely = readCompletely;
  try {
    return CompareStoreFiles(request);
  } catch (...) {
    // Whatever went wrong, the run keeps its lines: only the comparison is lost, and said so.
    ChangesSummary failed;
    failed.status = ChangesSummary::Status::NoMemory;
    failed.problem = ExceptionText(std::current_exception());
    return failed;
  }
}

// After the rename: a changes file is left only beside the lines it describes.
void SettleChanges(RunResult& result) {
  ChangesSummary& changes = result.changes;
  if (!result.kept) {
    // The previous file stays where it was: the changes are those of lines not put in place.
    if (changes.file.empty()) return;
    RemoveIfRegular(changes.file);
    changes = ChangesSummary{};
    changes.status = ChangesSummary::Status::CannotWrite;
    changes.problem = result.output.string() + " を置き換えられませんでした";
    return;
  }
  // No previous file, or a comparison that failed: a changes file from before would speak of
  // a file that is no longer there.
  if (changes.status != ChangesSummary::Status::Compared) RemoveIfRegular(ChangesPath(result.output));
}

}  // namespace

std::optional<ServiceSwitch> ServiceSwitchFor(Chain chain, const Services& services, const RunResult& result) {
  const bool reachedNothing = result.outcome == Outcome::Unreachable || result.outcome == Outcome::Unrecognised;
  if (!reachedNothing || result.tally.storesWritten > 0) return std::nullopt;
  const auto other = [](ChainService from) {
    return from == ChainService::Current ? ChainService::Described : ChainService::Current;
  };
  const auto option = [](ChainService to) { return to == ChainService::Current ? "--api current" : "--api described"; };
  if (chain == Chain::Lawson) {
    const ChainService to = other(services.lawsonApi);
    return ServiceSwitch{"ローソン", "lawson", kLawsonApiSetting, to, option(to)};
  }
  if (chain == Chain::FamilyMart) {
    const ChainService to = other(services.familyMartApi);
    return ServiceSwitch{"ファミリーマート", "familymart", kFamilyMartApiSetting, to, option(to)};
  }
  return std::nullopt;
}

std::string ProxyHint(const Services& services) {
  if (!services.proxy.empty()) return {};
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    return std::string("環境変数 ") + name +
           " にプロキシが設定されていますが、店舗ページはプロキシを通さずに読みます。プロキシを通すには、"
           "kvx.ini の [Services] に Proxy=ホスト:ポート を設定してください。";
  }
  return {};
}

std::string ExceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "メモリが足りません";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "不明な例外";
  }
}

std::string FailureMessage(std::string_view what) {
  return "取得処理が内部エラーで止まりました（" + std::string(what) + "）。";
}

std::filesystem::path ReportPath(const std::filesystem::path& output) {
  std::filesystem::path report = output;
  report += ".log";
  return report;
}

std::string ReportText(const RunResult& result) {
  const RunTally& t = result.tally;
  std::string text;
  for (const MissedPage& page : t.missed) {
    text += page.what + "\t" + page.url + "\t" + page.reason;
    if (page.httpStatus != 0) text += "\tHTTP " + std::to_string(page.httpStatus);
    if (!page.detail.empty()) text += "\t" + page.detail;
    text += "\n";
  }
  text += "結果: " + OutcomeName(result.outcome) + "\n";
  text += "保存した店舗: " + std::to_string(t.storesWritten) + "\n";
  text += "要求: " + std::to_string(t.requests) + "（取得 " + std::to_string(t.answered) + "）\n";
  for (const auto& [status, count] : t.missing) text += std::string(RequestStatusText(status)) + ": " + std::to_string(count) + "\n";
  text += "形式不明: " + std::to_string(t.unrecognised) + "\n";
  if (t.unsettled > 0) text += "未処理: " + std::to_string(t.unsettled) + "\n";
  if (t.excluded > 0) text += "対象外（規則による）: " + std::to_string(t.excluded) + "\n";
  text += "郵便番号を調べられなかった店舗: " + std::to_string(t.postalMissed) + "\n";
  text += "一覧に載らなかった店舗: " + std::to_string(t.storesShort) + "\n";
  if (t.postalUnusable > 0) text += "郵便番号表が使えなかった店舗: " + std::to_string(t.postalUnusable) + "\n";
  return text;
}

namespace {

// The record a resumed run continues from, or the refusal that ends it before anything is
// opened (UTF-8).
std::optional<ResumeState> ResumeFrom(const RunChoices& choices, ChainService service, std::string& refusal) {
  const std::string cannot = choices.output.string() + " の続きを再開できません: ";
  if (choices.output == "-") {
    refusal = cannot + "標準出力への取得は再開できません。";
    return std::nullopt;
  }
  const std::filesystem::path file = ResumeStatePath(choices.output);
  ResumeStateRead read = ReadResumeState(file);
  if (read.status == ResumeStateRead::Status::Missing) {
    refusal = cannot + "中断した取得の記録 " + file.string() + " がありません。";
    return std::nullopt;
  }
  if (!read.state) {
    refusal = cannot + "中断した取得の記録 " + file.string() + " を読めません（" + read.problem + "）。";
    return std::nullopt;
  }
  const ResumeDifference difference = DifferenceOf(*read.state, choices, service);
  if (difference != ResumeDifference::None) {
    refusal = cannot + DifferenceText(difference, *read.state, choices, service) + "。";
    return std::nullopt;
  }
  return std::move(read.state);
}

}  // namespace

RunResult Execute(const RunContext& context, const StopToken& stop, Progress& progress, const RunChoices& choices,
                  const Adapters& adapters) {
  RunState state(choices.chain, context, stop, progress);
  RunResult result;

  const ChainService service = ServiceOf(choices.chain, context.env.services);
  std::optional<ResumeState> from;
  if (choices.resume) {
    std::string refusal;
    from = ResumeFrom(choices, service, refusal);
    if (!from) {
      result.output = choices.output;
      result.outcome = Outcome::OutputError;
      result.error = refusal;
      progress.RunFinished(result);
      return result;
    }
  }
  const ResumePoint point = from ? from->point() : ResumePoint{};

  const std::filesystem::path& scratch = context.ScratchFileName;
  const std::filesystem::path folder = scratch.parent_path();
  CsvWriter out(choices.output, folder, choices.format, from ? &point : nullptr);
  result.output = out.path();
  result.hadPrevious = out.hadPrevious();
  const bool toStdout = out.path() == "-";
  const std::filesystem::path resumeFile = toStdout ? std::filesystem::path() : ResumeStatePath(out.path());
  std::error_code ec;
  // The scratch file is the client's to create afresh; a folder or anything else that cannot
  // be cleared from its place would turn every answer away.
  std::filesystem::remove(scratch, ec);
  const bool scratchBlocked = std::filesystem::exists(std::filesystem::symlink_status(scratch, ec));

  if (out.error() != CsvWriter::OpenError::None) {
    result.outcome = out.error() == CsvWriter::OpenError::InUse ? Outcome::InUse : Outcome::OutputError;
    result.error = out.path().string() + std::string(CsvWriter::ErrorText(out.error()));
    if (out.error() == CsvWriter::OpenError::CannotWrite) result.error = out.path().string() + " に書き込めません";
    result.resumable = out.error() == CsvWriter::OpenError::Leftover && !choices.resume &&
                       ReadResumeState(resumeFile).status == ResumeStateRead::Status::Read;
  } else if (scratchBlocked) {
    result.outcome = Outcome::OutputError;
    result.error = scratch.string() + " に書き込めません";
    out.Finish(false);
  } else {
    // A cancelled sitting of a run leaves its lines in the output and keeps the file they
    // replaced beside it; while a record speaks of that run, the kept file is the previous
    // file, and a record whose lines are in the output with none kept had no previous file.
    const std::filesystem::path keptPrevious = toStdout ? std::filesystem::path() : ResumePreviousPath(out.path());
    bool partialOutput = false;
    std::filesystem::path previousFile = out.path();
    if (!toStdout) {
      const std::optional<ResumeState> record = from ? from : ReadResumeState(resumeFile).state;
      partialOutput = record && (record->lines == LinesPlace::Output || IsRegularFile(keptPrevious));
      if (partialOutput) previousFile = IsRegularFile(keptPrevious) ? keptPrevious : std::filesystem::path();
    }
    // A record left by an earlier run speaks of lines this run does not continue.
    if (!from && !toStdout) RemoveIfRegular(resumeFile);
    std::optional<ResumeLog> log;
    if (!toStdout) {
      ResumeState start;
      if (from) {
        start = *from;
        state.ledger().Resume(from->tally);
        result.resumedPrefectures = static_cast<int>(from->done.size());
      } else {
        start.chain = choices.chain;
        start.service = service;
        start.format = choices.format;
        start.indexes = WalkedIndexes(choices.indexes);
      }
      log.emplace(std::move(start), resumeFile);
    }
    std::string failure;
    try {
      Collect(state, choices, adapters, out, log ? &*log : nullptr);
    } catch (...) {
      // Whatever escapes the adapters (memory exhausted, a fault of the program's own) ends
      // the run here, where the lines written so far can still be kept.
      state.SetOutput(nullptr);
      failure = ExceptionText(std::current_exception());
      state.ledger().Failed();
    }
    if (stop.Terminated()) state.ledger().Cancelled();
    // A run that saved no store (and did not read every page to find none) leaves the
    // previous file as it was, whatever stopped it.
    const bool replace = ReplacesPrevious(state.tally(), DecideOutcome(state.tally()));
    result.readCompletely = state.readCompletely;
    // The stores are compared with the file they replace while both are on disk: the new lines
    // in the temporary, the previous file still in its place.
    const bool compare = replace && !toStdout && choices.format == OutputFormat::Csv;
    // Lines that replace the file while prefectures remain are continued by a later run, which
    // then compares with the file these lines replace: it is kept under a second name.
    const bool continued = log && log->state().done.size() != log->state().indexes.size();
    result.kept = out.Finish(replace, [&] {
      if (compare) result.changes = CompareWithPrevious(previousFile, out, choices.chain, result.readCompletely);
      if (continued && !partialOutput && IsRegularFile(out.path())) {
        RemoveIfRegular(keptPrevious);
        if (::link(out.path().c_str(), keptPrevious.c_str()) != 0) RemoveIfRegular(keptPrevious);
      }
    });
    if (replace && !result.kept) {
      // The lines could not be put in place (fsync or the final rename refused): they stay in
      // the temporary, which the message names.
      state.OutputFailed(out.path());
      if (out.partLeft()) result.leftPart = out.partPath();
    }
    if (compare) SettleChanges(result);
    result.previousKept = !replace && !toStdout;
    if (log) {
      // Lines left in ".part" can still be put in place by a resume, whatever was done; lines
      // now in the file are worth continuing only while prefectures remain.
      const bool allDone = log->state().done.size() == log->state().indexes.size();
      const bool partOfARun = result.leftPart.empty() && result.kept && !allDone;
      if (!result.leftPart.empty()) log->Keep(LinesPlace::Part);
      else if (partOfARun) log->Keep(LinesPlace::Output);
      else log->Remove();
      // The file a cancelled sitting replaced is kept only while a run may still complete it.
      if (!partOfARun) RemoveIfRegular(keptPrevious);
    }
    result.tally = state.tally();
    result.outcome = DecideOutcome(result.tally);
    result.unrecognised = state.unrecognisedCopy();
    if (!state.outputError().empty()) result.error = state.outputError() + " に書き込めません";
    if (!failure.empty()) result.error = FailureMessage(failure);
    if (!toStdout) {
      const std::filesystem::path report = ReportPath(out.path());
      if (result.tally.anythingMissed()) {
        if (WriteFresh(report, ReportText(result))) result.report = report;
      } else {
        // A report left by an earlier run would speak of lines this file no longer has.
        RemoveIfRegular(report);
      }
    }
  }

  std::filesystem::remove(scratch, ec);
  progress.RunFinished(result);
  return result;
}

}  // namespace varunda
