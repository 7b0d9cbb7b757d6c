#pragma once
// The small files a run keeps beside its output (the report of what was missed, the record a
// later run resumes from): written whole or not at all, never through a link.
#include <filesystem>
#include <string>

namespace varunda {

// Writes `text` to `path` through a fresh temporary, on disk before it is renamed over the
// name: a crash leaves the old file or the new one, never part of one.
bool WriteFresh(const std::filesystem::path& path, const std::string& text);

// Removes `path` when it is a regular file; anything else there is not the run's to remove.
void RemoveIfRegular(const std::filesystem::path& path);

}  // namespace varunda
