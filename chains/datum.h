#pragma once
// Tokyo datum to the world geodetic system: the fixed linear approximation the store pages'
// positions are converted with, formatted for the CSV.
#include <string>

namespace varunda {

struct WorldPosition {
  std::string latitude;   // 15 significant digits, trailing zeros dropped, "." as point
  std::string longitude;
};

WorldPosition ConvertTokyoDatum(double tokyoLatitude, double tokyoLongitude);

// A double in the general format with 15 significant digits, locale-independent.
std::string FormatGeneral15(double value);

}  // namespace varunda
