#include "chains/adapters.h"
#include "chains/politeness.h"
#include "chains/seven_eleven_parse.h"
#include "common/lines.h"
#include "run/progress.h"

namespace varunda {

// One search per prefecture: the service answers every store of the prefecture at once.
void FetchSevenEleven(RunState& state, const std::string& prefectureCode) {
  state.StoreTotal = 0;
  state.StoreDone = 0;

  const std::string body = SevenElevenSearchBody(prefectureCode, state.env.Now());
  // The search service only answers requests that come from its own map site.
  const std::string referrer = "https://" + state.env.services.sevenElevenMap + "/";
  const bool answered =
      state.env.http != nullptr &&
      state.env.http->HttpPostToFile(body, state.ScratchFileName, kSevenElevenSearchPath, referrer);
  state.env.Pause(kSevenElevenPause);
  // Without an answer there is nothing to read; never an earlier prefecture's stores.
  const Lines lines = answered ? LoadLines(state.ScratchFileName) : Lines{};

  const SevenElevenStores stores =
      ParseSevenEleven(lines, state.env.services.sevenElevenMap, [&state] { return state.Terminated(); });
  state.StoreTotal = stores.total;
  if (state.StoreTotal < 1 || state.Terminated()) {
    state.progress.ShowFetchCount(state);
    return;
  }

  for (const Record& record : stores.records) {
    if (state.Terminated())
      break;
    state.WriteRecord(record);
    ++state.StoreDone;
    state.progress.ShowFetchCount(state);
    state.RunStatus = 1;
  }
}

} // namespace varunda
