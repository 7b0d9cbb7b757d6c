// Changes since the last run, through varunda-cli against the simulator: a rerun that replaces
// the file lists what is new, gone and changed beside it; a store a rerun could not read is
// never called gone; --compare gives the same from two kept files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "sim/simulator.h"
#include "support/run_support.h"
#include "support/sim_run.h"
#include "support/test_support.h"

using namespace varunda;
using Cli = varunda::test::CliProcess;
using varunda::test::ReadFile;
using varunda::test::WriteFile;

namespace {

// One FamilyMart run of the prefectures over a simulator with `config`; the exit code.
int RunOver(Cli& cli, sim::SimConfig config, const std::vector<std::string>& prefectures,
            const std::filesystem::path& output, const sim::Fault& fault = {}) {
  sim::Simulator sim(std::move(config));
  if (!sim.Start() || !sim.WriteServices(cli.home / "kvx.ini"))
    return -1;
  sim.SetFault(fault);
  std::vector<std::string> args{"--chain", "familymart", "--output", output.string()};
  for (const std::string& prefecture : prefectures)
    args.insert(args.end(), {"-p", prefecture});
  return cli.Run(args);
}

sim::SimConfig Stores(int perPrefecture, std::vector<int> closed = {}, std::vector<int> renumbered = {}) {
  sim::SimConfig config;
  config.storesPerPrefecture = perPrefecture;
  config.closedStores = std::move(closed);
  config.renumberedStores = std::move(renumbered);
  return config;
}

// The changes of the rerun below in Tokyo: store 2 renumbered, store 4 new, store 1 closed.
const std::string kTokyoChangesUtf8 =
    std::string(test::kElevenColumnChangesHeaderUtf8) + "\r\n" +
    "\"変更\",\"13000002\",\"ファミリーマート新宿若葉店\",\"電話番号\",\"\",\"\","
    "\"\",\"\",\"\",\"\",\"03-2916-7547\",\"050-2916-7547\",\"\","
    "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"
    "\"新規\",\"13000004\",\"ファミリーマート千代田桜町店\",\"\",\"\","
    "\"ファミリーマート千代田桜町店\",\"\",\"〒100-1131\",\"\","
    "\"東京都千代田区桜町1丁目1番14号\",\"\",\"03-5090-7199\",\"\","
    "\"イートイン 、トイレ 、駐車場 、たばこ、現金 、FamiPay 、交通系電子マネー 、楽天Edy \",\"\","
    "\"6:00 24:00\",\"\",\"\",\"\",\"35.652228943622\",\"\","
    "\"139.707296812287\"\r\n"
    "\"掲載終了\",\"13000001\",\"ファミリーマート千代田若葉店\",\"\","
    "\"ファミリーマート千代田若葉店\",\"\",\"〒100-1121\",\"\","
    "\"東京都千代田区若葉4丁目2-13\",\"\",\"03-5026-1812\",\"\","
    "\"マルチコピー機 、トイレ 、たばこ、クレジットカード \",\"\",\"0:00 24:00\",\"\","
    "\"\",\"\",\"35.7257202323002\",\"\",\"139.658597472688\","
    "\"\"\r\n";

} // namespace

TEST(CliChanges, ARerunListsTheNewGoneAndChangedStoresAndCompareAgrees) {
  Cli cli;
  cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
  const auto out = cli.home / "out.csv";
  const auto changes = cli.home / "out.csv.changes.csv";
  ASSERT_EQ(RunOver(cli, Stores(3), {"13"}, out), 0) << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(changes)) << "a first run has nothing to compare with";
  EXPECT_EQ(cli.Err().find("前回から"), std::string::npos) << cli.Err();
  std::filesystem::copy_file(out, cli.home / "kept.csv");

  ASSERT_EQ(RunOver(cli, Stores(4, {0}, {1}), {"13"}, out), 0) << cli.Err();
  const std::string expected = DecodeUtf8(kTokyoChangesUtf8);
  EXPECT_EQ(ReadFile(changes), expected) << EncodeUtf8(ReadFile(changes), Unconvertible::Marked);
  EXPECT_NE(
      cli.Err().find("前回から: 新規 1 件、掲載終了 1 件、変更 1 件（詳細: " + changes.string() + "）\n"),
      std::string::npos)
      << cli.Err();
  EXPECT_EQ(cli.Err().find("未確認"), std::string::npos) << cli.Err();

  // The two files kept, compared afterwards: the same changes, to a file or to standard output.
  const auto compared = cli.home / "out.csv.compared.csv";
  EXPECT_EQ(
      cli.Run({"--compare", (cli.home / "kept.csv").string(), out.string(), "--output", compared.string()}),
      0)
      << cli.Err();
  EXPECT_EQ(ReadFile(compared), expected);
  EXPECT_EQ(cli.Err(), "前回から: 新規 1 件、掲載終了 1 件、変更 1 件（詳細: " + compared.string() + "）\n");
  EXPECT_EQ(cli.Run({"--compare", (cli.home / "kept.csv").string(), out.string(), "-o", "-"}), 0)
      << cli.Err();
  EXPECT_EQ(cli.Out(), expected);

  // Nothing changed since: no changes file, and the one of the rerun before is gone.
  ASSERT_EQ(RunOver(cli, Stores(4, {0}, {1}), {"13"}, out), 0) << cli.Err();
  EXPECT_FALSE(std::filesystem::exists(changes));
  EXPECT_NE(cli.Err().find("前回から: 新規 0 件、掲載終了 0 件、変更 0 件\n"), std::string::npos)
      << cli.Err();
}

