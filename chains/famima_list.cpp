#include "chains/adapters.h"

#include "run/progress.h"

namespace varunda {

// Placeholder until this chain is read: no request, no store.
void FetchFamilyMartList(RunState& state, int) {
  state.StoreDone = 0;
  state.StoreTotal = 0;
  state.progress.ShowFetchCount(state);
}

}  // namespace varunda
