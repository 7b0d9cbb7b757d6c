#include "chains/lawson_search.h"

#include "chains/adapters.h"
#include "chains/fetch.h"
#include "chains/lawson_search_parse.h"
#include "chains/politeness.h"
#include "run/progress.h"

namespace varunda {

void FetchLawsonSearchApi(RunState& state, const std::string& prefectureCode) {
  state.StoreTotal = 0;
  state.StoreDone = 0;

  const Services& services = state.context.env.services;
  const std::string url = "https://" + services.lawsonSearch + kLawsonSearchPath;
  // The search only answers requests that come from the chain's map site.
  const std::string referrer = "https://" + services.lawsonMap + "/";
  const RequestPolicy policy = LawsonSearchPolicy(services.lawsonMap);
  const std::string what = "ローソン検索 " + prefectureCode;

  std::string cursor;
  bool firstPage = true;
  while (!state.Terminated()) {
    Fetched lines =
        PostLines(state, what, url, LawsonSearchBody(prefectureCode, cursor), referrer, policy);
    if (!lines)
      break;
    LawsonSearchPage page = ParseLawsonSearch(*lines, services.lawsonMap);
    if (!page.recognised) {
      lines.Unrecognised();
      break;
    }
    lines.Read();
    // The first page's count is the prefecture's; later pages repeat it.
    if (firstPage)
      state.StoreTotal = page.total;
    firstPage = false;

    for (LawsonSearchStore& store : page.stores) {
      if (state.Terminated())
        break;
      StoreRecord& record = store.record;
      if (record.postalCode.empty() && !store.addressForLookup.empty())
        record.postalCode = LookupPostalCode(state, store.addressForLookup);
      state.WriteRecord(record);
      ++state.StoreDone;
      // More stores than the count announced: the count follows what was found.
      if (state.StoreDone > state.StoreTotal)
        state.StoreTotal = state.StoreDone;
      state.ShowFetchCount();
    }
    if (!LawsonSearchHasNextPage(page, cursor))
      break;
    cursor = std::move(page.cursor);
  }
  // A prefecture that gave no store, or one a stop cut short, still shows its count once.
  if (state.StoreDone == 0 || state.Terminated())
    state.ShowFetchCount();
}

} // namespace varunda
