// The command line's argument table.
#include <gtest/gtest.h>

#include "cli/args.h"

using namespace varunda;
using namespace varunda::cli;

namespace {
// ParseArgs gets the vector with "varunda-cli" put in front, as a command line's first word, so
// each case here lists only its options.
ParseResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "varunda-cli");
  return ParseArgs(args);
}
}  // namespace

// Each case pairs an accepted command line with its chain and its zero-based prefecture indexes.
// Prefecture "13" gives index 12 and "01" gives 0. In the third case 沖縄県 (47) gives 46, while "1"
// and 北海道 both give 0, so the result {0, 46} is sorted with the duplicate dropped. An empty list
// means every prefecture.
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
    // With "all" and a further "13", the test expects all 47 indexes in ascending order, so the
    // extra "13" must not add a second copy.
    if (c.indexes.empty()) {
      EXPECT_EQ(result.options->choices.indexes.size(), 47u) << "all, each once, in list order";
      EXPECT_TRUE(std::is_sorted(result.options->choices.indexes.begin(), result.options->choices.indexes.end()));
    } else {
      EXPECT_EQ(result.options->choices.indexes, c.indexes);
    }
    EXPECT_EQ(result.options->choices.output, "a.csv");
  }
}

// Each rejected command line is paired with text its error must contain. A bad value is echoed as
// given: "48" is above the range, "0" is below it, "013" has three digits though it reads as 13,
// and 東京 is not a full name. A missing required option, or a trailing option with no value, is
// named by its option text.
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
  // Only containment is checked, so the wording around the named text is free to change.
  for (const auto& [args, named] : cases) {
    auto result = Parse(args);
    EXPECT_FALSE(result.options);
    EXPECT_NE(result.error.find(named), std::string::npos) << result.error;
  }
}

// --help and --version alone must yield options, even without chain, prefecture or output; the
// dereference here depends on that.
TEST(CliArgs, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(Parse({"--help"}).options->help);
  EXPECT_TRUE(Parse({"--version"}).options->version);
}

// Each near miss is appended to a valid base line, so the case's own argument is the only fault.
// The message must be one line, contain ": " followed by the value, and carry "(X のことですか?)" when a
// suggestion exists. Differences of case or of "_" for "-" point to the lowercase hyphenated name,
// and option typos point to the real option; "京", "ministop" and "--frobnicate" get no suggestion.
TEST(CliArgs, NearMissesAreRejectedWithWhatWasProbablyMeant) {
  struct Case {
    std::vector<std::string> args;
    std::string named;      // the value the message names
    std::string suggested;  // the value it suggests; empty: none
  };
  const std::vector<Case> cases = {
      {{"--prefecture", "東京"}, "東京", "東京都"},
      {{"--prefecture", "京都"}, "京都", "京都府"},
      {{"--prefecture", "北海"}, "北海", "北海道"},
      {{"--prefecture", "大阪"}, "大阪", "大阪府"},
      {{"--prefecture", "ALL"}, "ALL", "all"},
      {{"--prefecture", "京"}, "京", ""},
      {{"--chain", "Lawson"}, "Lawson", "lawson"},
      {{"--chain", "FamilyMart"}, "FamilyMart", "familymart"},
      {{"--chain", "Seven_Eleven"}, "Seven_Eleven", "seven-eleven"},
      {{"--chain", "ministop"}, "ministop", ""},
      {{"--prefectures", "13"}, "--prefectures", "--prefecture"},
      {{"--ouput", "a.csv"}, "--ouput", "--output"},
      {{"--api", "Current"}, "Current", "current"},
      {{"--frobnicate"}, "--frobnicate", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--chain", "lawson", "-p", "1", "-o", "a.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = Parse(args);
    ASSERT_FALSE(result.options) << c.named;
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << "one line: " << result.error;
    EXPECT_NE(result.error.find(": " + c.named), std::string::npos) << result.error;
    if (c.suggested.empty()) {
      // Without a suggestion the phrase must be absent entirely, not merely name some other value.
      EXPECT_EQ(result.error.find("のことですか"), std::string::npos) << result.error;
    } else {
      EXPECT_NE(result.error.find("(" + c.suggested + " のことですか?)"), std::string::npos) << result.error;
    }
  }
}

// Full-width digits count as digits, even mixed with ASCII ("4７" is 47, index 46). The same range
// and two-digit rule apply: "４８", "０" and "０１３" are refused, and a trailing letter rejects the
// whole value, which is echoed as given.
TEST(CliArgs, FullWidthDigitsAreDigits) {
  const std::vector<std::pair<std::string, std::vector<int>>> accepted = {
      {"１３", {12}}, {"０１", {0}}, {"4７", {46}}};
  for (const auto& [value, indexes] : accepted) {
    auto result = Parse({"--chain", "lawson", "-p", value, "-o", "a.csv"});
    ASSERT_TRUE(result.options) << value << ": " << result.error;
    EXPECT_EQ(result.options->choices.indexes, indexes) << value;
  }
  for (const std::string value : {"４８", "０", "０１３", "１３x"}) {
    auto result = Parse({"--chain", "lawson", "-p", value, "-o", "a.csv"});
    EXPECT_FALSE(result.options) << value;
    EXPECT_NE(result.error.find(value), std::string::npos) << result.error;
  }
}

// --demo-stores accepts 0 through 10000 inclusive, full-width digits included ("２０" is 20).
// Anything else is refused with one message naming the range and echoing the value after ": ": a
// value over the range, a sign even on "+5", non-digits, an empty string, or 99999999999.
TEST(CliArgs, DemoStoresAreBounded) {
  const std::vector<std::pair<std::string, int>> accepted = {{"0", 0}, {"10000", 10000}, {"２０", 20}};
  for (const auto& [value, stores] : accepted) {
    auto result = Parse({"--demo", "--demo-stores", value, "--chain", "lawson", "-p", "1", "-o", "a.csv"});
    ASSERT_TRUE(result.options) << value << ": " << result.error;
    EXPECT_EQ(result.options->demoStores, stores);
  }
  for (const std::string value : {"10001", "-5", "+5", "many", "", "99999999999"}) {
    auto result = Parse({"--demo", "--demo-stores", value, "--chain", "lawson", "-p", "1", "-o", "a.csv"});
    EXPECT_FALSE(result.options) << value;
    EXPECT_NE(result.error.find("0 から 10000"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(": " + value), std::string::npos) << result.error;
  }
}

// The usage text must show each short form beside its long option, and the demo-store range as
// "0-10000".
TEST(CliArgs, UsageListsTheShortOptions) {
  const std::string usage = Usage();
  EXPECT_NE(usage.find("--prefecture P, -p P"), std::string::npos) << usage;
  EXPECT_NE(usage.find("--output FILE, -o FILE"), std::string::npos) << usage;
  EXPECT_NE(usage.find("0-10000"), std::string::npos) << usage;
}
