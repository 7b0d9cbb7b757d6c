// Changes between two store files: which stores are new, gone or changed, and which cannot be
// told because the other file does not vouch for their prefecture.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/lines.h"
#include "run/changes.h"
#include "run/csv_writer.h"
#include "support/run_support.h"
#include "support/sim_run.h"
#include "support/test_support.h"

using namespace varunda;
using varunda::test::ReadFile;
using varunda::test::TempDir;
using varunda::test::WriteFile;

namespace {

// Bit positions in a PrefectureSet for the prefectures the store addresses below name; Set turns a
// list of them into a set.
constexpr int kTokyo = 12;
constexpr int kOsaka = 26;

// Phone and URL have defaults, so a case can differ from one of the constants below in a single
// field through With.
struct Store {
  std::string code;
  std::string name;
  std::string address;
  std::string phone = "03-1111-2222";
  std::string url = "https://example.invalid/a";
};

// One record line of the FamilyMart layout (UTF-8): eleven fields, each followed by a comma.
std::string Line(const Store& s) {
  // Postal code, services, hours, remarks and coordinates are fixed, so only the five Store fields
  // can make two lines differ.
  std::string line;
  for (const std::string& field :
       {s.code, s.name, std::string("〒100-0001"), s.address, s.phone, std::string("ATM"),
        std::string("24時間"), std::string(), std::string("35.1"), std::string("139.2"), s.url}) {
    // Each field is quoted with inner quotes doubled and followed by a comma, the last one too:
    // a"b becomes "a""b",.
    line += '"' + test::ReplacedAll(field, "\"", "\"\"") + "\",";
  }
  return line;
}

std::string File(const std::vector<Store>& stores, Chain chain = Chain::FamilyMart) {
  // The header is used as HeaderLine gives it, while records are built in UTF-8 and passed through
  // DecodeUtf8; only the header follows `chain`, so a SevenEleven file still holds eleven-field
  // records.
  std::string text = HeaderLine(chain) + "\r\n";
  for (const Store& store : stores)
    text += DecodeUtf8(Line(store)) + "\r\n";
  return text;
}

PrefectureSet Set(std::initializer_list<int> indexes) {
  PrefectureSet set;
  for (int i : indexes)
    set.set(static_cast<std::size_t>(i));
  return set;
}

// kA to kC have Tokyo addresses, kOsakaStore an Osaka one, and kNowhere an address that names no
// prefecture.
const Store kA{"1001", "東京本町店", "東京都千代田区本町1-1"};
const Store kB{"1002", "東京栄町店", "東京都千代田区栄町2-2"};
const Store kC{"1003", "東京中央店", "東京都新宿区中央3-3"};
const Store kOsakaStore{"2701", "大阪北店", "大阪府大阪市北区4-4"};
const Store kNowhere{"9901", "どこか店", "住所不明"};

// Takes the store by value and replaces the member the pointer names, so With(kA, &Store::phone,
// ...) leaves kA unchanged.
Store With(Store store, std::string Store::*field, std::string value) {
  store.*field = std::move(value);
  return store;
}

// 区分, 店舗コード and 変更した項目 of each line after the header (UTF-8).
std::vector<std::string> Kinds(const std::string& changesSjis) {
  std::vector<std::string> kinds;
  const std::vector<std::string> lines = SplitLines(EncodeUtf8(changesSjis, Unconvertible::Marked));
  // Index 0 is the header; a new or gone store has no changed fields, which gives entries such as
  // "新規 1004 " with a trailing space.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The changes lines lack the trailing comma store lines carry, so one is appended before
    // SplitFields; a line of fewer than four fields is kept whole behind "?" so it shows in the
    // failure.
    const std::vector<std::string> fields = test::SplitFields(lines[i] + ",");
    kinds.push_back(fields.size() < 4 ? "?" + lines[i] : fields[0] + " " + fields[1] + " " + fields[3]);
  }
  return kinds;
}

} // namespace

