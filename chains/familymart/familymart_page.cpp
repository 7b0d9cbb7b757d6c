#include "chains/familymart/familymart_page.h"
#include "chains/familymart/familymart_page_parse.h"
#include "chains/fetch.h"
#include "chains/politeness.h"
#include "chains/postal_lookup.h"

namespace varunda {

// One store: its page fetched afresh by code, read, the postal code completed, one line.
void FetchFamilyMartPage(RunState& state, const std::string& storeQuery) {
  const std::optional<std::string> code = FamilyMartStoreCode(storeQuery);
  if (!code)
    return;
  const std::string url = FamilyMartPageUrl(state.context.env.services.familyMart, *code);

  Fetched lines = FetchLines(state, "ファミリーマート店舗ページ", url, FamilyMartPolicy());
  if (!lines)
    return;

  FamilyMartPage page = ParseFamilyMartPage(*lines, [&state] { return state.Terminated(); });
  StoreRecord& record = page.record;
  // A page without a store name is not a store page.
  if (record.name.empty()) {
    lines.Unrecognised();
    return;
  }
  lines.Read();
  record.code = *code;
  record.pageUrl = url;
  if (!state.Terminated() && !record.address.empty() && record.postalCode.empty())
    record.postalCode = LookupPostalCode(state, page.storeAddress);
  state.WriteRecord(record);
}

} // namespace varunda
