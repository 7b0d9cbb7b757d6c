#include "chains/familymart/familymart_list.h"
#include "chains/familymart/familymart_list_parse.h"
#include "chains/familymart/familymart_page.h"
#include "chains/fetch.h"
#include "chains/politeness.h"
#include "run/progress.h"

namespace varunda {

// One prefecture: one list page, its count, then every new store's page in page order.
void FetchFamilyMartList(RunState& state, int prefectureIndex) {
  state.StoreDone = 0;
  state.StoreTotal = 0;
  const StopRequested stopped = [&state] { return state.Terminated(); };

  const std::string url = FamilyMartListUrl(state.context.env.services.familyMart, prefectureIndex);
  Fetched lines = FetchLines(state, "ファミリーマート店舗一覧", url, FamilyMartPolicy());
  if (!lines) {
    state.ShowFetchCount();
    return;
  }
  if (!FamilyMartListRecognised(*lines)) {
    lines.Unrecognised();
    state.ShowFetchCount();
    return;
  }
  lines.Read();

  state.StoreTotal = FamilyMartStoreTotal(*lines, stopped);
  if (state.StoreTotal < 1 || state.Terminated()) {
    state.ShowFetchCount();
    return;
  }
  // The service's count caps the stores taken even when the page links more.
  for (const FamilyMartStoreLink& link : FamilyMartStoreLinks(*lines, state.StoreTotal, stopped)) {
    ++state.StoreDone;
    state.ShowFetchCount();
    FetchFamilyMartPage(state, link.query);
    if (state.Terminated())
      break;
  }
}

} // namespace varunda
