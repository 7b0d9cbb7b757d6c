#pragma once
// One Lawson store from its store-locator page.
#include <string>

#include "run/run_state.h"

namespace varunda {

// The store's page read and, when it answers, its record line written.
void FetchLawsonPage(RunState& state, const std::string& storeId);

} // namespace varunda
