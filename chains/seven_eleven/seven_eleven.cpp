#include "chains/seven_eleven/seven_eleven.h"
#include "chains/fetch.h"
#include "chains/politeness.h"
#include "chains/seven_eleven/seven_eleven_parse.h"
#include "run/progress.h"

namespace varunda {

// One search per prefecture: the service answers every store of the prefecture at once.
void FetchSevenEleven(RunState& state, const std::string& prefectureCode) {
  state.StoreTotal = 0;
  state.StoreDone = 0;

  const Services& services = state.context.env.services;
  const std::string body = SevenElevenSearchBody(prefectureCode, state.context.env.Now());
  const std::string url = "https://" + services.sevenEleven + kSevenElevenSearchPath;
  // The search service only answers requests that come from its own map site.
  const std::string referrer = "https://" + services.sevenElevenMap + "/";
  const std::string what = "セブン-イレブン検索 " + prefectureCode;
  Fetched lines = PostLines(state, what, url, body, referrer, SevenElevenSearchPolicy(services.sevenElevenMap));
  const SevenElevenStores stores =
      lines ? ParseSevenEleven(*lines, services.sevenElevenMap, [&state] { return state.Terminated(); })
            : SevenElevenStores{};
  // Stores announced and not one listed is no list the program can read.
  const bool announcedNone = stores.total > 0 && stores.records.empty();
  if (lines && (!SevenElevenAnswerRecognised(*lines) || announcedNone)) {
    lines.Unrecognised();
    state.ShowFetchCount();
    return;
  }
  if (lines)
    lines.Read();

  state.StoreTotal = stores.total;
  if (state.StoreTotal < 1 || state.Terminated()) {
    state.ShowFetchCount();
    return;
  }

  for (const StoreRecord& record : stores.records) {
    if (state.Terminated())
      break;
    state.WriteRecord(record);
    ++state.StoreDone;
    state.ShowFetchCount();
  }
  if (!state.Terminated() && state.StoreDone < state.StoreTotal)
    state.ledger().Short(what, url, state.StoreTotal, state.StoreDone);
}

} // namespace varunda
