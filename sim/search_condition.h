#pragma once
// The prefecture condition of a search sent to an areamarker service (7-Eleven's, and the one
// Lawson uses today): both are asked with the same JSON body.
#include <string>
#include <string_view>

namespace varunda::sim {

struct PrefectureCondition {
  std::string code; // as sent; "" when the body has no "pre_code" condition
  int number = 0;   // 1-47 for "01".."47", else 0
};

PrefectureCondition PrefectureConditionOf(std::string_view body);

} // namespace varunda::sim
