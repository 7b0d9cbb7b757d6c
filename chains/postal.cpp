/*
 * Finds a store's postal code: from the shipped table when no host is configured, otherwise by one
 * request to the configured service. A missing table, HTTP client, query or answer yields an empty
 * string.
 */
#include "chains/adapters.h"

#include "chains/fetch.h"
#include "chains/politeness.h"
#include "chains/postal_parse.h"
#include "chains/postal_table.h"

namespace varunda {

std::string LookupPostalCode(RunState& state, const std::string& address) {
  // A configured service wins; without one, Japan Post's table shipped with the program answers.
  const std::string& host = state.context.env.services.postalCode;
  if (host.empty()) {
    const PostalTable* table = DefaultPostalTable();
    return table == nullptr ? std::string() : PostalCodeFromTable(*table, address);
  }
  if (state.context.env.http == nullptr)
    return {};
  // An address of ten bytes or fewer, or one without a full-width digit, gives no query, so no
  // request is sent.
  const std::string query = PostalQueryText(address);
  if (query.empty())
    return {};
  const std::string url = PostalCodeUrl(host, query);
  const std::optional<Lines> lines =
      FetchLines(state, "郵便番号", url, PostalCodePolicy(), RunState::Need::PostalCode);
  if (!lines)
    return {};
  return ParsePostalAnswer(*lines);
}

} // namespace varunda
