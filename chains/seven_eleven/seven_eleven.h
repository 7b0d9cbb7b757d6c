#pragma once
// 7-Eleven from its store search: one prefecture a request.
#include <string>

#include "run/run_state.h"

namespace varunda {

// Every store of the prefecture ("01".."47") from the one answer the search gives for it.
void FetchSevenEleven(RunState& state, const std::string& prefectureCode);

} // namespace varunda
