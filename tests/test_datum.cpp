/*
 * Tests that ConvertTokyoDatum turns Tokyo-datum degrees into world-datum coordinates given as
 * text, and that FormatGeneral15 writes doubles with 15 significant digits. A last test checks
 * that the decimal point stays a dot under a decimal-comma locale, reusing the first datum case's
 * expected latitude.
 */
#include "chains/datum.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>
#include <vector>

using namespace varunda;

TEST(Datum, ConvertsTokyoDatumPositions) {
  struct Case {
    double latitude;
    double longitude;
    std::string worldLatitude;
    std::string worldLongitude;
  };
  // The last two cases are one position, once as seconds of arc divided by 3600 and once as the
  // degrees that gives, so both must print the same strings.
  const std::vector<Case> cases = {
      {35.681382, 139.766084, "35.6846084510861", "139.762874705622"},
      // FamilyMart's 128454.4 and 503712.43 seconds of arc: the 15-digit longitude ends
      // in a zero, which is dropped.
      {128454.4 / 3600, 503712.43 / 3600, "35.6850068766104", "139.91689734028"},
      {35.681777777777775, 139.92011944444442, "35.6850068766104", "139.91689734028"},
  };
  for (const auto& c : cases) {
    const WorldPosition world = ConvertTokyoDatum(c.latitude, c.longitude);
    EXPECT_EQ(world.latitude, c.worldLatitude) << c.latitude;
    EXPECT_EQ(world.longitude, c.worldLongitude) << c.longitude;
  }
}

TEST(Datum, FormatGeneral15) {
  struct Case {
    double value;
    std::string expected;
  };
  // Per these cases, plain decimals reach down to 0.00001; smaller values, and integers past 15
  // digits, take a capital E with no padded exponent.
  const std::vector<Case> cases = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.3"}, // rounded to 15 digits first
      {123456789012345.0, "123456789012345"},
      {1234567890123456.0, "1.23456789012346E15"},
      {0.00001, "0.00001"},
      {0.0000123, "0.0000123"},
      {0.000001, "1E-6"},
      {-0.00000125, "-1.25E-6"},
      {139.99999999999999, "140"},
      {35.000000000000001, "35"},
      {9.9999999999999999, "10"},
      {std::numeric_limits<double>::infinity(), "INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatGeneral15(c.value), c.expected) << c.value;
}

TEST(Datum, DecimalPointIgnoresTheProcessLocale) {
  // A locale with a decimal comma, when the machine has one.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // The returned pointer may be overwritten by later setlocale calls, so the name is copied first.
  const std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  const WorldPosition world = ConvertTokyoDatum(35.681382, 139.766084);
  // Restored before checking, so the tests that follow run in the saved locale.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(world.latitude, "35.6846084510861");
}
