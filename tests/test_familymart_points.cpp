// FamilyMart's points service: the reading of one cell's answer, the keeping of each store
// once, and the simulator's cells.
#include "chains/familymart/familymart_points_parse.h"
#include "common/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/sjis.h"
#include "sim/familymart_current_service.h"
#include "sim/geohash.h"
#include "sim/services.h"
#include "tests/support/record_support.h"

using namespace varunda;

namespace {

constexpr const char* kHost = "store.family.test";

// Builds the readers' today. tm_year counts from 1900 and tm_mon from 0, so JapanDay(2026, 12, 13)
// holds 126, 11 and 13, at hour 10 with every other field zero.
std::tm JapanDay(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 10;
  return t;
}

// One item of an answer; `extra` is the body of its extra_fields object.
std::string Item(const std::string& key, const std::string& extra,
                 const std::string& address = "東京都千代田区丸の内１－１") {
  // The arguments are pasted into the JSON unescaped, so keys, addresses and extra bodies must
  // already be valid JSON text. Every item shares the same name and coordinates.
  return R"({"key":")" + key + R"(","name":"丸の内店","address":")" + address +
         R"(","latitude":35.681236,"longitude":139.767125,"extra_fields":{)" + extra + "}}";
}

// Joins the items with commas inside a top-level items list; no items give {"items":[]}, the
// answer of an empty cell.
std::string Answer(const std::vector<std::string>& items) {
  std::string out = R"({"items":[)";
  for (std::size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : ",") + items[i];
  return out + "]}";
}

// Lists one prefecture's keys in stored order by walking Count and Store; an index with no stores
// gives an empty list.
std::vector<std::string> Keys(const FamilyMartPointsStores& stores, int prefectureIndex) {
  std::vector<std::string> keys;
  for (std::size_t n = 0; n < stores.Count(prefectureIndex); ++n)
    keys.push_back(stores.Store(prefectureIndex, n).key);
  return keys;
}

} // namespace

TEST(FamilyMartPointsReader, ReadsEveryFieldOfAStore) {
  const std::string answer = Answer({Item(
      "12345",
      R"("ZipCode":"100-0005","Tel":"03-1234-5678","I1":"24時間","C1":"ファミリーマート","PublicFlg":"1","FutureObjectDate1":"20010401")")});
  // Index 12 is the Tokyo prefecture, matching adr=13 on the list page. The record's name gets the
  // chain name in front and the postal code gets 〒. The record's address is normalised while
  // stores[0].address keeps the full-width form.
  const FamilyMartPointsAnswer read = ParseFamilyMartPoints(answer, kHost, JapanDay(2026, 12, 13));
  ASSERT_TRUE(read.recognised);
  ASSERT_EQ(read.stores.size(), 1u);
  EXPECT_EQ(read.stores[0].key, "12345");
  EXPECT_EQ(read.stores[0].prefectureIndex, 12);
  EXPECT_EQ(EncodeUtf8(read.stores[0].address, Unconvertible::Marked), "東京都千代田区丸の内１－１");
  const StoreRecord expected{
      .code = "12345",
      .name = "ファミリーマート丸の内店",
      .postalCode = "〒100-0005",
      .address = "東京都千代田区丸の内1-1",
      .telephone = "03-1234-5678",
      .services = "",
      .hours = "24時間",
      .remarks = "",
      .latitude = "35.681236",
      .longitude = "139.767125",
      .pageUrl = "https://store.family.test/points/12345",
  };
  EXPECT_EQ(test::Utf8(read.stores[0].record), expected);
}

