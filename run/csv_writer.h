#pragma once
// The output file's frame: CP932 bytes, CR LF, no byte-order mark, one header line of quoted
// titles without a trailing comma, then record lines of eleven quoted fields, each followed
// by a comma. A double quote inside a field is doubled so that CSV readers keep the field.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "run/run_state.h"

namespace varunda {

// The header line of the chain (9 titles for 7-Eleven, 11 otherwise), without line end.
std::string HeaderLine(Chain chain);
// One record line without line end.
std::string RecordLine(const Record& record);

class CsvWriter {
public:
  // Opens (creates or truncates) the file; check ok().
  explicit CsvWriter(const std::filesystem::path& path);
  // The file's full path, as messages about it name it.
  const std::filesystem::path& path() const { return path_; }
  bool ok() const { return file_ != nullptr && !failed_; }

  // Each writes one whole line followed by CR LF; false once any write has failed.
  bool WriteLine(const std::string& line);
  // Flushes and closes; false when that failed.
  bool Close();

private:
  struct Closer { void operator()(std::FILE* f) const { std::fclose(f); } };
  std::filesystem::path path_;
  std::unique_ptr<std::FILE, Closer> file_;
  bool failed_ = false;
};

}  // namespace varunda
