#include "chains/adapters.h"
#include "chains/famima_list_parse.h"
#include "chains/politeness.h"
#include "common/lines.h"
#include "run/progress.h"

namespace varunda {

// One prefecture: one list page, its count, then every new store's page in page order.
void FetchFamilyMartList(RunState& state, int prefectureIndex) {
  state.StoreDone = 0;
  state.StoreTotal = 0;
  state.WorkList.clear();
  const StopRequested stopped = [&state] { return state.Terminated(); };

  state.env.http->HttpGetToFile(FamilyMartListUrl(state.env.services.familyMart, prefectureIndex),
                                state.ScratchFileName);
  state.env.Pause(kFamilyMartPause);
  const Lines lines = LoadLines(state.ScratchFileName);

  state.StoreTotal = FamilyMartStoreTotal(lines, stopped);
  if (state.StoreTotal < 1 || state.Terminated()) {
    state.progress.ShowFetchCount(state);
    return;
  }
  // The service's count caps the stores taken even when the page links more.
  for (FamilyMartStoreLink& link : FamilyMartStoreLinks(lines, state.StoreTotal, stopped)) {
    state.WorkList.push_back(std::move(link.code));
    ++state.StoreDone;
    state.progress.ShowFetchCount(state);
    FetchFamilyMartPage(state, link.query);
    state.RunStatus = 1;
    if (state.Terminated())
      break;
  }
}

} // namespace varunda