TEST(Changes, StoresAreNewGoneOrChangedOnlyWhereTheOtherFileVouches) {
  struct Case {
    const char* label;
    std::vector<Store> previous;
    std::vector<Store> current;
    // Prefectures the current run read completely, and optionally those the previous run is known
    // to have covered; a store outside them counts as unconfirmed instead of new, gone or changed.
    PrefectureSet readCompletely;
    std::optional<PrefectureSet> previousCovers;
    std::vector<std::string> lines; // 区分 店舗コード 変更した項目; empty: no changes file
    int unconfirmed;
  };
  // In the fourth case kB is gone from Tokyo, read completely, so it is listed, while kOsakaStore
  // is gone from Osaka, not read completely, so it adds one unconfirmed; the kNowhere case gives
  // three unconfirmed (9901 changed, 9902 gone, 9903 new) even with every prefecture set; in the
  // last case the first 1001 line matches the current one, so the second is gone.
  const std::vector<Case> cases = {
      {"new, gone and changed: new and changed in the new file's order, then the gone",
       {kA, kB, kC},
       {kC, With(kB, &Store::phone, "03-9999-0000"), Store{"1004", "東京西町店", "東京都八王子市西町5-5"}},
       Set({kTokyo}),
       std::nullopt,
       {"変更 1002 電話番号", "新規 1004 ", "掲載終了 1001 "},
       0},
      {"several fields of one store changed, named in the header's order",
       {kA},
       {With(With(kA, &Store::phone, "03-0000-0000"), &Store::name, "東京本町二丁目店")},
       Set({kTokyo}),
       std::nullopt,
       {"変更 1001 店舗名、電話番号"},
       0},
      {"a page URL alone is no change",
       {kA},
       {With(kA, &Store::url, "https://example.invalid/b")},
       Set({kTokyo}),
       std::nullopt,
       {},
       0},
      {"gone where the run did not read the prefecture completely: 未確認",
       {kA, kB, kOsakaStore},
       {kA},
       Set({kTokyo}),
       std::nullopt,
       {"掲載終了 1002 "},
       1},
      {"new where the previous file held no store: 未確認",
       {kA},
       {kA, kOsakaStore},
       Set({kTokyo, kOsaka}),
       std::nullopt,
       {},
       1},
      {"new where the previous run is known to have covered the prefecture",
       {kA},
       {kA, kOsakaStore},
       Set({kTokyo, kOsaka}),
       Set({kTokyo, kOsaka}),
       {"新規 2701 "},
       0},
      {"changed where the run did not read the prefecture completely: 未確認",
       {kA, kOsakaStore},
       {With(kA, &Store::phone, "03-3333-4444"), With(kOsakaStore, &Store::phone, "")},
       Set({kTokyo}),
       std::nullopt,
       {"変更 1001 電話番号"},
       1},
      {"an address that names no prefecture is never new, gone or changed",
       {kNowhere, With(kNowhere, &Store::code, "9902")},
       {With(kNowhere, &Store::phone, "03-5555-5555"), With(kNowhere, &Store::code, "9903")},
       PrefectureSet().set(),
       PrefectureSet().set(),
       {},
       3},
      {"a code twice: the second line meets the second line of that code",
       {kA, With(kA, &Store::phone, "03-2222-3333")},
       {kA},
       Set({kTokyo}),
       std::nullopt,
       {"掲載終了 1001 "},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "old.csv", File(c.previous));
    WriteFile(dir / "new.csv", File(c.current));
    // A stale changes file is put where the new one goes, so each case shows it is either replaced
    // or removed.
    WriteFile(dir / "new.csv.changes.csv", "an old changes file");
    // In order: previous file, current file, changes file, the header both must carry, the
    // prefectures read completely, and those the previous run covered.
    CompareRequest request{
        dir / "old.csv",  dir / "new.csv", dir / "new.csv.changes.csv", HeaderLine(Chain::FamilyMart),
        c.readCompletely, c.previousCovers};
    const ChangesSummary summary = CompareStoreFiles(request);
    ASSERT_EQ(summary.status, ChangesSummary::Status::Compared) << summary.problem;
    EXPECT_EQ(summary.unconfirmed, c.unconfirmed);
    // Expected counts come from each line's 区分 prefix, so a case lists only its lines.
    int added = 0, gone = 0, changed = 0;
    for (const std::string& line : c.lines) {
      added += line.starts_with("新規") ? 1 : 0;
      gone += line.starts_with("掲載終了") ? 1 : 0;
      changed += line.starts_with("変更") ? 1 : 0;
    }
    EXPECT_EQ(summary.added, added);
    EXPECT_EQ(summary.gone, gone);
    EXPECT_EQ(summary.changed, changed);
    // No lines means no changes: no file is named and the stale one is gone.
    if (c.lines.empty()) {
      EXPECT_TRUE(summary.file.empty());
      EXPECT_FALSE(std::filesystem::exists(dir / "new.csv.changes.csv")) << "the old changes file is removed";
    } else {
      EXPECT_EQ(summary.file, dir / "new.csv.changes.csv");
      EXPECT_EQ(Kinds(ReadFile(dir / "new.csv.changes.csv")), c.lines);
    }
    // Whatever the outcome, no .tmp beside the changes file may be left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "new.csv.changes.csv.tmp"));
  }
}

