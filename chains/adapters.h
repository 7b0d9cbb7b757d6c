#pragma once
// The adapter list: each chain's adapter takes one prefecture, writes its record lines and keeps
// the run's counts. The adapters themselves live in a folder per service beside this file.
#include "run/driver.h"

namespace varunda {

// The adapters of every chain, as the front ends hand them to the run driver. Lawson and
// FamilyMart are read from the service the settings choose (LawsonApi, FamilyMartApi).
Adapters ChainAdapters();

} // namespace varunda
