#pragma once
// A response file loaded as lines, split at CR LF, LF or CR, bytes as received.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varunda {

using Lines = std::vector<std::string>;

// No page of the services comes near this many lines; a response with more is broken off by
// the HTTP client, and a file is never loaded past it.
inline constexpr std::size_t kMaxLines = 1'000'000;

// The readers' question, asked between lines: true once the run has been asked to stop.
using StopRequested = std::function<bool()>;

// The file's lines, at most kMaxLines of them; no lines when the file is absent or empty.
Lines LoadLines(const std::filesystem::path& file);

// The same split of text already in memory.
Lines SplitLines(std::string_view text);

}  // namespace varunda
