#pragma once
// The command line's arguments: which chain, which prefectures, which file.
#include <optional>
#include <string>
#include <vector>

#include "run/driver.h"

namespace varunda::cli {

// Exit codes of varunda-cli.
enum ExitCode : int {
  kExitStores = 0,
  kExitNothingFound = 1,
  kExitUsage = 2,
  kExitUnreachable = 3,
  kExitOutput = 4,          // the output file cannot be written, or --resume cannot continue its run
  kExitAlreadyRunning = 5,  // another copy, or another run on the same output file
  kExitIncomplete = 6,      // the file holds what was read; some stores or pages are missing
  kExitUnrecognised = 7,    // the services answered, but nothing in a form the program knows
  kExitFailed = 8,          // an error inside the program ended the run; the file keeps its lines
  kExitInterrupted = 130,
};

struct CliOptions {
  RunChoices choices;
  bool demo = false;
  bool check = false;     // one polite request per service: still there, still the same?
  std::string api;        // "described" or "current" for this run; empty: the settings decide
  bool anyChain = true;   // --check without --chain checks every chain
  bool help = false;
  bool version = false;
  std::vector<std::string> postalAddresses;  // --postal-code: look these up in the postal table
  std::vector<std::string> compare;  // --compare OLD NEW: the two files kept, in that order
  int demoStores = 5;  // stores per prefecture the bundled simulator serves
};

struct ParseResult {
  std::optional<CliOptions> options;
  std::string error;  // UTF-8, names the offending value; set when options is empty
};

// argv[0] is skipped. Prefecture values: a code 1-47 ("13" or "01"), a name in UTF-8
// ("東京都"), or "all"; the result is in list order, each prefecture once.
ParseResult ParseArgs(const std::vector<std::string>& args);

// The usage text (UTF-8).
std::string Usage();

// The line that follows a usage error: where the whole usage is found.
const char* UsageHint();

}  // namespace varunda::cli
