#include "chains/adapters.h"

namespace varunda {

// Placeholder until the store page is read: no record.
void FetchLawsonPage(RunState&, const std::string&) {}

}  // namespace varunda
