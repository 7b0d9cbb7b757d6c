#pragma once
// A response file loaded as lines, split at CR LF, LF or CR, bytes as received.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varunda {

using Lines = std::vector<std::string>;

// The readers' question, asked between lines: true once the run has been asked to stop.
using StopRequested = std::function<bool()>;

// The file's lines; no lines when the file is absent or empty.
Lines LoadLines(const std::filesystem::path& file);

// The same split of text already in memory.
Lines SplitLines(std::string_view text);

}  // namespace varunda
