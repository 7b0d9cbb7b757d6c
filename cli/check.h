#pragma once
// "Is the service still there, and still the same?": one polite request per service, before
// a run of hours.
#include <cstdio>

#include "cli/args.h"
#include "run/run_state.h"

namespace varunda::cli {

// Asks each service of the chosen chain (every chain when none was chosen) once, each request
// followed by its pause, and prints a table to `out`: a heading, then one line per service
// with the host and whether it answered in a form the readers recognise. Notes on which
// setting to change go to `err`. `state` supplies the client, the services and the pause.
// The exit code is CheckExitCode's: only the services the configured run would use count;
// the chain's other service is shown for information.
int RunCheck(const CliOptions& options, RunState& state, std::FILE* out, std::FILE* err);

}  // namespace varunda::cli
