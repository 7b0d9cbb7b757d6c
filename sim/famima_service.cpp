/*
 * Defines ServeFamilyMartList and ServeFamilyMartPage as stubs answering every request with a
 * plain-text 404.
 */
#include "sim/services.h"

namespace varunda::sim {

// Not simulated yet.
SimResponse ServeFamilyMartList(const SimConfig&, const SimRequest&) { return {404, "not simulated", "text/plain"}; }
SimResponse ServeFamilyMartPage(const SimConfig&, const SimRequest&) { return {404, "not simulated", "text/plain"}; }

}  // namespace varunda::sim
