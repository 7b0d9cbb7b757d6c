#include "chains/adapters.h"

#include "chains/lawson_page_parse.h"
#include "chains/politeness.h"
#include "common/lines.h"

namespace varunda {

void FetchLawsonPage(RunState& state, const std::string& storeId) {
  const std::string url = LawsonPageUrl(state.env.services.lawson, storeId);
  const bool answered = state.env.http->HttpGetToFile(url, state.ScratchFileName);
  state.env.Pause(kLawsonPause);
  // Without an answer there is no page of this store to read; whatever an earlier request
  // left behind must never be written under this identifier.
  if (!answered)
    return;
  LawsonPage page = ParseLawsonPage(LoadLines(state.ScratchFileName), state.AreaName,
                                    [&state] { return state.Terminated(); });
  Record& record = page.record;
  if (record[1].empty())
    return;
  record[0] = storeId;
  // The page has no postal code; ask for the address's town (one more request and pause).
  if (!page.addressForLookup.empty())
    record[2] = LookupPostalCode(state, page.addressForLookup);
  record[10] = url;
  state.WriteRecord(record);
}

} // namespace varunda
