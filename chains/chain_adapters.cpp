/*
 * Builds the run driver's three adapters in the order Seven-Eleven, Lawson, FamilyMart. The Lawson
 * and FamilyMart entries choose their reader on every call from the services the run's settings
 * name, so one list serves either setting.
 */
#include "chains/adapters.h"

#include "chains/familymart/familymart_list.h"
#include "chains/familymart/familymart_points.h"
#include "chains/lawson/lawson_list.h"
#include "chains/lawson/lawson_search.h"
#include "chains/seven_eleven/seven_eleven.h"
#include "common/sjis.h"
#include "common/prefectures.h"

namespace varunda {
namespace {

// The prefecture code ("01".."47") of a prefecture name as the run driver hands it over.
std::string PrefectureCodeOf(const std::string& name) {
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (Trimmed(PrefectureNameSjis(i)) == name) return PrefectureCode(i);
  }
  // A name that matches no prefecture gives an empty code, and the Lawson search reader is handed
  // that empty code as it is.
  return {};
}

}  // namespace

Adapters ChainAdapters() {
  return {
      [](RunState& state, const std::string& code) { FetchSevenEleven(state, code); },
      [](RunState& state, const std::string& name) {
        // Only the Current service takes the search API, which wants the prefecture code rather
        // than the name.
        if (state.context.env.services.lawsonApi == ChainService::Current) {
          FetchLawsonSearchApi(state, PrefectureCodeOf(name));
          return;
        }
        FetchLawsonList(state, name);
      },
      [](RunState& state, int index) {
        if (state.context.env.services.familyMartApi != ChainService::Current) {
          FetchFamilyMartList(state, index);
          return;
        }
        FetchFamilyMartPoints(state, index);
      },
  };
}

}  // namespace varunda
