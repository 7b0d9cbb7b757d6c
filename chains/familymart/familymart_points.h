#pragma once
// FamilyMart on its points service: the whole country is asked once, cell by cell, on the
// first prefecture of a run; every prefecture then writes its stores from what was kept.
#include "run/run_state.h"

namespace varunda {

// The FamilyMart adapter for the points service. What the cells gave is kept in the run's
// own RunState::adapterKeep, made on the run's first prefecture and gone with the run; each
// prefecture's stores are let go once written.
void FetchFamilyMartPoints(RunState& state, int prefectureIndex);

} // namespace varunda
