#include "chains/adapters.h"


#include "chains/familymart_points.h"
#include "chains/lawson_search.h"
#include "common/sjis.h"
#include "common/prefectures.h"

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
  return {
      [](RunState& state, const std::string& code) { FetchSevenEleven(state, code); },
      [](RunState& state, const std::string& name) {
        if (state.context.env.services.lawsonApi == "areamarker") {
          FetchLawsonSearchApi(state, PrefectureCodeOf(name));
          return;
        }
        FetchLawsonList(state, name);
      },
      // The points adapter keeps what it fetched for the run's later prefectures (its copies
      // share one store) and starts afresh with the next run.
      [points = MakeFamilyMartPointsAdapter()](RunState& state, int index) {
        if (state.context.env.services.familyMartApi != "points") {
          FetchFamilyMartList(state, index);
          return;
        }
        points(state, index);
      },
  };
}

}  // namespace varunda
