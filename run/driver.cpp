#include "run/driver.h"

#include <array>

#include "chains/adapters.h"
#include "common/sjis.h"
#include "run/csv_writer.h"
#include "run/prefectures.h"
#include "run/progress.h"

namespace varunda {
Adapters ChainAdapters() {
  return {
      [](RunState& state, const std::string& code) { FetchSevenEleven(state, code); },
      [](RunState& state, const std::string& name) { FetchLawsonList(state, name); },
      [](RunState& state, int index) { FetchFamilyMartList(state, index); },
  };
}

void Collect(RunState& state, const RunChoices& choices, const Adapters& adapters) {
  state.WorkList.clear();
  CsvWriter out(choices.output);
  // Nothing can be kept in a file that cannot be opened: end before any request is made.
  if (!out.ok() || !out.WriteLine(HeaderLine(choices.chain))) {
    state.OutputError = out.path().string();
    return;
  }
  state.OutFile = &out;

  std::array<bool, kPrefectureCount> checked{};
  for (int index : choices.indexes) {
    if (index >= 0 && index < kPrefectureCount) checked[static_cast<std::size_t>(index)] = true;
  }
  for (int i = 0; i < kPrefectureCount; ++i) {
    if (checked[static_cast<std::size_t>(i)]) state.WorkList.push_back(std::to_string(i));
  }
  state.progress.ProgressInit(state);

  for (int i = 0; i < kPrefectureCount; ++i) {
    if (checked[static_cast<std::size_t>(i)]) {
      state.progress.ProgressStep(state);
      state.AreaName = Trimmed(PrefectureNameSjis(i));
      switch (choices.chain) {
        case Chain::SevenEleven:
          adapters.sevenEleven(state, PrefectureCode(i));
          break;
        case Chain::Lawson:
          adapters.lawson(state, state.AreaName);
          break;
        case Chain::FamilyMart:
          adapters.familyMart(state, i);
          break;
      }
    }
    if (state.Terminated()) break;
  }

  state.OutFile = nullptr;
  if (!out.Close() && state.OutputError.empty()) state.OutputError = out.path().string();
}

void Execute(RunState& state, const RunChoices& choices, const Adapters& adapters) {
  state.Running = true;
  state.RunStatus = 0;
  int requestsBefore = state.env.http ? state.env.http->requests() : 0;
  int responsesBefore = state.env.http ? state.env.http->responses() : 0;

  Collect(state, choices, adapters);

  std::error_code ec;
  std::filesystem::remove(state.ScratchFileName, ec);
  // A run that found nothing because not one request was answered says so, rather than
  // reporting an empty prefecture.
  if (state.RunStatus == 0 && state.OutputError.empty() && state.env.http != nullptr) {
    int requests = state.env.http->requests() - requestsBefore;
    int responses = state.env.http->responses() - responsesBefore;
    if (requests > 0 && responses == 0) state.RunStatus = 9;
  }
  state.Running = false;
  state.progress.RunFinished(state);
}

}  // namespace varunda
