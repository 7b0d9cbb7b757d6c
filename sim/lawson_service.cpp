#include "sim/services.h"

namespace varunda::sim {

// Not simulated yet.
SimResponse ServeLawsonList(const SimConfig&, const SimRequest&) { return {404, "not simulated", "text/plain"}; }
SimResponse ServeLawsonPage(const SimConfig&, const SimRequest&) { return {404, "not simulated", "text/plain"}; }
SimResponse ServePostalCode(const SimConfig&, const SimRequest&) { return {404, "not simulated", "text/plain"}; }

}  // namespace varunda::sim
