#include "chains/adapters.h"

#include <cstdint>
#include <functional>
#include <memory>

#include "chains/famima_points.h"
#include "chains/lawson_search.h"
#include "common/sjis.h"
#include "run/prefectures.h"

namespace varunda {
namespace {

// The prefecture code ("01".."47") of a prefecture name as the run driver hands it over.
std::string PrefectureCodeOf(const std::string& name) {
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (Trimmed(PrefectureNameSjis(i)) == name) return PrefectureCode(i);
  }
  return {};
}

}  // namespace

Adapters ChainAdapters() {
  // The points service is asked once per run for the whole country; the adapter keeps what it
  // fetched for the run's later prefectures and starts afresh with the next run.
  struct PointsRun {
    std::uint64_t runId = 0;
    std::function<void(RunState&, int)> adapter;
  };
  auto points = std::make_shared<PointsRun>();
  return {
      [](RunState& state, const std::string& code) { FetchSevenEleven(state, code); },
      [](RunState& state, const std::string& name) {
        if (state.env.services.lawsonApi == "areamarker") {
          FetchLawsonSearchApi(state, PrefectureCodeOf(name));
          return;
        }
        FetchLawsonList(state, name);
      },
      [points](RunState& state, int index) {
        if (state.env.services.familyMartApi != "points") {
          FetchFamilyMartList(state, index);
          return;
        }
        if (points->runId != state.runId || !points->adapter) {
          points->runId = state.runId;
          points->adapter = MakeFamilyMartPointsAdapter();
        }
        points->adapter(state, index);
      },
  };
}

}  // namespace varunda
