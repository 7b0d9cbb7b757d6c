#include "chains/fetch.h"

#include <utility>

namespace varunda {

Fetched::Fetched(RunState& state, std::string_view what, std::string url, std::optional<Lines> lines)
    : state_(&state), what_(what), url_(std::move(url)), lines_(std::move(lines)), settled_(!lines_) {}

Fetched::Fetched(Fetched&& other) noexcept
    : state_(other.state_),
      what_(std::move(other.what_)),
      url_(std::move(other.url_)),
      lines_(std::move(other.lines_)),
      settled_(std::exchange(other.settled_, true)) {}

Fetched::~Fetched() {
  if (!settled_) state_->ledger().Unsettled(what_, url_);
}

bool Fetched::Settle() {
  if (settled_) return false;
  settled_ = true;
  return true;
}

void Fetched::Read() {
  if (Settle()) state_->ledger().Read();
}

void Fetched::Excluded() {
  if (Settle()) state_->ledger().Excluded();
}

void Fetched::Unrecognised() {
  if (!Settle()) return;
  if (state_->Terminated()) {
    state_->ledger().Stopped();
    return;
  }
  state_->Unrecognised(what_, url_);
}

namespace {

// The request's fate when it failed; the answer's lines when it came.
Fetched Received(RunState& state, std::string_view what, const std::string& url, const RequestPolicy& policy,
                 const RequestResult& result, Need need) {
  RunLedger& ledger = state.ledger();
  ledger.Requested(result);
  // An aborted run makes no further request, so there is nothing to pause for.
  if (!state.context.env.http->aborted()) state.context.env.Pause(policy.pause);
  if (result.answered()) return Fetched(state, what, url, LoadLines(state.context.ScratchFileName));
  // A request broken off by a stop is the stop's, not a page the service failed to give.
  if (state.Terminated() && result.status == RequestStatus::BrokenOff)
    ledger.Stopped();
  else if (need == Need::PostalCode)
    ledger.PostalMissing(what, url, result);
  else
    ledger.Missing(what, url, result);
  return Fetched(state, what, url, std::nullopt);
}

// Without a client no request can be made: the page is missing all the same.
Fetched NoClient(RunState& state, std::string_view what, const std::string& url) {
  state.ledger().Missing(what, url, RequestResult{RequestStatus::Unreachable, 0, "no client"});
  return Fetched(state, what, url, std::nullopt);
}

}  // namespace

Fetched FetchLines(RunState& state, std::string_view what, const std::string& url, const RequestPolicy& policy,
                   Need need) {
  if (state.context.env.http == nullptr) return NoClient(state, what, url);
  return Received(state, what, url, policy, state.context.env.http->HttpGetToFile(url, state.context.ScratchFileName, policy),
                  need);
}

Fetched PostLines(RunState& state, std::string_view what, const std::string& url, const std::string& body,
                  const std::string& referrer, const RequestPolicy& policy) {
  if (state.context.env.http == nullptr) return NoClient(state, what, url);
  return Received(state, what, url, policy,
                  state.context.env.http->HttpPostToFile(body, state.context.ScratchFileName, url, referrer, policy),
                  Need::Page);
}

}  // namespace varunda
