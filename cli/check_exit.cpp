#include "cli/check_exit.h"

#include "cli/args.h"

namespace varunda::cli {

int CheckExitCode(const std::vector<CheckedService>& services) {
  bool allRecognised = true;
  for (const CheckedService& service : services) {
    if (!service.used)
      continue;
    // A service that answers something else is the one to tell: it has changed, and waiting
    // will not bring it back.
    if (service.verdict == CheckVerdict::NotRecognised)
      return kExitUnrecognised;
    allRecognised = allRecognised && service.verdict == CheckVerdict::Recognised;
  }
  return allRecognised ? kExitStores : kExitUnreachable;
}

} // namespace varunda::cli
