#include "chains/datum.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace varunda {

namespace {

// The fixed linear approximation from the Tokyo datum to the world geodetic system that
// Japanese store locators have long used; good to a few metres across the main islands.
constexpr double kLatitudeFromLatitude = 0.00010695;
constexpr double kLatitudeFromLongitude = 0.000017464;
constexpr double kLatitudeOffset = 0.0046017;
constexpr double kLongitudeFromLatitude = 0.000046038;
constexpr double kLongitudeFromLongitude = 0.000083043;
constexpr double kLongitudeOffset = 0.01004;

constexpr int kSignificantDigits = 15;

} // namespace

std::string FormatGeneral15(double value) {
  if (std::isnan(value))
    return "NAN";
  if (std::isinf(value))
    return value < 0 ? "-INF" : "INF";
  if (value == 0)
    return "0";

  // The value rounded to 15 significant digits, as d.dddddddddddddde±x.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                    kSignificantDigits - 1);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  const bool negative = scientific.front() == '-';
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9')
      digits += c;
  }
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();

  std::string out = negative ? "-" : "";
  // Fixed notation unless the value is below 0.00001 or has more than 15 integer digits.
  if (exponent < -5 || exponent >= kSignificantDigits) {
    out += digits.front();
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
    return out;
  }
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return out;
  }
  const auto integerDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integerDigits) {
    out += digits;
    out.append(integerDigits - digits.size(), '0');
    return out;
  }
  out.append(digits, 0, integerDigits);
  out += '.';
  out.append(digits, integerDigits);
  return out;
}

WorldPosition ConvertTokyoDatum(double tokyoLatitude, double tokyoLongitude) {
  // Evaluated left to right with each step stored as a double, so that the last digit
  // matches the values the stores' pages have always been converted to.
  double latitude = tokyoLatitude - tokyoLatitude * kLatitudeFromLatitude;
  latitude = latitude + tokyoLongitude * kLatitudeFromLongitude;
  latitude = latitude + kLatitudeOffset;
  double longitude = tokyoLongitude - tokyoLatitude * kLongitudeFromLatitude;
  longitude = longitude - tokyoLongitude * kLongitudeFromLongitude;
  longitude = longitude + kLongitudeOffset;
  return WorldPosition{FormatGeneral15(latitude), FormatGeneral15(longitude)};
}

} // namespace varunda
