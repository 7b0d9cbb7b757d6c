/*
 * Finds the first pre_code condition written exactly like the marker, with no spaces, by text
 * search rather than JSON parsing, and takes its value up to the next quote; a missing marker or
 * closing quote returns the default condition.
 */
#include "sim/search_condition.h"

#include <charconv>

namespace varunda::sim {

PrefectureCondition PrefectureConditionOf(std::string_view body) {
  constexpr std::string_view marker = R"("field":"pre_code","value":")";
  PrefectureCondition condition;
  const std::size_t at = body.find(marker);
  if (at == std::string_view::npos)
    return condition;
  const std::size_t start = at + marker.size();
  const std::size_t end = body.find('"', start);
  if (end == std::string_view::npos)
    return condition;
  condition.code = std::string(body.substr(start, end - start));
  const std::string_view code = condition.code;
  int number = 0;
  const auto result = std::from_chars(code.data(), code.data() + code.size(), number);
  // Only two decimal digits from 01 to 47 get a number: "13" gives 13, while "1", "48" or "1a"
  // keep their code with number 0.
  if (code.size() == 2 && result.ec == std::errc() && result.ptr == code.data() + code.size() && number >= 1 &&
      number <= 47)
    condition.number = number;
  return condition;
}

} // namespace varunda::sim
