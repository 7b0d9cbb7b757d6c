#pragma once
// The run driver: opens the output file, writes the header, walks the checked prefectures in
// list order and hands each to the chosen chain's adapter.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace varunda {

// The front end's choices, handed over as a copy when the run starts.
struct RunChoices {
  Chain chain = Chain::SevenEleven;
  std::vector<int> indexes;  // checked prefecture indexes 0-46, in list order
  std::filesystem::path output;
};

// The adapters by chain; tests substitute their own.
struct Adapters {
  std::function<void(RunState&, const std::string& prefectureCode)> sevenEleven;  // "01".."47"
  std::function<void(RunState&, const std::string& prefectureName)> lawson;       // CP932 name
  std::function<void(RunState&, int prefectureIndex)> familyMart;                 // 0..46
};

// The real adapters.
Adapters ChainAdapters();

// Opens the file, writes the header, runs the adapters; closes the file.
void Collect(RunState& state, const RunChoices& choices, const Adapters& adapters);

// The worker body: Running on, Collect, scratch file removed, run status settled (9 when
// requests were made and none got a response), Running off, RunFinished.
void Execute(RunState& state, const RunChoices& choices, const Adapters& adapters);

}  // namespace varunda
