#include "chains/familymart/familymart_points.h"

#include <any>

#include "chains/familymart/familymart_points_parse.h"
#include "chains/fetch.h"
#include "chains/politeness.h"
#include "chains/postal_lookup.h"
#include "run/progress.h"

namespace varunda {

namespace {

// The answer as one text; each line is let go as it is joined, so that a large cell is not
// held twice.
std::string Joined(Lines& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines)
    size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (std::string& line : lines) {
    text += line;
    text += '\n';
    std::string().swap(line);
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
    // Each store is packed as it is read: a cell of thousands is never held unpacked.
    const bool recognised = ReadFamilyMartPoints(Joined(*lines), host, state.context.env.Now(),
                                                 [&stores](FamilyMartPoint&& store) { stores.Add(std::move(store)); });
    if (!recognised) {
      stores.Rollback();
      lines.Unrecognised();
      continue;
    }
    stores.Commit();
    lines.Read();
  }
}

} // namespace

void FetchFamilyMartPoints(RunState& state, int prefectureIndex) {
  state.StoreTotal = 0;
  state.StoreDone = 0;
  auto* stores = std::any_cast<FamilyMartPointsStores>(&state.adapterKeep);
  if (stores == nullptr) {
    stores = &state.adapterKeep.emplace<FamilyMartPointsStores>();
    FetchCells(state, *stores);
  }

  const std::size_t count = stores->Count(prefectureIndex);
  state.StoreTotal = static_cast<int>(count);
  if (state.StoreTotal < 1 || state.Terminated()) {
    state.ShowFetchCount();
    return;
  }
  for (std::size_t n = 0; n < count; ++n) {
    if (state.Terminated())
      break;
    FamilyMartPoint store = stores->Store(prefectureIndex, n);
    StoreRecord& record = store.record;
    // Without a code in the answer, the postal service (or table) is asked by address.
    if (record.postalCode.empty() && !store.address.empty())
      record.postalCode = LookupPostalCode(state, store.address);
    state.WriteRecord(record);
    ++state.StoreDone;
    state.ShowFetchCount();
  }
  // The driver asks each prefecture once: its stores are not needed again.
  stores->Release(prefectureIndex);
}

} // namespace varunda
