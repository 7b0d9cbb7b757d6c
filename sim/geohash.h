#pragma once
// Geohash cells: the base-32 name of the cell that holds a point, as the points service
// files its stores.
#include <string>

namespace varunda::sim {

inline constexpr const char* kGeohashAlphabet = "0123456789bcdefghjkmnpqrstuvwxyz";

// The `length`-character geohash of a point (world datum, degrees).
std::string Geohash(double latitude, double longitude, int length);

} // namespace varunda::sim
