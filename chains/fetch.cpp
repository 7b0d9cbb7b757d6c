#include "chains/fetch.h"

namespace varunda {
namespace {

std::optional<Lines> Settle(RunState& state, std::string_view what, const std::string& url,
                            const RequestPolicy& policy, const RequestResult& result, RunState::Need need) {
  state.NoteRequest(result);
  // An aborted run makes no further request, so there is nothing to pause for.
  if (!state.context.env.http->aborted()) state.context.env.Pause(policy.pause);
  if (!result.answered()) {
    // A request broken off by a stop is the stop's, not a page the service failed to give.
    if (!(state.Terminated() && result.status == RequestStatus::BrokenOff))
      state.NoteMissing(what, url, result, need);
    return std::nullopt;
  }
  return LoadLines(state.context.ScratchFileName);
}

}  // namespace

std::optional<Lines> FetchLines(RunState& state, std::string_view what, const std::string& url,
                                const RequestPolicy& policy, RunState::Need need) {
  if (state.context.env.http == nullptr) return std::nullopt;
  return Settle(state, what, url, policy, state.context.env.http->HttpGetToFile(url, state.context.ScratchFileName, policy), need);
}

std::optional<Lines> PostLines(RunState& state, std::string_view what, const std::string& url,
                               const std::string& body, const std::string& referrer,
                               const RequestPolicy& policy) {
  if (state.context.env.http == nullptr) return std::nullopt;
  return Settle(state, what, url, policy,
                state.context.env.http->HttpPostToFile(body, state.context.ScratchFileName, url, referrer, policy),
                RunState::Need::Page);
}

}  // namespace varunda
