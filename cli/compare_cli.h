#pragma once
// varunda-cli --compare OLD NEW: two kept store files compared, as a run compares its file with
// the previous one. No settings folder, no lock, no network.
#include <cstdio>

#include "cli/args.h"

namespace varunda::cli {

// Writes the changes file (or the changes to standard output) and the summary lines to `err`;
// returns the exit code.
int CompareKeptFiles(const CliOptions& options, std::FILE* err);

} // namespace varunda::cli
