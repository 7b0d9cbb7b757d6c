/*
 * Computes a geohash by halving the longitude and latitude ranges in turn, one bit per halving,
 * and emitting one kGeohashAlphabet character for every five bits.
 */
#include "sim/geohash.h"

namespace varunda::sim {

std::string Geohash(double latitude, double longitude, int length) {
  double latLow = -90, latHigh = 90, lonLow = -180, lonHigh = 180;
  std::string hash;
  bool lonBit = true; // bits alternate, longitude first
  int bits = 0;
  int value = 0;
  while (static_cast<int>(hash.size()) < length) {
    double& low = lonBit ? lonLow : latLow;
    double& high = lonBit ? lonHigh : latHigh;
    const double point = lonBit ? longitude : latitude;
    const double middle = (low + high) / 2;
    value <<= 1;
    if (point >= middle) {
      value |= 1;
      low = middle;
    } else {
      high = middle;
    }
    lonBit = !lonBit;
    // Five bits index the 32-character alphabet; value resets so each character covers only its
    // own five halvings.
    if (++bits == 5) {
      hash += kGeohashAlphabet[value];
      bits = 0;
      value = 0;
    }
  }
  return hash;
}

} // namespace varunda::sim
