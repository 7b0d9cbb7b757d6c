#pragma once
// The exit code of --check, decided from the services' verdicts alone.
#include <vector>

namespace varunda::cli {

// What one service gave when it was asked.
enum class CheckVerdict {
  Recognised,    // answered in the form its reader knows
  NotRecognised, // answered, in a form its reader does not know
  NoAnswer,      // not answered (refused, error status, broken off)
};

struct CheckedService {
  CheckVerdict verdict = CheckVerdict::NoAnswer;
  // A service the configured run would ask. The others (the chain's other service) are
  // asked for information only and never change the exit code.
  bool used = true;
};

// 0 (kExitStores) when every service the run would use answered in a recognised form;
// 7 (kExitUnrecognised) when one of them answered in a form not recognised; otherwise
// 3 (kExitUnreachable): one of them, or all, did not answer.
int CheckExitCode(const std::vector<CheckedService>& services);

} // namespace varunda::cli
