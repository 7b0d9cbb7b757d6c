#pragma once
// Changes since the last run: a store file compared with the previous one by store code, and
// the changes file that lists each store that is new (新規), no longer listed (掲載終了) or
// changed in a field other than its page URL (変更), in the output file's CP932 / CR LF frame.
//
// Memory stays bounded by the number of stores, whatever the lines hold: the previous file is
// read once into one small entry per store (its code, where its line is, a hash of its fields),
// the new file is streamed against them, and a previous line is read again only to name the
// fields of a store that changed or to list one that is gone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "run/changes_summary.h"

namespace varunda {

// The changes file of an output file: "<output>.changes.csv".
std::filesystem::path ChangesPath(const std::filesystem::path& output);

// The longest line a file may have to be compared; a longer one makes it no file of this
// program's, and no comparison is made.
inline constexpr std::size_t kCompareLineCap = 1u << 20;
// The longest store code kept per store.
inline constexpr std::size_t kCompareCodeCap = 64;

struct CompareRequest {
  std::filesystem::path previous;
  std::filesystem::path current;
  std::filesystem::path changes; // where the changes go; "-": standard output
  // The header line (CP932, no line end) both files must begin with; empty: either of this
  // program's header lines, the same in both.
  std::string header;
  // Where a store only in the previous file may be called gone: the prefectures the current
  // file's run read completely. Unset: those the current file holds a store of.
  std::optional<PrefectureSet> readCompletely;
  // Where a store only in the current file may be called new: the prefectures the previous
  // file covered. Unset: those the previous file holds a store of.
  std::optional<PrefectureSet> previousCovers;
};

// Compares the files and writes the changes through a temporary and a rename. Nothing
// changed: no changes file, and an old one at `changes` (a regular file) is removed. A failed
// comparison writes nothing and leaves `changes` as it was.
ChangesSummary CompareStoreFiles(const CompareRequest& request);

} // namespace varunda
