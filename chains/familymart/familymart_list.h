#pragma once
// FamilyMart from its store locator: the prefecture's list page, then each store's page.
#include "run/run_state.h"

namespace varunda {

// Every store the prefecture's list page links (the prefecture as its index), each read from
// its page.
void FetchFamilyMartList(RunState& state, int prefectureIndex);

} // namespace varunda
