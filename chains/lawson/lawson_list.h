#pragma once
// Lawson from its store locator: the prefecture's keyword list, then each store's page.
#include <string>

#include "run/run_state.h"

namespace varunda {

// Every store the prefecture's list names (the prefecture as its name), each read from its page.
void FetchLawsonList(RunState& state, const std::string& prefectureName);

} // namespace varunda
