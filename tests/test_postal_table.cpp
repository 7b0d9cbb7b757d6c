#include "chains/postal/postal_table.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "chains/postal/postal_parse.h"
#include "chains/postal/postal_table_build.h"
#include "cli/args.h"
#include "cli/postal_cli.h"
#include "common/sjis.h"
#include "common/text_helpers.h"
#include "sim/services.h"
#include "tests/support/test_support.h"

namespace varunda {
namespace {

// The answer for a UTF-8 address, in UTF-8.
std::string Lookup(const PostalTable& table, const std::string& addressUtf8) {
  return EncodeUtf8(PostalCodeFromTable(table, DecodeUtf8(addressUtf8)), Unconvertible::Marked);
}

PostalRow Row(const char* code, const char* prefecture, const char* city, const char* town) {
  return {code, DecodeUtf8(prefecture), DecodeUtf8(city), DecodeUtf8(town)};
}

// A table made from `rows`, written to a private folder and opened from there.
class BuiltTable {
public:
  explicit BuiltTable(const std::vector<PostalRow>& rows) {
    test::WriteFile(dir_ / "postal_codes.txt", BuildPostalTable(rows, "test rows of 2025-09"));
    table_ = PostalTable::Open(dir_ / "postal_codes.txt");
  }
  const PostalTable& operator*() const { return *table_; }
  const PostalTable* get() const { return table_.get(); }

private:
  test::TempDir dir_;
  std::unique_ptr<PostalTable> table_;
};

TEST(PostalTableBuild, TownOfRowDropsNotesAndRowsWithoutATownOfTheirOwn) {
  struct Case {
    const char* town;     // as KEN_ALL writes it (UTF-8)
    const char* expected; // nullptr: the row names no town of its own
  };
  const Case cases[] = {
      {"丸の内", "丸の内"},
      {"以下に掲載がない場合", nullptr},
      {"猪苗代町の次に番地がくる場合", nullptr},
      {"軽井沢町一円", nullptr},
      {"一円", "一円"}, // 犬上郡多賀町一円 is a town
      {"", nullptr},
      {"西新宿（次のビルを除く）", "西新宿"},
      {"大通西（１～１９丁目）", "大通西"},
      {"葛巻（第４０地割「５７番地１２５、１７６を除く」～第４５地割）", "葛巻"},
      {"大江（１丁目、２丁目（１、２番地）、３丁目）", "大江"},
      {"藤野（４００、４００－２番地", "藤野"}, // a note cut short at the end of the field
      {"西新宿新宿三井ビル（地階・階層不明）", "西新宿新宿三井ビル"},
      {"西新宿新宿三井ビル（１２階）", nullptr},
      {"名駅ミッドランドスクエア（高層棟）（１階）", nullptr},
      {"名駅ミッドランドスクエア（高層棟）１階", nullptr},
      {"二階堂", "二階堂"},
      {"（その他）", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> town = TownOfRow(DecodeUtf8(c.town));
    if (c.expected == nullptr)
      EXPECT_FALSE(town.has_value()) << c.town << " gave " << EncodeUtf8(town.value_or(""), Unconvertible::Marked);
    else
      EXPECT_EQ(EncodeUtf8(town.value_or("(none)"), Unconvertible::Marked), c.expected) << c.town;
  }
}

TEST(PostalTableBuild, KeysAndQueriesMeetInOneForm) {
  struct Case {
    const char* text;
    const char* form;
  };
  const Case cases[] = {
      {"霞ヶ関 霞が関　霞ケ関", "霞ケ関霞ケ関霞ケ関"},
      {"北1条西二丁目", "北一条西２丁目"},
      {"北２１条西", "北二十一条西"},
      {"東１０線", "東十線"},
      {"１０号", "１０号"},
      {"１００条", "１００条"},
      {"１２３４５６７８９０１２３４５６７８９０条", "１２３４５６７８９０１２３４５６７８９０条"},
      {"０条", "０条"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EncodeUtf8(PostalTableText(DecodeUtf8(c.text)), Unconvertible::Marked), c.form) << c.text;
}

TEST(PostalTableBuild, KeysLongestMatchSeveralCodesAndVariants) {
  const BuiltTable table({
      Row("1000000", "東京都", "千代田区", "以下に掲載がない場合"),
      Row("1000005", "東京都", "千代田区", "丸の内（次のビルを除く）"),
      Row("1006490", "東京都", "千代田区", "丸の内丸の内ビル（地階・階層不明）"),
      Row("1006401", "東京都", "千代田区", "丸の内丸の内ビル（１階）"),
      Row("1000013", "東京都", "千代田区", "霞が関"),
      Row("4580811", "愛知県", "名古屋市緑区", "鳴海町"),
      Row("4580801", "愛知県", "名古屋市緑区", "鳴海町"),
      Row("4580811", "愛知県", "名古屋市緑区", "鳴海町"),
      Row("1050014", "東京都", "港区", "芝"),
      Row("1080023", "東京都", "港区", "芝浦"),
      Row("1510051", "東京都", "渋谷区", "千駄ヶ谷"),
      Row("0611401", "北海道", "樺戸郡浦臼町", "浦臼第１"),
      // A Kyoto ward where a street's name is also a town's.
      Row("6040001", "京都府", "京都市中京区", "烏丸"),
      Row("6048171", "京都府", "京都市中京区", "虎屋町"),
  });
  ASSERT_NE(table.get(), nullptr);
  EXPECT_TRUE((*table).Header().starts_with(kPostalTableMagic));
  EXPECT_NE((*table).Header().find("test rows of 2025-09"), std::string_view::npos);
  // Every code of a town in row order, each once; the first is the answer.
  EXPECT_EQ((*table).Codes(DecodeUtf8("愛知県名古屋市緑区"), DecodeUtf8("鳴海町")), "4580811,4580801");
  struct Case {
    const char* address;
    const char* expected;
  };
  const Case cases[] = {
      {"東京都千代田区丸の内１丁目９－１", "〒100-0005"},
      {"東京都千代田区丸の内丸の内ビル", "〒100-6490"}, // a building with its own code
      {"愛知県名古屋市緑区鳴海町字根古屋", "〒458-0811"},
      {"東京都港区芝5-33-1", "〒105-0014"},
      {"東京都港区芝浦3-1-1", "〒108-0023"},
      {"東京都千代田区霞ヶ関1-2", "〒100-0013"},
      {"東京都千代田区霞ケ関1-2", "〒100-0013"},
      {"東京都渋谷区千駄ケ谷4-20-3", "〒151-0051"},
      // The city-wide code of 以下に掲載がない場合 would look right and be wrong.
      {"東京都千代田区永田町1-7-1", ""},
      {"東京都千代田区１－１－１", ""},
      {"東京都中央区銀座4-1", ""},
      // A town that ends in a number is no start of a longer one.
      {"北海道樺戸郡浦臼町浦臼第１-2", "〒061-1401"},
      {"北海道樺戸郡浦臼町浦臼第１２-3", ""},
      // Kyoto: the town follows each word for the way from the crossing, not the street.
      {"京都府京都市中京区烏丸通御池東入虎屋町1", "〒604-8171"},
      {"京都府京都市中京区烏丸通御池上る虎屋町1", "〒604-8171"},
      {"京都府京都市中京区烏丸通御池下る虎屋町1", "〒604-8171"},
      {"京都府京都市中京区烏丸通御池上ル虎屋町1", "〒604-8171"},
      {"京都府京都市中京区烏丸通御池下ル虎屋町1", "〒604-8171"},
      {"京都府京都市中京区烏丸通御池上がる虎屋町1", "〒604-8171"},
      {"京都府京都市中京区烏丸通御池下がる虎屋町1", "〒604-8171"},
      {"京都府京都市中京区烏丸通御池虎屋町1", "〒604-0001"}, // no way given: the street's town
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lookup(*table, c.address), c.expected) << c.address;
}

TEST(PostalTableBuild, EveryTownIsFoundAmongMany) {
  // Enough lines that the search between line starts takes many steps, with keys that are
  // the start of one another and cities that are the start of one another.
  std::vector<PostalRow> rows;
  for (int city = 0; city < 12; ++city) {
    for (int town = 0; town < 60; ++town) {
      // A市, A市B区, AA市, AA市B区, ...
      const std::string cityName =
          std::string(static_cast<std::size_t>(city / 2 + 1), 'A') + "市" + (city % 2 == 1 ? "B区" : "");
      std::string townName = "町";
      for (int i = 0; i <= town % 6; ++i)
        townName += static_cast<char>('A' + (town / 6 + i) % 26);
      const std::string code = std::to_string(1000000 + city * 1000 + town);
      rows.push_back({code, DecodeUtf8("県"), DecodeUtf8(cityName), DecodeUtf8(townName)});
    }
  }
  const BuiltTable table(rows);
  ASSERT_NE(table.get(), nullptr);
  int towns = 0;
  (*table).ForEachTown([&](std::string_view, std::string_view, std::string_view) { ++towns; });
  EXPECT_EQ(towns, 12 * 60);
  for (const PostalRow& row : rows) {
    const std::string city = PostalTableText(row.prefecture + row.city);
    EXPECT_TRUE((*table).HasCity(city)) << EncodeUtf8(city, Unconvertible::Marked);
    EXPECT_EQ((*table).Codes(city, PostalTableText(row.town)), row.code) << EncodeUtf8(city + row.town, Unconvertible::Marked);
    const std::string answer = PostalCodeFromTable(*table, row.prefecture + row.city + row.town + "1-2-3");
    EXPECT_EQ(answer, DecodeUtf8("〒") + row.code.substr(0, 3) + "-" + row.code.substr(3))
        << EncodeUtf8(city + row.town, Unconvertible::Marked);
  }
  EXPECT_FALSE((*table).HasCity(PostalTableText(DecodeUtf8("県A"))));
  EXPECT_FALSE((*table).HasCity(PostalTableText(DecodeUtf8("県A市B"))));
  EXPECT_EQ((*table).Codes(PostalTableText(DecodeUtf8("県A市")), PostalTableText(DecodeUtf8("町ZZ"))), "");
}

TEST(PostalTable, OpenRefusesWhatIsNoTable) {
  test::TempDir dir;
  EXPECT_EQ(PostalTable::Open(dir / "missing.txt"), nullptr);
  test::WriteFile(dir / "empty.txt", "");
  EXPECT_EQ(PostalTable::Open(dir / "empty.txt"), nullptr);
  test::WriteFile(dir / "other.txt", "1000005,東京都,千代田区,丸の内\n");
  EXPECT_EQ(PostalTable::Open(dir / "other.txt"), nullptr);
  // The earlier layout, with the city on every line, is not read as this one.
  test::WriteFile(dir / "layout1.txt",
                  "# varunda postal-code table 1; x\n" + DecodeUtf8("東京都千代田区\t丸の内\t1000005\n"));
  EXPECT_EQ(PostalTable::Open(dir / "layout1.txt"), nullptr);
  test::WriteFile(dir / "no_towns.txt", BuildPostalTable({}, "nothing"));
  const auto noTowns = PostalTable::Open(dir / "no_towns.txt");
  ASSERT_NE(noTowns, nullptr);
  EXPECT_EQ(Lookup(*noTowns, "東京都千代田区丸の内1-1"), "");
  // A city line whose towns would lie past the end of the file finds nothing.
  const std::string cutBody = DecodeUtf8("東京都千代田区\t00000000\t00000099\n\n丸の内\t1000005\n");
  test::WriteFile(dir / "cut.txt", std::string(kPostalTableMagic) + "; cut; " + PostalTableSeal(cutBody) + "\n" + cutBody);
  const auto cut = PostalTable::Open(dir / "cut.txt");
  ASSERT_NE(cut, nullptr);
  EXPECT_FALSE(cut->HasCity(DecodeUtf8("東京都千代田区")));
  EXPECT_EQ(Lookup(*cut, "東京都千代田区丸の内1-1"), "");
}

TEST(PostalTable, ShippedTableAnswersRealAddresses) {
  struct Case {
    const char* address;
    const char* expected;
  };
  const Case cases[] = {
      // The lookup's own examples.
      {"東京都新宿区西新宿２－８－１", "〒160-0023"},
      {"東京都新宿区西新宿2-8-1", "〒160-0023"},
      {"東京都中央区銀座三丁目4-1", "〒104-0061"},
      {"京都府京都市下京区四条通", ""}, // a street, no town
      {"東京都港12", ""},               // 10 bytes
      // Block numbers half-width, full-width and in kanji.
      {"東京都千代田区丸の内1-9-1", "〒100-0005"},
      {"東京都千代田区丸の内１－９－１", "〒100-0005"},
      {"東京都千代田区丸の内一丁目9番1号", "〒100-0005"},
      {"東京都千代田区丸の内１丁目９番１号", "〒100-0005"},
      // 芝 is the start of 芝浦 and 芝公園: the longest town wins.
      {"東京都港区芝5-33-1", "〒105-0014"},
      {"東京都港区芝浦1-1-1", "〒105-0023"},
      {"東京都港区芝公園4-2-8", "〒105-0011"},
      // 鳴海町 has several codes: the first of the table.
      {"愛知県名古屋市緑区鳴海町字根古屋", "〒458-0801"},
      // ヶ, ケ and が.
      {"東京都渋谷区千駄ヶ谷4-20-3", "〒151-0051"},
      {"東京都渋谷区千駄ケ谷4-20-3", "〒151-0051"},
      {"東京都千代田区霞が関1-1-1", "〒100-0013"},
      {"東京都千代田区霞ヶ関1-1-1", "〒100-0013"},
      // Kyoto: the street and the way from the crossing come before the town.
      {"京都府京都市下京区四条通烏丸東入長刀鉾町２０番地", "〒600-8008"},
      {"京都府京都市下京区烏丸通塩小路下ル東塩小路町７２１－１", "〒600-8216"}, // not 烏丸
      {"京都府京都市中京区木屋町通二条下ル一之船入町５３６", "〒604-0924"},     // not 木屋町
      {"京都府京都市東山区四条通大和大路西入中之町２００", "〒605-0034"},
      {"京都府京都市上京区今出川通烏丸東入玄武町６０１", "〒602-0893"},
      {"京都府京都市中京区烏丸通御池下がる虎屋町566-1", "〒604-8171"},
      {"京都府京都市中京区新町通六角下ル六角町３６３", "〒604-8212"},
      {"京都府京都市上京区堀川通寺之内上る寺之内竪町６８２", "〒602-0073"},
      {"京都府京都市中京区寺町通三条上る天性寺前町５２３", "〒604-8081"},
      {"京都府京都市中京区二条通木屋町東入上樵木町", "〒604-0923"}, // no digit at all
      // Hokkaido's 条 towns, written with digits or in kanji; 江別's are numbered in the table.
      {"北海道札幌市中央区北1条西2丁目", "〒060-0001"},
      {"北海道札幌市中央区北一条西二丁目", "〒060-0001"},
      {"北海道札幌市中央区南１条西４丁目", "〒060-0061"},
      {"北海道札幌市北区北24条西5丁目", "〒001-0024"},
      {"北海道旭川市4条通8丁目", "〒070-0034"},
      {"北海道江別市3条5丁目", "〒067-0013"},
      // A town of Iwate's numbered land divisions.
      {"岩手県和賀郡西和賀町杉名畑44地割", "〒024-0341"},
      // Not a town of the table, and a city alone.
      {"東京都千代田区存在しない町1-1", ""},
      {"東京都千代田区1-1", ""},
  };
  // The table shipped with the program, found from the build tree as from an installation.
  const PostalTable* table = DefaultPostalTable();
  ASSERT_NE(table, nullptr) << "no postal-code table in share/varunda";
  for (const Case& c : cases)
    EXPECT_EQ(Lookup(*table, c.address), c.expected) << c.address;
}

TEST(PostalTable, ShippedTableFindsItsTownsWrittenAsStoreAddresses) {
  // Every town of the table written as a store address in three ways: found again with its
  // own first code, not with another town's. The few misses are town names that end in a
  // number or a block (浦臼第１, サンシャイン６０, 稲荷町 + 三丁目 = the town 稲荷町三丁目),
  // where the made-up address reads as another town or as no town.
  const PostalTable* shipped = DefaultPostalTable();
  ASSERT_NE(shipped, nullptr) << "no postal-code table in share/varunda";
  const PostalTable& table = *shipped;
  const char* blocks[] = {"１丁目２－３", "2-8-1", "三丁目4番5号"};
  long total = 0;
  long found = 0;
  long otherTown = 0;
  table.ForEachTown([&](std::string_view city, std::string_view town, std::string_view codes) {
    const std::string first(codes.substr(0, codes.find(',')));
    const std::string expected = DecodeUtf8("〒") + first.substr(0, 3) + "-" + first.substr(3);
    for (const char* block : blocks) {
      const std::string answer =
          PostalCodeFromTable(table, std::string(city) + std::string(town) + DecodeUtf8(block));
      ++total;
      found += answer == expected;
      otherTown += !answer.empty() && answer != expected;
    }
  });
  std::cout << "postal table coverage: " << found << " of " << total << " addresses found ("
            << 100.0 * static_cast<double>(found) / static_cast<double>(total) << "%), " << otherTown
            << " answered with another town's code\n";
  EXPECT_GT(total, 300000);
  EXPECT_GE(found * 10000, total * 9995);
  EXPECT_LE(otherTown * 10000, total);
}

TEST(PostalTable, CommandLinePrintsTheAnswerOfEachAddress) {
  // Every argument after --postal-code is an address, even one that looks like an option.
  const cli::ParseResult parsed = cli::ParseArgs(
      {"varunda-cli", "--postal-code", "東京都新宿区西新宿2-8-1", "--demo", "東京都千代田区存在しない町1"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->postalAddresses,
            (std::vector<std::string>{"東京都新宿区西新宿2-8-1", "--demo", "東京都千代田区存在しない町1"}));
  EXPECT_FALSE(cli::ParseArgs({"varunda-cli", "--postal-code"}).options.has_value());

  test::TempDir dir;
  const auto print = [&](const std::vector<std::string>& addresses, int& code) {
    std::FILE* out = std::fopen((dir / "out.txt").c_str(), "wb");
    code = cli::PrintPostalCodes(addresses, out, stderr);
    std::fclose(out);
    return test::ReadFile(dir / "out.txt");
  };
  int code = -1;
  EXPECT_EQ(print({"東京都新宿区西新宿2-8-1", "北海道札幌市中央区北1条西2丁目"}, code),
            "〒160-0023\t東京都新宿区西新宿2-8-1\n〒060-0001\t北海道札幌市中央区北1条西2丁目\n");
  EXPECT_EQ(code, cli::kExitStores);
  // One address without a code is a failure of the command, though the others are printed.
  EXPECT_EQ(print({"東京都千代田区存在しない町1", "東京都新宿区西新宿2-8-1"}, code),
            "\t東京都千代田区存在しない町1\n〒160-0023\t東京都新宿区西新宿2-8-1\n");
  EXPECT_EQ(code, cli::kExitNothingFound);
}

TEST(PostalTable, SimulatedPostalServiceAnswersRealAddressesFromTheTable) {
  const auto ask = [](const std::string& townUtf8) {
    sim::SimRequest request;
    request.method = "GET";
    request.path = "/PostanWs.aspx";
    request.target = "/PostanWs.aspx?inputWords=" + FormEncode(townUtf8);
    return sim::ServePostalCode({}, request).body;
  };
  const std::string real = ask("東京都新宿区西新宿");
  EXPECT_NE(real.find("<ZipCode>160-0023</ZipCode>"), std::string::npos) << real;
  EXPECT_NE(ask("京都府京都市下京区四条通烏丸東入長刀鉾町").find("<ZipCode>600-8008</ZipCode>"),
            std::string::npos);
  // A simulated store's town keeps the code the simulator made up for it.
  const sim::SimStore store = sim::MakeStore(12, 0, "lawson");
  const std::string made = ask(store.town);
  EXPECT_NE(made.find("<ZipCode>" + store.postal.substr(0, 3) + "-" + store.postal.substr(3) + "</ZipCode>"),
            std::string::npos)
      << made;
  EXPECT_EQ(ask("東京都千代田区存在しない町").find("<ZipCode"), std::string::npos);
}

} // namespace
} // namespace varunda
