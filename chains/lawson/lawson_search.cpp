#include "chains/lawson/lawson_search.h"

#include <algorithm>

#include "chains/fetch.h"
#include "chains/lawson/lawson_search_parse.h"
#include "chains/politeness.h"
#include "chains/postal_lookup.h"
#include "run/progress.h"

namespace varunda {

void FetchLawsonSearchApi(RunState& state, const std::string& prefectureCode, int pageSize) {
  state.StoreTotal = 0;
  state.StoreDone = 0;

  const Services& services = state.context.env.services;
  const std::string url = "https://" + services.lawsonSearch + kLawsonSearchPath;
  // The search only answers requests that come from the chain's map site.
  const std::string referrer = "https://" + services.lawsonMap + "/";
  const RequestPolicy policy = LawsonSearchPolicy(services.lawsonMap);
  const std::string what = "ローソン検索 " + prefectureCode;

  std::string cursor;
  LawsonSearchPaging paging(pageSize);
  bool listEnded = false;
  while (!state.Terminated()) {
    Fetched lines =
        PostLines(state, what, url, LawsonSearchBody(prefectureCode, cursor, pageSize), referrer, policy);
    if (!lines)
      break;
    LawsonSearchPage page = ParseLawsonSearch(*lines, services.lawsonMap);
    const LawsonSearchPaging::Step step =
        page.recognised ? paging.Take(page, cursor) : LawsonSearchPaging::Step::Unrecognised;
    if (step == LawsonSearchPaging::Step::Unrecognised) {
      lines.Unrecognised();
      break;
    }
    lines.Read();
    state.StoreTotal = std::max(paging.announced(), state.StoreDone);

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
    if (step == LawsonSearchPaging::Step::Done) {
      listEnded = true;
      break;
    }
    cursor = std::move(page.cursor);
  }
  // The list ended short of the count its first page announced: the stores missing are told.
  if (listEnded && !state.Terminated() && paging.Short())
    state.ledger().Short(what, url, paging.announced(), paging.kept());
  // A prefecture that gave no store, or one a stop cut short, still shows its count once.
  if (state.StoreDone == 0 || state.Terminated())
    state.ShowFetchCount();
}

} // namespace varunda
