#include "chains/postal_lookup.h"

#include "chains/fetch.h"
#include "chains/politeness.h"
#include "chains/postal/postal_parse.h"
#include "chains/postal/postal_table.h"

namespace varunda {

std::string LookupPostalCode(RunState& state, const std::string& address) {
  // A configured service wins; without one, Japan Post's table shipped with the program answers.
  const std::string& host = state.context.env.services.postalCode;
  if (host.empty()) {
    const PostalTable* table = DefaultPostalTable();
    if (table == nullptr) {
      // A table that is not there or fails its check is not guessed from: the column stays
      // empty and the run counts the store.
      state.ledger().PostalUnusable(DefaultPostalTableProblem());
      return {};
    }
    return PostalCodeFromTable(*table, address);
  }
  if (state.context.env.http == nullptr)
    return {};
  const std::string query = PostalQueryText(address);
  if (query.empty())
    return {};
  const std::string url = PostalCodeUrl(host, query);
  Fetched lines = FetchLines(state, "郵便番号", url, PostalCodePolicy(), Need::PostalCode);
  if (!lines)
    return {};
  // An answer without a code is a town the service does not know: read all the same.
  lines.Read();
  return ParsePostalAnswer(*lines);
}

} // namespace varunda
