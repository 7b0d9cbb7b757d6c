#pragma once
// Lawson from the store search its map site uses today, beside the store-locator pages the
// chain's list and page adapters read.
#include <string>

#include "chains/lawson/lawson_search_parse.h"
#include "run/run_state.h"

namespace varunda {

// Every store of the prefecture ("01".."47"), page by page, each page followed by Lawson's
// pause, `pageSize` stores asked a page; a store without a postal code in the answer is given
// the address's one. Each store code is written once; a list that ends short of the count the
// service announced is noted as such.
void FetchLawsonSearchApi(RunState& state, const std::string& prefectureCode,
                          int pageSize = kLawsonSearchPageSize);

} // namespace varunda