TEST(FamilyMartPointsReader, KeepsPublicStoresOpenByJapansDate) {
  struct Case {
    const char* name;
    std::string extra;
    bool kept;
  };
  // A store is kept only if PublicFlg reads as 1 and its opening date, when it can be read, is not
  // after today. Dates are read as eight digits or with all hyphens or all slashes. A date that
  // cannot be read, such as one with mixed separators, does not hold the store back.
  const std::vector<Case> cases = {
      {"opened long ago", R"("PublicFlg":"1","FutureObjectDate1":"2001-04-01")", true},
      {"opens today", R"("PublicFlg":"1","FutureObjectDate1":"2026/12/13")", true},
      {"opens tomorrow, digits only", R"("PublicFlg":"1","FutureObjectDate1":"20261214")", false},
      {"opens tomorrow, hyphens", R"("PublicFlg":"1","FutureObjectDate1":"2026-12-14")", false},
      {"opens next year, slashes", R"("PublicFlg":"1","FutureObjectDate1":"2027/01/01")", false},
      {"empty date", R"("PublicFlg":"1","FutureObjectDate1":"")", true},
      {"no date", R"("PublicFlg":"1")", true},
      {"unreadable date", R"("PublicFlg":"1","FutureObjectDate1":"未定")", true},
      {"mixed separators", R"("PublicFlg":"1","FutureObjectDate1":"2099-12/31")", true},
      {"not public", R"("PublicFlg":"0","FutureObjectDate1":"20010401")", false},
      {"no public flag", R"("FutureObjectDate1":"20010401")", false},
      {"public flag as a number", R"("PublicFlg":1)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FamilyMartPointsAnswer read =
        ParseFamilyMartPoints(Answer({Item("1", c.extra)}), kHost, JapanDay(2026, 12, 13));
    EXPECT_TRUE(read.recognised);
    EXPECT_EQ(read.stores.size(), c.kept ? 1u : 0u);
  }
  // Without extra fields nothing says the store is public.
  const std::string bare = R"({"items":[{"key":"7","name":"x","address":"東京都"}]})";
  EXPECT_TRUE(ParseFamilyMartPoints(bare, kHost, JapanDay(2026, 12, 13)).stores.empty());
}

TEST(FamilyMartPointsReader, MissingFieldsStayEmpty) {
  struct Case {
    const char* name;
    std::string item;
    StoreRecord expected;
    int prefectureIndex;
  };
  const std::vector<Case> cases = {
      {"key and public flag only",
       R"({"key":"9","extra_fields":{"PublicFlg":"1"}})",
       {"9", "ファミリーマート", "", "", "", "", "", "", "", "", "https://store.family.test/points/9"},
       -1},
      {"postal code without hyphen, no telephone",
       R"({"key":"8","name":"那覇店","address":"沖縄県那覇市泉崎1-1","extra_fields":{"PublicFlg":"1","ZipCode":"9000021","I1":"7:00～23:00"}})",
       {"8", "ファミリーマート那覇店", "〒900-0021", "沖縄県那覇市泉崎1-1", "", "", "7:00～23:00", "", "", "",
        "https://store.family.test/points/8"},
       46},
      {"postal code unreadable, positions as strings",
       R"({"key":"K7","name":" 札幌店 ","address":" 北海道札幌市","latitude":"43.06","longitude":"141.35","extra_fields":{"PublicFlg":"1","ZipCode":"060-000","Tel":null}})",
       {"K7", "ファミリーマート札幌店", "", "北海道札幌市", "", "", "", "", "43.06", "141.35",
        "https://store.family.test/points/K7"},
       0},
      {"escaped text, a character outside the code page",
       R"({"key":"6","name":"\u4eac\u90fd\ud842\udfb7\u5e97","address":"\u4eac\u90fd\u5e9c\u4eac\u90fd\u5e02","extra_fields":{"PublicFlg":"1"}})",
       {"6", "ファミリーマート京都?店", "", "京都府京都市", "", "", "", "", "", "",
        "https://store.family.test/points/6"},
       25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FamilyMartPointsAnswer read =
        ParseFamilyMartPoints(Answer({c.item}), kHost, JapanDay(2026, 12, 13));
    ASSERT_EQ(read.stores.size(), 1u);
    EXPECT_EQ(test::Utf8(read.stores[0].record), c.expected);
    EXPECT_EQ(read.stores[0].prefectureIndex, c.prefectureIndex);
  }
  // A store without a key cannot be told apart from another: it is not kept.
  EXPECT_TRUE(ParseFamilyMartPoints(R"({"items":[{"name":"x","extra_fields":{"PublicFlg":"1"}}]})", kHost,
                                    JapanDay(2026, 12, 13))
                  .stores.empty());
}

TEST(FamilyMartPointsReader, OnlyAnObjectWithAnItemsListIsAnAnswer) {
  struct Case {
    const char* name;
    std::string text;
    bool recognised;
  };
  // An answer is recognised only when the whole text parses as one object whose top-level items
  // member is a list. Trailing bytes, an unfinished answer, HTML, empty text and nesting too deep
  // all fail. Stores is empty in every case, even the cut-short one whose single item was
  // complete.
  const std::vector<Case> cases = {
      {"an empty cell", R"({"items":[]})", true},
      {"pretty-printed, other members", "{\n  \"total\": 0,\n  \"items\": [\n  ]\n}\n", true},
      {"no items member", R"({"points":[]})", false},
      {"items not a list", R"({"items":{}})", false},
      {"items nested, not top level", R"({"data":{"items":[]}})", false},
      {"a list, not an object", R"([{"items":[]}])", false},
      {"cut short", R"({"items":[{"key":"1","extra_fields":{"PublicFlg":"1"}})", false},
      {"trailing bytes", R"({"items":[]}x)", false},
      {"an HTML page", "<!DOCTYPE html>\n<html><body>メンテナンス中</body></html>\n", false},
      {"empty", "", false},
      {"nesting beyond any answer",
       R"({"items":[)" + std::string(100000, '[') + std::string(100000, ']') + "]}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FamilyMartPointsAnswer read = ParseFamilyMartPoints(c.text, kHost, JapanDay(2026, 12, 13));
    EXPECT_EQ(read.recognised, c.recognised);
    EXPECT_TRUE(read.stores.empty());
  }
}

TEST(FamilyMartPointsStores, EachStoreOnceByKeyGroupedByPrefectureInAnswerOrder) {
  const std::tm today = JapanDay(2026, 12, 13);
  const std::string open = R"("PublicFlg":"1")";
  FamilyMartPointsStores stores;
  // X1's address names no prefecture. Within Tokyo the keys keep answer order, T2 then T1, and T3
  // follows from the second answer.
  stores.Add(ParseFamilyMartPoints(Answer({Item("T2", open), Item("O1", open, "沖縄県那覇市"),
                                           Item("T1", open), Item("X1", open, "千代田区丸の内")}),
                                   kHost, today)
                 .stores);
  // A store in two cells: the second answer's copy is not kept again.
  stores.Add(ParseFamilyMartPoints(Answer({Item("T3", open), Item("T2", open, "東京都新宿区")}), kHost, today)
                 .stores);
  // An empty cell changes nothing.
  stores.Add(ParseFamilyMartPoints(Answer({}), kHost, today).stores);

  EXPECT_EQ(Keys(stores, 12), (std::vector<std::string>{"T2", "T1", "T3"}));
  EXPECT_EQ(Keys(stores, 46), std::vector<std::string>{"O1"});
  EXPECT_TRUE(Keys(stores, 0).empty());
  // Count gives 0 for -1 and for 47, so a store without a prefecture is never listed.
  EXPECT_EQ(stores.Count(-1), 0u);
  EXPECT_EQ(stores.Count(47), 0u);

  // A store comes back whole from its packed form: every field and the lookup address.
  const FamilyMartPoint first = stores.Store(12, 0);
  EXPECT_EQ(EncodeUtf8(first.address, Unconvertible::Marked), "東京都千代田区丸の内１－１");
  EXPECT_EQ(first.prefectureIndex, 12);
  const StoreRecord expected{"T2", "ファミリーマート丸の内店", "", "東京都千代田区丸の内1-1", "", "", "", "",
                             "35.681236", "139.767125", "https://store.family.test/points/T2"};
  EXPECT_EQ(test::Utf8(first.record), expected);
  // Tokyo holds three stores, so position 3 is one past the end and gives an empty store rather
  // than failing.
  EXPECT_TRUE(stores.Store(12, 3).key.empty()) << "past the last store";

  // A prefecture written is let go; the others stay.
  stores.Release(12);
  EXPECT_EQ(stores.Count(12), 0u);
  EXPECT_EQ(Keys(stores, 46), std::vector<std::string>{"O1"});
}

// An answer found broken after some of its stores were read gives none of them, and its
// stores can still come from another cell.
TEST(FamilyMartPointsStores, ABrokenAnswerTakesBackWhatItAdded) {
  const std::tm today = JapanDay(2026, 12, 13);
  const std::string open = R"("PublicFlg":"1")";
  FamilyMartPointsStores stores;
  // T1 comes in through a whole answer before the broken read starts.
  stores.Add(ParseFamilyMartPoints(Answer({Item("T1", open)}), kHost, today).stores);
  const std::string cut = Answer({Item("T2", open), Item("O1", open, "沖縄県那覇市")}) + "x";
  // The reader hands each store to the callback as soon as it is read and only meets the trailing
  // x afterwards, so T2 is already stored when false comes back.
  const bool read =
      ReadFamilyMartPoints(cut, kHost, today, [&stores](FamilyMartPoint&& store) { stores.Add(std::move(store)); });
  EXPECT_FALSE(read);
  EXPECT_EQ(Keys(stores, 12), (std::vector<std::string>{"T1", "T2"})) << "read before the break";
  // Rollback takes out T2, added by the broken read, and keeps T1. The keys it takes out are
  // forgotten as well, which is why the next Add can bring T2 and O1 back.
  stores.Rollback();
  EXPECT_EQ(Keys(stores, 12), std::vector<std::string>{"T1"});
  EXPECT_TRUE(Keys(stores, 46).empty());
  stores.Add(ParseFamilyMartPoints(Answer({Item("T2", open), Item("O1", open, "沖縄県那覇市")}), kHost, today).stores);
  EXPECT_EQ(Keys(stores, 12), (std::vector<std::string>{"T1", "T2"}));
  EXPECT_EQ(Keys(stores, 46), std::vector<std::string>{"O1"});
}

TEST(FamilyMartPointsCells, FiftyOneCellsWithoutOverlap) {
  // A store belongs to a cell when its geohash starts with the cell, so no cell may be a prefix of
  // another. The pair loop checks each ordered pair, and the set check separately rules out
  // duplicates. Cells range from one character, w, to four, xn7z.
  const auto& cells = FamilyMartPointsCells();
  EXPECT_EQ(cells.front(), "w");
  EXPECT_EQ(cells[18], "xnu");
  EXPECT_EQ(cells[19], "xn70");
  EXPECT_EQ(cells.back(), "xn7z");
  EXPECT_EQ(std::set<std::string>(cells.begin(), cells.end()).size(), cells.size());
  for (const std::string& a : cells) {
    for (const std::string& b : cells) {
      if (&a != &b) {
        EXPECT_FALSE(b.starts_with(a)) << a << " holds " << b;
      }
    }
  }
  // The address is the host, the fixed api path and the cell.
  EXPECT_EQ(FamilyMartPointsUrl("h.test", "xn7d"), "https://h.test/api/points/xn7d");
}

TEST(SimulatedPoints, GeohashOfKnownPoints) {
  // Each expected string has as many characters as the precision asked for: 11, 8 and 4.
  EXPECT_EQ(sim::Geohash(57.64911, 10.40744, 11), "u4pruydqqvj");
  EXPECT_EQ(sim::Geohash(-25.382708, -49.265506, 8), "6gkzwgjz");
  EXPECT_EQ(sim::Geohash(35.681236, 139.767125, 4), "xn76");
}

// Every synthetic store lies in exactly one of the cells, so the cells together answer each
// store once; and the service answers a cell with its stores alone.
TEST(SimulatedPoints, TheCellsPartitionTheSyntheticStores) {
  constexpr int kStores = 6;
  std::set<std::string> servedCells;
  // Each of the 47 prefectures gets six synthetic stores, and each store's geohash must start with
  // exactly one cell. At least three distinct cells must serve some store.
  for (int p = 0; p < 47; ++p) {
    for (int n = 0; n < kStores; ++n) {
      const sim::SimPointsStore point = sim::MakePointsStore(p, n);
      int holders = 0;
      for (const std::string& cell : FamilyMartPointsCells()) {
        if (point.geohash.starts_with(cell)) {
          ++holders;
          servedCells.insert(cell);
        }
      }
      EXPECT_EQ(holders, 1) << point.store.code << " " << point.geohash;
    }
  }
  EXPECT_GE(servedCells.size(), 3u);

  // Every cell is asked for with the same six stores per prefecture, and each must answer 200 with
  // a recognised body.
  sim::SimConfig config;
  config.storesPerPrefecture = kStores;
  std::set<std::string> keys;
  std::size_t listed = 0;
  for (const std::string& cell : FamilyMartPointsCells()) {
    const std::string path = kFamilyMartPointsPath + cell;
    const sim::SimResponse response = sim::ServeFamilyMartPoints(config, {"GET", path, path, {}, {}});
    ASSERT_EQ(response.status, 200);
    const FamilyMartPointsAnswer read = ParseFamilyMartPoints(response.body, kHost, JapanDay(2026, 12, 13));
    ASSERT_TRUE(read.recognised) << cell;
    for (const FamilyMartPoint& store : read.stores) {
      keys.insert(store.key);
      ++listed;
    }
  }
  // Of every five stores, the future one and the one not public are left out.
  EXPECT_EQ(listed, 47u * 4u);
  // Equal counts mean no key came back from two cells.
  EXPECT_EQ(keys.size(), listed);
  // A path with no cell, or with a cell not in the list, is refused with 404.
  EXPECT_EQ(sim::ServeFamilyMartPoints(config, {"GET", "/api/points/", "/api/points/", {}, {}}).status, 404);
  EXPECT_EQ(sim::ServeFamilyMartPoints(config, {"GET", "/api/points/xa", "/api/points/xa", {}, {}}).status,
            404);
}
