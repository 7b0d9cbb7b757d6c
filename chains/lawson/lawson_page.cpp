#include "chains/lawson/lawson_page.h"

#include "chains/fetch.h"
#include "chains/lawson/lawson_page_parse.h"
#include "chains/politeness.h"
#include "chains/postal_lookup.h"

namespace varunda {

void FetchLawsonPage(RunState& state, const std::string& storeId) {
  const std::string url = LawsonPageUrl(state.context.env.services.lawson, storeId);
  // Without an answer there is no page of this store to read; whatever an earlier request
  // left behind must never be written under this identifier.
  Fetched lines = FetchLines(state, "ローソン店舗ページ", url, LawsonPolicy());
  if (!lines)
    return;
  LawsonPage page = ParseLawsonPage(*lines, state.AreaName, [&state] { return state.Terminated(); });
  StoreRecord& record = page.record;
  if (page.excluded) {
    lines.Excluded();
    return;
  }
  // A page without a name is not a store page as this reader knows it.
  if (record.name.empty()) {
    lines.Unrecognised();
    return;
  }
  lines.Read();
  record.code = storeId;
  // The page has no postal code; ask for the address's town, unless a stop has come (the
  // page cut short is written, but nothing more is asked).
  if (!page.addressForLookup.empty() && !state.Terminated())
    record.postalCode = LookupPostalCode(state, page.addressForLookup);
  record.pageUrl = url;
  state.WriteRecord(record);
}

} // namespace varunda
