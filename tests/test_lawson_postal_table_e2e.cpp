// A Lawson run through varunda-cli against the simulator with no postal-code service: the
// postal codes come from the shipped Japan Post table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chains/postal/postal_table.h"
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

// A table that does not hold what its header promises is not used: the message names it,
// the postal column stays empty and the stores are counted, and the run is incomplete. The
// program is copied beside a table of the case's own.
TEST(LawsonEndToEnd, APostalTableThatFailsItsCheckIsNotUsed) {
  const std::string good = test::ReadFile(std::filesystem::path(VARUNDA_CLI_PATH).parent_path() / "share" /
                                          "varunda" / kPostalTableFileName);
  ASSERT_GT(good.size(), 1000u);
  struct Case {
    const char* name;
    std::string table;
  };
  std::string changed = good;
  changed[good.size() / 2] = changed[good.size() / 2] == '1' ? '2' : '1';
  const Case cases[] = {
      {"cut in half", good.substr(0, good.size() / 2)},
      {"one byte changed", changed},
      {"no header", good.substr(good.find('\n') + 1)},
  };
  sim::SimConfig config;
  config.storesPerPrefecture = 3;
  sim::Simulator simulator(config);
  ASSERT_TRUE(simulator.Start());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::CliProcess cli;
    std::filesystem::create_directories(cli.home / "bin");
    std::filesystem::create_directories(cli.home / "share" / "varunda");
    cli.program = cli.home / "bin" / "varunda-cli";
    std::filesystem::copy_file(VARUNDA_CLI_PATH, cli.program);
    const auto table = cli.home / "share" / "varunda" / kPostalTableFileName;
    test::WriteFile(table, c.table);
    ASSERT_TRUE(simulator.WriteServices(cli.home / "kvx.ini"));
    std::string ini;
    for (const std::string& line : SplitLines(test::ReadFile(cli.home / "kvx.ini")))
      ini += (line.starts_with("PostalCode=") ? std::string("PostalCode=") : line) + "\n";
    test::WriteFile(cli.home / "kvx.ini", ini);

    const auto out = cli.home / "out.csv";
    EXPECT_EQ(test::CliProcess::Wait(cli.Spawn({"--chain", "lawson", "--prefecture", "13", "--output", out.string()}, "0")),
              6)
        << cli.Err();
    EXPECT_NE(cli.Err().find("郵便番号表 " + table.string()), std::string::npos) << cli.Err();
    EXPECT_NE(cli.Err().find("郵便番号を入れられなかった店舗: 3 件"), std::string::npos) << cli.Err();
    const Lines lines = SplitLines(test::ReadFile(out));
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_EQ(test::SplitFields(lines[i]).at(2), "") << "no code guessed from a broken table";
    // Asked directly, it says the same instead of answering.
    EXPECT_EQ(cli.Run({"--postal-code", "東京都新宿区西新宿2-8-1"}), 1);
    EXPECT_NE(cli.Err().find("郵便番号表 " + table.string()), std::string::npos) << cli.Err();
  }
}

// The table is the program's own copy in memory: the file cut short under it changes nothing
// for a table already open.
TEST(PostalTableFile, ATableCutUnderTheProgramKeepsAnswering) {
  test::TempDir dir;
  const std::string good = test::ReadFile(std::filesystem::path(VARUNDA_CLI_PATH).parent_path() / "share" /
                                          "varunda" / kPostalTableFileName);
  test::WriteFile(dir / "table.txt", good);
  std::string problem;
  const auto table = PostalTable::Open(dir / "table.txt", &problem);
  ASSERT_NE(table, nullptr) << problem;
  const std::string address = DecodeUtf8("東京都新宿区西新宿２－８－１");
  const std::string before = PostalCodeFromTable(*table, address);
  ASSERT_FALSE(before.empty());
  std::filesystem::resize_file(dir / "table.txt", 100);
  EXPECT_EQ(PostalCodeFromTable(*table, address), before);
  int towns = 0;
  table->ForEachTown([&](std::string_view, std::string_view, std::string_view) { ++towns; });
  EXPECT_GT(towns, 100000);
  EXPECT_EQ(PostalTable::Open(dir / "table.txt", &problem), nullptr);
  EXPECT_NE(problem.find((dir / "table.txt").string()), std::string::npos) << problem;
}

} // namespace
} // namespace varunda
