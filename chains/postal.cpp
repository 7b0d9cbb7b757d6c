#include "chains/adapters.h"

#include "chains/politeness.h"
#include "chains/postal_parse.h"
#include "common/lines.h"

namespace varunda {

std::string LookupPostalCode(RunState& state, const std::string& address) {
  // No postal service configured: the column stays empty rather than asking a guessed host.
  const std::string& host = state.env.services.postalCode;
  if (host.empty() || state.env.http == nullptr)
    return {};
  const std::string query = PostalQueryText(address);
  if (query.empty())
    return {};
  const bool answered = state.env.http->HttpGetToFile(PostalCodeUrl(host, query), state.ScratchFileName);
  state.env.Pause(kPostalCodePause);
  // Without an answer the scratch file holds nothing of this request (the client removes it
  // first), so no earlier response is read as this one.
  if (!answered)
    return {};
  return ParsePostalAnswer(LoadLines(state.ScratchFileName));
}

} // namespace varunda
