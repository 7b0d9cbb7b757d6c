#include "chains/lawson/lawson_list.h"

#include "chains/fetch.h"
#include "chains/lawson/lawson_list_parse.h"
#include "chains/lawson/lawson_page.h"
#include "chains/politeness.h"
#include "run/progress.h"

#include <string>
#include <vector>

namespace varunda {
namespace {

// The search's end is an empty answer or "error_msg"; a page without store links does not
// end it by itself. A service that keeps answering with pages that hold no link at all (an
// error page, a maintenance notice, garbage) would otherwise be paged forever, so that many
// such pages in a row end the paging too.
constexpr int kBarrenPageLimit = 3;

} // namespace

void FetchLawsonList(RunState& state, const std::string& prefectureName) {
  state.StoreDone = 0;
  state.StoreTotal = 0;
  std::vector<std::string> storeIds;
  const std::string& host = state.context.env.services.lawson;
  const LawsonKeyword keyword = MakeLawsonKeyword(prefectureName);

  // The service gives no count: page through the search until it runs dry.
  int barrenPages = 0;
  for (int page = 1;; ++page) {
    const std::string url = LawsonListUrl(host, keyword, page);
    Fetched lines = FetchLines(state, "ローソン店舗一覧", url, LawsonPolicy());
    state.ShowCounting();
    // A page that did not come ends the paging: what follows it cannot be reached, and the
    // previous page must not be read again as this one.
    if (!lines)
      break;
    const LawsonListPage result = ParseLawsonListPage(*lines);
    if (result.endOfList) {
      lines.Read();
      break;
    }
    storeIds.insert(storeIds.end(), result.storeIds.begin(), result.storeIds.end());
    if (result.storeIds.empty())
      lines.Unrecognised();
    else
      lines.Read();
    barrenPages = result.storeIds.empty() ? barrenPages + 1 : 0;
    if (state.Terminated() || barrenPages >= kBarrenPageLimit)
      break;
  }

  state.StoreTotal = static_cast<int>(storeIds.size());
  if (state.StoreTotal == 0 || state.Terminated()) {
    state.ShowFetchCount();
    return;
  }
  for (const std::string& storeId : storeIds) {
    ++state.StoreDone;
    state.ShowFetchCount();
    FetchLawsonPage(state, storeId);
    if (state.StoreDone >= state.StoreTotal || state.Terminated())
      break;
  }
}

} // namespace varunda
