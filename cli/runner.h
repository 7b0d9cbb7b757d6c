#pragma once
// One collection run as the command line performs it: settings folder, guard, services,
// the run itself and the exit code.
#include <cstdio>
#include <functional>

#include "cli/args.h"
#include "run/run_state.h"

namespace varunda::cli {

// Runs the collection `options` ask for and returns the exit code. `publish` is called with
// the run state just before the run starts and with nullptr once it has ended, so that a
// signal handler thread can ask it to stop. Messages go to `err` in UTF-8.
int RunCollection(const CliOptions& options, std::FILE* err, const std::function<void(StopToken*)>& publish);

}  // namespace varunda::cli
