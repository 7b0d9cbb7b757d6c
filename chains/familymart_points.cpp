#include "chains/familymart_points.h"

#include <memory>

#include "chains/adapters.h"
#include "chains/familymart_points_parse.h"
#include "chains/fetch.h"
#include "chains/politeness.h"
#include "run/progress.h"

namespace varunda {

namespace {

// What one run fetched: the points service is asked once per run for the whole country.
struct PointsCache {
  std::uint64_t runId = 0;
  FamilyMartPointsStores stores;
};

std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Every cell in turn, each followed by FamilyMart's pause; a stop ends the walk between two
// requests.
void FetchCells(RunState& state, FamilyMartPointsStores& stores) {
  const std::string& host = state.context.env.services.familyMartPoints;
  for (const std::string& cell : FamilyMartPointsCells()) {
    if (state.Terminated())
      return;
    const std::string what = "ファミリーマート店舗位置 " + cell;
    const std::string url = FamilyMartPointsUrl(host, cell);
    Fetched lines = FetchLines(state, what, url, FamilyMartPointsPolicy());
    if (!lines)
      continue;
    FamilyMartPointsAnswer answer = ParseFamilyMartPoints(Joined(*lines), host, state.context.env.Now());
    if (!answer.recognised) {
      lines.Unrecognised();
      continue;
    }
    lines.Read();
    stores.Add(std::move(answer.stores));
  }
}

} // namespace

std::function<void(RunState&, int)> MakeFamilyMartPointsAdapter() {
  return [cache = std::make_shared<PointsCache>()](RunState& state, int prefectureIndex) {
    state.StoreTotal = 0;
    state.StoreDone = 0;
    if (cache->runId != state.context.runId) {
      *cache = PointsCache{};
      cache->runId = state.context.runId;
      FetchCells(state, cache->stores);
    }

    const std::vector<FamilyMartPoint>& stores = cache->stores.Of(prefectureIndex);
    state.StoreTotal = static_cast<int>(stores.size());
    if (state.StoreTotal < 1 || state.Terminated()) {
      state.ShowFetchCount();
      return;
    }
    for (const FamilyMartPoint& store : stores) {
      if (state.Terminated())
        break;
      StoreRecord record = store.record;
      // Without a code in the answer, the postal service (or table) is asked by address.
      if (record.postalCode.empty() && !store.address.empty())
        record.postalCode = LookupPostalCode(state, store.address);
      state.WriteRecord(record);
      ++state.StoreDone;
      state.ShowFetchCount();
    }
  };
}

} // namespace varunda
