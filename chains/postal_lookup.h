#pragma once
// The postal-code lookup the Lawson and FamilyMart adapters share: declared here, beside the
// other shared pieces, so that no service's folder reaches into another's; it is made in
// chains/postal/.
#include <string>

#include "run/run_state.h"

namespace varunda {

// "〒" and the first postal code the service gives for the address's town, or empty.
std::string LookupPostalCode(RunState& state, const std::string& address);

} // namespace varunda
