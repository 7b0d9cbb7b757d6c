#pragma once
// --help and --version of the window program, answered before any window system is needed,
// so they work over ssh and in scripts without a display.
#include <cstdio>
#include <optional>

namespace varunda::ui {

// The exit code when argv asks for --help (-h) or --version, after the answer is printed to
// `out`; nullopt when the window is to start.
std::optional<int> AnswerInfoOption(int argc, const char* const* argv, std::FILE* out);

} // namespace varunda::ui