TEST(CliChanges, AStoreWhosePageFailedIsNeverCalledGone) {
  Cli cli;
  cli.env.push_back("VARUNDA_PAUSE_SCALE=0");
  const auto out = cli.home / "out.csv";
  const auto changes = cli.home / "out.csv.changes.csv";
  ASSERT_EQ(RunOver(cli, Stores(3), {"13", "14"}, out), 0) << cli.Err();
  // The rerun lists neither prefecture's first store; in Kanagawa the page of the last store
  // fails (the fourth store page asked for), so Kanagawa is not read completely.
  const int code = RunOver(cli, Stores(3, {0}), {"13", "14"}, out,
                           sim::Fault{sim::FaultKind::ErrorStatus, "/famima/detailMap", 3});
  EXPECT_EQ(code, 6) << cli.Err();
  const std::string err = cli.Err();
  EXPECT_NE(err.find("前回から: 新規 0 件、掲載終了 1 件、変更 0 件（詳細: " + changes.string() +
                     "）\n"
                     "前回から確認できなかった店舗（未確認）: 2 件\n"),
            std::string::npos)
      << err;
  const std::string listed = EncodeUtf8(ReadFile(changes), Unconvertible::Marked);
  EXPECT_NE(listed.find("\r\n\"掲載終了\",\"13000001\","), std::string::npos) << listed;
  EXPECT_EQ(listed.find("\"14000"), std::string::npos)
      << "Kanagawa's stores are unconfirmed, not gone: " << listed;
}

TEST(CliChanges, CompareRefusesFilesItCannotCompare) {
  Cli cli;
  const auto csv = cli.home / "a.csv";
  WriteFile(csv, DecodeUtf8("\"店舗コード\",\"店舗名\"\r\n"));
  const auto sevenEleven = cli.home / "b.csv";
  WriteFile(sevenEleven, DecodeUtf8(test::kSevenElevenHeaderUtf8) + "\r\n");
  const auto familyMart = cli.home / "c.csv";
  WriteFile(familyMart, DecodeUtf8(test::kElevenColumnHeaderUtf8) + "\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--compare", csv.string(), familyMart.string()},
       "前回のファイルと比較できませんでした（" + csv.string() +
           " は Varunda の CSV ではありません（見出し行が違います））。\n"},
      {{"--compare", sevenEleven.string(), familyMart.string()},
       "前回のファイルと比較できませんでした（2 "
       "つのファイルの見出し行が違います（別の形式のファイルです））。\n"},
      {{"--compare", (cli.home / "none.csv").string(), familyMart.string()},
       "前回のファイルと比較できませんでした（" + (cli.home / "none.csv").string() + " を読めません）。\n"},
      {{"--compare", familyMart.string(), familyMart.string(), "--output", familyMart.string()},
       "varunda-cli: --output " + familyMart.string() +
           " は比べるファイルそのものです。別の保存先を指定してください。\n使い方: varunda-cli --help\n"},
      {{"--compare", familyMart.string()},
       "varunda-cli: --compare には比べる 2 つのファイル (OLD NEW) を指定してください\n使い方: varunda-cli "
       "--help\n"},
      {{"--compare", familyMart.string(), familyMart.string(), "--chain", "lawson"},
       "varunda-cli: --compare は --chain、--prefecture、--demo、--check、--api と一緒には使えません\n"
       "使い方: varunda-cli --help\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli.Run(c.args), 2) << c.args[1];
    EXPECT_EQ(cli.Err(), c.err);
  }
  EXPECT_EQ(ReadFile(familyMart), DecodeUtf8(test::kElevenColumnHeaderUtf8) + "\r\n");
  // Two files with no store at all: nothing changed, nothing written.
  EXPECT_EQ(cli.Run({"--compare", familyMart.string(), familyMart.string()}), 0);
  EXPECT_EQ(cli.Err(), "前回から: 新規 0 件、掲載終了 0 件、変更 0 件\n");
  EXPECT_FALSE(std::filesystem::exists(cli.home / "c.csv.changes.csv"));
}
