// A Lawson run through varunda-cli against the simulator with no postal-code service: the
// postal codes come from the shipped Japan Post table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chains/postal_table.h"
#include "common/codepage.h"
#include "common/lines.h"
#include "common/sjis.h"
#include "sim/simulator.h"
#include "tests/support/run_support.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

TEST(LawsonEndToEnd, WithoutPostalServiceEveryTownOfTheTableHasItsCode) {
  const PostalTable* table = DefaultPostalTable();
  ASSERT_NE(table, nullptr) << "no postal-code table in share/varunda";
  // 48 stores a prefecture: every simulated town of every city. Some of them are real towns
  // (北海道旭川市本町, 東京都新宿区若葉, 京都府宇治市宇治...), the others are not in the table.
  sim::SimConfig config;
  config.storesPerPrefecture = 48;
  sim::Simulator simulator(config);
  ASSERT_TRUE(simulator.Start());
  test::CliProcess cli;
  ASSERT_TRUE(simulator.WriteServices(cli.home / "kvx.ini"));
  std::string ini;
  for (const std::string& line : SplitLines(test::ReadFile(cli.home / "kvx.ini")))
    ini += (line.starts_with("PostalCode=") ? std::string("PostalCode=") : line) + "\n";
  test::WriteFile(cli.home / "kvx.ini", ini);

  const std::filesystem::path out = cli.home / "out.csv";
  const pid_t pid = cli.Spawn({"--chain", "lawson", "--prefecture", "1", "--prefecture", "13", "--prefecture",
                               "26", "--output", out.string()},
                              "0");
  ASSERT_EQ(test::CliProcess::Wait(pid), 0) << cli.Err();

  const Lines lines = SplitLines(test::ReadFile(out));
  ASSERT_EQ(lines.size(), 1u + 3 * 48);
  int withCode = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = test::SplitFields(lines[i]);
    ASSERT_EQ(fields.size(), 11u) << EncodeUtf8(lines[i], Unconvertible::Marked);
    const std::string expected = PostalCodeFromTable(*table, fields[3]);
    EXPECT_EQ(EncodeUtf8(fields[2], Unconvertible::Marked), EncodeUtf8(expected, Unconvertible::Marked)) << EncodeUtf8(fields[3], Unconvertible::Marked);
    withCode += !expected.empty();
  }
  // Both kinds are in the run: real towns with their code, made-up towns without one.
  EXPECT_GT(withCode, 0);
  EXPECT_LT(withCode, 3 * 48);
  const std::vector<sim::LoggedRequest> requests = simulator.requests();
  EXPECT_TRUE(std::none_of(requests.begin(), requests.end(), [](const sim::LoggedRequest& r) {
    return r.target.starts_with("/PostanWs.aspx");
  })) << "no request to a postal-code service";
}

} // namespace
} // namespace varunda
