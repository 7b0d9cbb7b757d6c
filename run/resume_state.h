#pragma once
// The record beside the output of a run that did not finish: "<output>.resume". It names the
// run's choices, the prefectures done so far in list order with whether each was read
// completely, how many bytes of lines they left with a fingerprint of those bytes, the
// ledger's counts at that point and where the lines are. A later run continues from it only
// with the same choices and over the very same bytes, and so writes the file an
// uninterrupted run would have written.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"
#include "run/csv_writer.h"
#include "run/driver.h"
#include "run/ledger.h"

namespace varunda {

struct DonePrefecture {
  int index = 0;          // 0-46
  bool complete = false;  // nothing was missed while it ran
  bool operator==(const DonePrefecture&) const = default;
};

struct ResumeState {
  Chain chain = Chain::SevenEleven;
  ChainService service = ChainService::Described;  // the service read; 7-Eleven has the one
  OutputFormat format = OutputFormat::Csv;
  std::vector<int> indexes;           // the checked prefectures, in list order
  std::vector<DonePrefecture> done;   // the first of `indexes`, finished, in the same order
  std::uint64_t length = 0;           // bytes of lines after the last done prefecture
  std::uint64_t fingerprint = 0;      // FNV-1a 64 of those bytes
  RunTally tally;                     // the ledger's counts after the last done prefecture
  LinesPlace lines = LinesPlace::Part;

  // Where a resumed writer continues; a GeoJSON feature is there when a store was saved.
  ResumePoint point() const { return {lines, length, fingerprint, tally.storesWritten > 0}; }
};

// "<output>.resume".
std::filesystem::path ResumeStatePath(const std::filesystem::path& output);
// "<output>.resume-previous": the file a cancelled run's lines replaced, kept (as a second
// name of the same file) while the record says the output holds only part of a run, so that
// the run that completes it lists the changes since that file, as an uninterrupted run would.
std::filesystem::path ResumePreviousPath(const std::filesystem::path& output);
// The service a run of `chain` reads, as the settings choose it.
ChainService ServiceOf(Chain chain, const Services& services);

// The record's text (UTF-8): a version line, then key=value lines.
std::string ResumeStateText(const ResumeState& state);
// The record from its text; nothing, with `problem` saying why (UTF-8), when it is of another
// version or damaged in any way.
std::optional<ResumeState> ParseResumeState(std::string_view text, std::string& problem);

struct ResumeStateRead {
  enum class Status { Read, Missing, Unreadable } status = Status::Missing;
  std::optional<ResumeState> state;  // when Read
  std::string problem;               // when Unreadable (UTF-8)
};
// Reads `file` when it is a regular file of a sensible size, never through a link.
ResumeStateRead ReadResumeState(const std::filesystem::path& file);


// What makes a record another run's than the one asked for, the first found in this order.
enum class ResumeDifference { None, Chain, Service, Format, Prefectures };
ResumeDifference DifferenceOf(const ResumeState& state, const RunChoices& choices, ChainService service);
// "前回の取得とチェーンが違います（前回 lawson、今回 seven-eleven）" and the like (UTF-8).
std::string DifferenceText(ResumeDifference difference, const ResumeState& state, const RunChoices& choices,
                           ChainService service);

// The window's start when the chosen file has a record beside it.
enum class ResumeAnswer { NotAsked, Yes, No };
enum class ResumeAction {
  Fresh,               // an ordinary run (which refuses a leftover ".part" as ever)
  Ask,                 // ask whether to continue the interrupted run
  Resume,              // continue it
  RefuseLeftover,      // the ".part" stays; the run is refused as for any leftover
  RefuseOtherChoices,  // the ".part" comes from other choices: refused, saying so
};
// `partLeft`: "<output>.part" is there; `difference`: the record against the window's choices.
ResumeAction DecideResume(const std::optional<ResumeState>& state, bool partLeft, ResumeDifference difference,
                          ResumeAnswer answer);

// Keeps "<output>.resume" up to date while a run goes. Each write goes whole through a
// temporary; one that fails takes the record away for the rest of the run, so that no record
// ever points at lines that are not on disk.
class ResumeLog {
public:
  ResumeLog(ResumeState start, std::filesystem::path file) : state_(std::move(start)), file_(std::move(file)) {}

  const ResumeState& state() const { return state_; }
  // A prefecture's adapter returned with no stop and no write failure: it is done, and the
  // lines and counts up to here are a point to continue from.
  void PrefectureDone(int index, bool complete, const RunTally& tally, CsvWriter& out);
  // The run has ended with its done prefectures' lines in `lines`; a record of no done
  // prefecture is removed instead.
  void Keep(LinesPlace lines);
  // Nothing is left to continue.
  void Remove();

private:
  ResumeState state_;
  std::filesystem::path file_;
  bool lost_ = false;
};

}  // namespace varunda