TEST(Changes, TheChangesFileQuotesAsTheStoreFileDoes) {
  TempDir dir;
  const Store before = With(kA, &Store::name, "ロー\"ソン\"店");
  const Store after = With(kA, &Store::name, "\"本町\",店");
  WriteFile(dir / "old.csv", File({before}));
  WriteFile(dir / "new.csv", File({after}));
  const ChangesSummary summary =
      CompareStoreFiles({dir / "old.csv", dir / "new.csv", dir / "changes.csv", {}, {}, {}});
  ASSERT_EQ(summary.changed, 1) << summary.problem;
  // Only the 店舗名 before and after pair is filled, quotes doubled and the comma kept inside its
  // quotes; the other eight pairs stay empty, sixteen empty fields.
  EXPECT_EQ(EncodeUtf8(ReadFile(dir / "changes.csv"), Unconvertible::Marked),
            std::string(test::kElevenColumnChangesHeaderUtf8) + "\r\n" +
                "\"変更\",\"1001\",\"\"\"本町\"\",店\",\"店舗名\",\"ロー\"\"ソン\"\"店\",\"\"\"本町\"\",店\","
                "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST(Changes, FilesThatAreNotTwoOfThisProgramsAlikeAreNotCompared) {
  // One byte more than kCompareLineCap, so the current file's last line is just over the cap.
  const std::string longLine = std::string(kCompareLineCap + 1, 'x');
  struct Case {
    const char* label;
    std::string previous;
    std::string current;
    std::string header; // the header the caller requires; empty: either of this program's
    ChangesSummary::Status status;
  };
  const std::vector<Case> cases = {
      {"another chain's layout",
       File({kA}, Chain::SevenEleven),
       File({kA}),
       {},
       ChangesSummary::Status::NotComparable},
      {"not this run's header", File({kA}), File({kA}), HeaderLine(Chain::SevenEleven),
       ChangesSummary::Status::NotComparable},
      {"no CSV of this program", "hello\r\n", File({kA}), {}, ChangesSummary::Status::NotComparable},
      {"an empty file", "", File({kA}), {}, ChangesSummary::Status::NotComparable},
      {"a line that is no record line",
       File({kA}) + DecodeUtf8("\"1002\",\"店\"\r\n"),
       File({kA}),
       {},
       ChangesSummary::Status::NotComparable},
      {"a line over the cap",
       File({kA}),
       File({kA}) + longLine + "\r\n",
       {},
       ChangesSummary::Status::NotComparable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    WriteFile(dir / "old.csv", c.previous);
    WriteFile(dir / "new.csv", c.current);
    WriteFile(dir / "changes.csv", "kept");
    const ChangesSummary summary =
        CompareStoreFiles({dir / "old.csv", dir / "new.csv", dir / "changes.csv", c.header, {}, {}});
    EXPECT_EQ(summary.status, c.status);
    EXPECT_FALSE(summary.problem.empty());
    // The problem text must also appear in the summary lines shown to the user.
    EXPECT_NE(ChangesLines(summary).find(summary.problem), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "changes.csv"), "kept") << "a failed comparison leaves the changes file alone";
  }
  TempDir dir;
  WriteFile(dir / "new.csv", File({kA}));
  // A previous file that does not exist, and a folder given in its place, are Unreadable rather
  // than NotComparable.
  EXPECT_EQ(CompareStoreFiles({dir / "missing.csv", dir / "new.csv", dir / "changes.csv", {}, {}, {}}).status,
            ChangesSummary::Status::Unreadable);
  EXPECT_EQ(CompareStoreFiles({dir.path(), dir / "new.csv", dir / "changes.csv", {}, {}, {}}).status,
            ChangesSummary::Status::Unreadable)
      << "a folder is no file";
}

TEST(Changes, TheSummaryLines) {
  ChangesSummary summary;
  EXPECT_EQ(ChangesLines(summary), "") << "no comparison, no line";
  summary.status = ChangesSummary::Status::Compared;
  EXPECT_EQ(ChangesLines(summary), "前回から: 新規 0 件、掲載終了 0 件、変更 0 件\n");
  summary.added = 1;
  summary.gone = 2;
  summary.changed = 3;
  summary.unconfirmed = 4;
  // Setting a changes file adds the detail in parentheses, and the nonzero unconfirmed count adds
  // a second line.
  summary.file = "/d/out.csv.changes.csv";
  EXPECT_EQ(ChangesLines(summary),
            "前回から: 新規 1 件、掲載終了 2 件、変更 3 件（詳細: /d/out.csv.changes.csv）\n"
            "前回から確認できなかった店舗（未確認）: 4 件\n");
  // A comparison that could not write shows its problem text instead of the counts.
  summary.status = ChangesSummary::Status::CannotWrite;
  summary.problem = "/d/out.csv.changes.csv に書き込めません";
  EXPECT_EQ(ChangesLines(summary),
            "前回のファイルと比較できませんでした（/d/out.csv.changes.csv に書き込めません）。\n");
}
