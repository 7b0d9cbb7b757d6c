#pragma once
// The output file's frame: CP932 bytes, CR LF, no byte-order mark, one header line of quoted
// titles without a trailing comma, then record lines of eleven quoted fields, each followed
// by a comma. A double quote inside a field is doubled so that CSV readers keep the field.
// On request the same lines go out in UTF-8 after a byte-order mark, or the stores as a
// GeoJSON FeatureCollection; the file's temporary, lock and rename are the same for each.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <string_view>
#include <vector>
#include <string>

#include <unistd.h>

#include "common/fnv.h"
#include "run/run_state.h"

namespace varunda {

// The header line of the chain (9 titles for 7-Eleven, 11 otherwise), without line end.
std::string HeaderLine(Chain chain);
// The store's record line in the chain's layout, without line end: eleven fields, the
// 7-Eleven line with the position right after the services and two empty fields at its end.
std::string RecordLine(Chain chain, const StoreRecord& record);

// What the output file holds. Csv is the file as described; CsvUtf8 is the same text in UTF-8
// after a byte-order mark, as Excel reads it; GeoJson is a FeatureCollection of one point per
// store, for map tools.
enum class OutputFormat { Csv, CsvUtf8, GeoJson };
// The format's name on the command line and in the resume record ("csv", "csv-utf8",
// "geojson"), and the format of such a name.
std::string_view FormatName(OutputFormat format);
std::optional<OutputFormat> FormatNamed(std::string_view name);

// One store as a GeoJSON Feature (UTF-8, no line end): the position as [longitude, latitude]
// numbers written as the CSV writes them, or a null geometry when the record has none.
std::string FeatureText(Chain chain, const StoreRecord& record);

// Where the lines of an unfinished run's done prefectures are.
enum class LinesPlace {
  Part,    // in "<target>.part": the run was going when it was killed, or could not rename
  Output,  // in the target itself: the run was cancelled or failed and its lines replaced the file
};

// The point a resumed run's lines continue from: the first `length` bytes of the lines file,
// whose FNV-1a 64 is `fingerprint`, with `anyFeature` saying whether a GeoJSON feature is
// among them (the next one then needs its separator).
struct ResumePoint {
  LinesPlace lines = LinesPlace::Part;
  std::uint64_t length = 0;
  std::uint64_t fingerprint = 0;
  bool anyFeature = false;
};

// The output file of one run. Lines go to "<target>.part", created exclusively and locked
// for the whole run, and replace the target only when the run finishes with them kept.
class CsvWriter {
public:
  enum class OpenError {
    None,
    NotRegular,   // the target exists and is not a regular file (folder, FIFO, device)
    OwnFile,      // the target is one of the program's own files
    InUse,        // another run is writing the same target
    Leftover,     // "<target>.part" is left from an earlier run that did not finish
    CannotWrite,  // the temporary cannot be created
    NoLeftover,   // resuming: the lines to continue are not there
    Changed,      // resuming: the lines there are not the ones the run wrote
  };
  // The message that follows the target's path for each error (UTF-8).
  static std::string_view ErrorText(OpenError error);

  // `target` "-" writes to standard output. No file the program keeps in `settingsFolder`
  // (IsOwnFileName) may be the target, by its name or through a link. With `resume`, the
  // lines continue those an earlier run left at that point: "<target>.part" is taken over
  // and cut back to them, or they are copied from the target into a fresh one; either only
  // when the bytes are still the ones written.
  explicit CsvWriter(const std::filesystem::path& target, const std::filesystem::path& settingsFolder = {},
                     OutputFormat format = OutputFormat::Csv, const ResumePoint* resume = nullptr);
  ~CsvWriter();
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  // The target's full path, as messages about it name it.
  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& partPath() const { return part_; }
  OpenError error() const { return error_; }
  // A file (or anything) was at the target's place when the writer was made.
  bool hadPrevious() const { return hadPrevious_; }
  // The lines were to be kept and could not be put in place: they are left in partPath().
  bool partLeft() const { return partLeft_; }
  // Tests stand in for fsync(2) to see a refusal.
  void SetSync(int (*sync)(int)) { sync_ = sync; }
  bool ok() const { return fd_ >= 0 && !failed_ && !finished_; }
  // The header or the collection's start is in the file (a resumed file has it already).
  bool opened() const { return opened_; }
  // The bytes written so far (a resumed file's counted from its start) and their FNV-1a 64.
  std::uint64_t length() const { return written_; }
  std::uint64_t fingerprint() const { return fingerprint_; }
  bool anyFeature() const { return anyFeature_; }
  // Puts the lines written so far on disk, so that a record of them outlives a crash of the
  // machine; false when the file refuses.
  bool Checkpoint();

  // Writes one whole line followed by CR LF; false once any write has failed (the file is
  // then cut back to its last complete line).
  bool WriteLine(const std::string& line);
  // The file's opening (the CSV header line, or the collection's start) and one store, in the
  // writer's format; false as WriteLine.
  bool WriteHeader(Chain chain);
  bool WriteRecord(Chain chain, const StoreRecord& record);
  // Ends the writing. keep: the lines, once on disk and the GeoJSON collection closed after
  // its last whole feature, replace the target; false when that
  // failed, the lines then stay in the temporary (partLeft). Otherwise the temporary is
  // removed and the target stays as it was.
  // `beforeReplace`, when given, runs once the kept lines are on disk in partPath() and before
  // they replace the target, while a file there before is still in its place.
  bool Finish(bool keep, const std::function<void()>& beforeReplace = {});

private:
  // The lines file opened at `from` (the constructor's resume).
  void OpenResumed(const ResumePoint& from);
  // Appends bytes that end a line; on a refusal the file is cut back to what it held before.
  bool Append(const std::string& bytes);

  OutputFormat format_ = OutputFormat::Csv;
  bool anyFeature_ = false;
  bool opened_ = false;  // the header or the collection's start is written
  std::filesystem::path path_;
  std::filesystem::path part_;
  OpenError error_ = OpenError::None;
  int fd_ = -1;
  bool ownsFd_ = true;
  bool failed_ = false;
  bool finished_ = false;
  bool hadPrevious_ = false;
  bool partLeft_ = false;
  int (*sync_)(int) = ::fsync;
  std::uint64_t written_ = 0;
  std::uint64_t fingerprint_ = kFnv1a64Start;
};

}  // namespace varunda
