#pragma once
// One FamilyMart store from its store-locator page.
#include <string>

#include "run/run_state.h"

namespace varunda {

// The store's page (as the list links it) read and, when it answers, its record line written.
void FetchFamilyMartPage(RunState& state, const std::string& storeQuery);

} // namespace varunda
