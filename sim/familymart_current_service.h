#pragma once
// The synthetic FamilyMart stores as the points service places them.
#include <string>

#include "sim/sim_data.h"

namespace varunda::sim {

struct SimPointsStore {
  SimStore store;      // MakeStore(prefectureIndex, n, "famima")
  double latitude = 0; // world datum, degrees
  double longitude = 0;
  std::string geohash; // twelve characters: every cell prefix of the point
};

SimPointsStore MakePointsStore(int prefectureIndex, int n);

} // namespace varunda::sim
