#include "chains/adapters.h"

namespace varunda {

// Placeholder until the lookup exists: no postal code.
std::string LookupPostalCode(RunState&, const std::string&) { return {}; }

}  // namespace varunda
