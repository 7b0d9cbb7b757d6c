// The exit code of --check from the verdicts of the services it asked.
#include "cli/check_exit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace varunda::cli;

// The cases fix the rule: services marked unused do not change the result; among used ones, any
// that answered something else gives 7, even beside one that did not answer; otherwise any used
// service without an answer gives 3; otherwise 0.
TEST(CheckExitCode, OnlyTheServicesTheRunWouldUseCount) {
  constexpr auto R = CheckVerdict::Recognised;
  constexpr auto U = CheckVerdict::NotRecognised;
  constexpr auto N = CheckVerdict::NoAnswer;
  struct Case {
    const char* what;
    std::vector<CheckedService> services;
    int exitCode;
  };
  // Each service is written as its verdict and whether the configured run would use it.
  const std::vector<Case> cases = {
      {"every used service recognised", {{R, true}, {R, true}}, 0},
      {"the unused service unreachable", {{R, true}, {N, false}}, 0},
      {"the unused service answering something else", {{R, true}, {U, false}}, 0},
      {"no used service answered", {{N, true}, {N, true}, {R, false}}, 3},
      {"one used service of two did not answer", {{R, true}, {N, true}}, 3},
      {"a used service answered something else", {{R, true}, {U, true}}, 7},
      {"something else and no answer", {{N, true}, {U, true}}, 7},
      {"nothing answered at all", {{N, true}, {N, false}}, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CheckExitCode(c.services), c.exitCode) << c.what;
}
