#pragma once
// One request of an adapter: the request, the service's pause, then the answer's lines. A
// request that is not answered (an error status, a transfer broken off, no connection) is
// counted as a missing page and gives no lines: its body is never read as the page.
#include <optional>
#include <string>
#include <string_view>

#include "common/http.h"
#include "common/lines.h"
#include "run/run_state.h"

namespace varunda {

std::optional<Lines> FetchLines(RunState& state, std::string_view what, const std::string& url,
                                const RequestPolicy& policy, RunState::Need need = RunState::Need::Page);

std::optional<Lines> PostLines(RunState& state, std::string_view what, const std::string& url,
                               const std::string& body, const std::string& referrer,
                               const RequestPolicy& policy);

}  // namespace varunda
