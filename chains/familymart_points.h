#pragma once
// FamilyMart on its points service: the whole country is asked once, cell by cell, on the
// first prefecture of a run; every prefecture then writes its stores from what was kept.
#include <functional>

#include "run/run_state.h"

namespace varunda {

// A FamilyMart adapter for the points service. The closure keeps the stores of the cells it
// fetched; a call for a prefecture that does not follow the previous one in the same run
// (a new run state, a lower or equal index, or a run that has made no request yet) fetches
// the cells afresh, so one adapter can serve run after run.
std::function<void(RunState&, int prefectureIndex)> MakeFamilyMartPointsAdapter();

} // namespace varunda
