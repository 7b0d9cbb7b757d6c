#pragma once
// The chain adapters: each takes one prefecture, writes its record lines and keeps the run's
// counts. The page readers and the postal-code lookup they share.
#include <string>

#include "run/driver.h"
#include "run/run_state.h"

namespace varunda {

// The adapters of every chain, as the front ends hand them to the run driver. Lawson and
// FamilyMart are read from the service the settings choose (LawsonApi, FamilyMartApi).
Adapters ChainAdapters();

void FetchSevenEleven(RunState& state, const std::string& prefectureCode);
void FetchLawsonList(RunState& state, const std::string& prefectureName);
void FetchLawsonPage(RunState& state, const std::string& storeId);
void FetchFamilyMartList(RunState& state, int prefectureIndex);
void FetchFamilyMartPage(RunState& state, const std::string& storeQuery);

// "〒" and the first postal code the service gives for the address's town, or empty.
std::string LookupPostalCode(RunState& state, const std::string& address);

}  // namespace varunda
