#pragma once
// Lawson from the store search its map site uses today, beside the store-locator pages the
// chain's list and page adapters read.
#include <string>

#include "run/run_state.h"

namespace varunda {

// Every store of the prefecture ("01".."47"), page by page, each page followed by Lawson's
// pause; a store without a postal code in the answer is given the address's one.
void FetchLawsonSearchApi(RunState& state, const std::string& prefectureCode);

} // namespace varunda
