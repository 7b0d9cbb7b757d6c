// The command line's argument table.
#include <gtest/gtest.h>

#include "cli/args.h"

using namespace varunda;
using namespace varunda::cli;

namespace {
ParseResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "varunda-cli");
  return ParseArgs(args);
}
}  // namespace

TEST(CliArgs, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    Chain chain;
    std::vector<int> indexes;
  };
  const std::vector<Case> cases = {
      {{"--chain", "seven-eleven", "--prefecture", "13", "--output", "a.csv"}, Chain::SevenEleven, {12}},
      {{"--chain=lawson", "--prefecture=01", "-o", "a.csv"}, Chain::Lawson, {0}},
      {{"--chain", "familymart", "-p", "沖縄県", "-p", "1", "-p", "北海道", "--output", "a.csv"},
       Chain::FamilyMart, {0, 46}},
      {{"--chain", "lawson", "--prefecture", "all", "--prefecture", "13", "--output", "a.csv"}, Chain::Lawson, {}},
  };
  for (const auto& c : cases) {
    auto result = Parse(c.args);
    ASSERT_TRUE(result.options) << result.error;
    EXPECT_EQ(result.options->choices.chain, c.chain);
    if (c.indexes.empty()) {
      EXPECT_EQ(result.options->choices.indexes.size(), 47u) << "all, each once, in list order";
      EXPECT_TRUE(std::is_sorted(result.options->choices.indexes.begin(), result.options->choices.indexes.end()));
    } else {
      EXPECT_EQ(result.options->choices.indexes, c.indexes);
    }
    EXPECT_EQ(result.options->choices.output, "a.csv");
  }
}

TEST(CliArgs, RejectedValuesAreNamed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--chain", "ministop", "--prefecture", "1", "--output", "a.csv"}, "ministop"},
      {{"--chain", "lawson", "--prefecture", "48", "--output", "a.csv"}, "48"},
      {{"--chain", "lawson", "--prefecture", "0", "--output", "a.csv"}, "0"},
      {{"--chain", "lawson", "--prefecture", "東京", "--output", "a.csv"}, "東京"},
      {{"--chain", "lawson", "--prefecture", "013", "--output", "a.csv"}, "013"},
      {{"--chain", "lawson", "--output", "a.csv"}, "--prefecture"},
      {{"--chain", "lawson", "--prefecture", "1"}, "--output"},
      {{"--prefecture", "1", "--output", "a.csv"}, "--chain"},
      {{"--chain", "lawson", "--prefecture", "1", "--output", "a.csv", "--bogus"}, "--bogus"},
      {{"--chain"}, "--chain"},
  };
  for (const auto& [args, named] : cases) {
    auto result = Parse(args);
    EXPECT_FALSE(result.options);
    EXPECT_NE(result.error.find(named), std::string::npos) << result.error;
  }
}

TEST(CliArgs, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(Parse({"--help"}).options->help);
  EXPECT_TRUE(Parse({"--version"}).options->version);
}
