#pragma once
// What a comparison of a store file with the previous one found, as both front ends report it.
#include <bitset>
#include <filesystem>
#include <string>

#include "common/prefectures.h"

namespace varunda {

// Prefectures by list index 0-46.
using PrefectureSet = std::bitset<kPrefectureCount>;

struct ChangesSummary {
  enum class Status {
    NotCompared, // nothing to compare with (no previous file, standard output, another format)
    Compared,
    Unreadable,    // a file could not be opened or read
    NotComparable, // a file is not this program's CSV, or the two are of different layouts
    NoMemory,
    CannotWrite, // the changes file could not be written
  };
  Status status = Status::NotCompared;
  int added = 0;              // 新規
  int gone = 0;               // 掲載終了
  int changed = 0;            // 変更
  int unconfirmed = 0;        // 未確認: new, gone or changed where the other file or the run cannot vouch for it
  std::filesystem::path file; // the changes file written ("-": standard output); empty when none
  std::string problem;        // why the comparison could not be made (UTF-8)

  bool failed() const { return status != Status::NotCompared && status != Status::Compared; }
  bool anyChange() const { return added + gone + changed > 0; }
};

// The lines that report a comparison (UTF-8, each ending in '\n'); empty when none was made.
std::string ChangesLines(const ChangesSummary& summary);

} // namespace varunda
