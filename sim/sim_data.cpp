/*
 * Builds synthetic stores deterministically from a fixed table of 47 prefectures, keeping no state
 * but the cached postal map. MakeStore derives one 64-bit hash h from the chain tag, prefecture
 * index and store number; name, town and postal code follow from the store number alone, while bit
 * ranges of h and its further mixes give the block, phone, flags, hours and position.
 * PostalCodeForTown works the other way, through a map from every town name Town can build to its
 * postal code.
 */
#include "sim/sim_data.h"

#include <cstdint>
#include <map>

namespace varunda::sim {

namespace {

// One row per prefecture; MakeStore picks cities[n % 3], and Town and PostalCode index rows by the
// same 0-46 index.
struct PrefectureData {
  const char* name;
  const char* cities[3];
  const char* postalPrefix; // first three digits of the postal codes around the capital
  const char* areaCode;     // telephone area code of the capital
  double latitude;          // a point near the capital (world datum, degrees)
  double longitude;
};

// JIS order, index 0-46.
constexpr PrefectureData kPrefectures[47] = {
    {"北海道", {"札幌市中央区", "旭川市", "函館市"}, "060", "011", 43.06, 141.35},
    {"青森県", {"青森市", "弘前市", "八戸市"}, "030", "017", 40.82, 140.74},
    {"岩手県", {"盛岡市", "花巻市", "一関市"}, "020", "019", 39.70, 141.15},
    {"宮城県", {"仙台市青葉区", "石巻市", "名取市"}, "980", "022", 38.27, 140.87},
    {"秋田県", {"秋田市", "横手市", "大仙市"}, "010", "018", 39.72, 140.10},
    {"山形県", {"山形市", "米沢市", "鶴岡市"}, "990", "023", 38.24, 140.36},
    {"福島県", {"福島市", "郡山市", "いわき市"}, "960", "024", 37.75, 140.47},
    {"茨城県", {"水戸市", "つくば市", "日立市"}, "310", "029", 36.34, 140.45},
    {"栃木県", {"宇都宮市", "小山市", "足利市"}, "320", "028", 36.57, 139.88},
    {"群馬県", {"前橋市", "高崎市", "太田市"}, "371", "027", 36.39, 139.06},
    {"埼玉県", {"さいたま市浦和区", "川越市", "所沢市"}, "330", "048", 35.86, 139.65},
    {"千葉県", {"千葉市中央区", "船橋市", "柏市"}, "260", "043", 35.61, 140.12},
    {"東京都", {"千代田区", "新宿区", "八王子市"}, "100", "03", 35.69, 139.69},
    {"神奈川県", {"横浜市中区", "川崎市川崎区", "相模原市中央区"}, "231", "045", 35.45, 139.64},
    {"新潟県", {"新潟市中央区", "長岡市", "上越市"}, "951", "025", 37.90, 139.02},
    {"富山県", {"富山市", "高岡市", "射水市"}, "930", "076", 36.70, 137.21},
    {"石川県", {"金沢市", "小松市", "白山市"}, "920", "076", 36.59, 136.63},
    {"福井県", {"福井市", "敦賀市", "坂井市"}, "910", "0776", 36.07, 136.22},
    {"山梨県", {"甲府市", "富士吉田市", "甲斐市"}, "400", "055", 35.66, 138.57},
    {"長野県", {"長野市", "松本市", "上田市"}, "380", "026", 36.65, 138.18},
    {"岐阜県", {"岐阜市", "大垣市", "多治見市"}, "500", "058", 35.39, 136.72},
    {"静岡県", {"静岡市葵区", "浜松市中区", "沼津市"}, "420", "054", 34.98, 138.38},
    {"愛知県", {"名古屋市中区", "豊田市", "岡崎市"}, "460", "052", 35.18, 136.91},
    {"三重県", {"津市", "四日市市", "鈴鹿市"}, "514", "059", 34.73, 136.51},
    {"滋賀県", {"大津市", "草津市", "彦根市"}, "520", "077", 35.00, 135.87},
    {"京都府", {"京都市中京区", "宇治市", "福知山市"}, "604", "075", 35.02, 135.76},
    {"大阪府", {"大阪市北区", "堺市堺区", "豊中市"}, "530", "06", 34.69, 135.52},
    {"兵庫県", {"神戸市中央区", "姫路市", "西宮市"}, "650", "078", 34.69, 135.18},
    {"奈良県", {"奈良市", "橿原市", "生駒市"}, "630", "0742", 34.69, 135.83},
    {"和歌山県", {"和歌山市", "田辺市", "橋本市"}, "640", "073", 34.23, 135.17},
    {"鳥取県", {"鳥取市", "米子市", "倉吉市"}, "680", "0857", 35.50, 134.24},
    {"島根県", {"松江市", "出雲市", "浜田市"}, "690", "0852", 35.47, 133.05},
    {"岡山県", {"岡山市北区", "倉敷市", "津山市"}, "700", "086", 34.66, 133.93},
    {"広島県", {"広島市中区", "福山市", "呉市"}, "730", "082", 34.40, 132.46},
    {"山口県", {"山口市", "下関市", "周南市"}, "753", "083", 34.19, 131.47},
    {"徳島県", {"徳島市", "鳴門市", "阿南市"}, "770", "088", 34.07, 134.56},
    {"香川県", {"高松市", "丸亀市", "坂出市"}, "760", "087", 34.34, 134.04},
    {"愛媛県", {"松山市", "今治市", "新居浜市"}, "790", "089", 33.84, 132.77},
    {"高知県", {"高知市", "南国市", "四万十市"}, "780", "088", 33.56, 133.53},
    {"福岡県", {"福岡市博多区", "北九州市小倉北区", "久留米市"}, "812", "092", 33.59, 130.42},
    {"佐賀県", {"佐賀市", "唐津市", "鳥栖市"}, "840", "0952", 33.25, 130.30},
    {"長崎県", {"長崎市", "佐世保市", "諫早市"}, "850", "095", 32.74, 129.87},
    {"熊本県", {"熊本市中央区", "八代市", "天草市"}, "860", "096", 32.79, 130.74},
    {"大分県", {"大分市", "別府市", "中津市"}, "870", "097", 33.24, 131.61},
    {"宮崎県", {"宮崎市", "都城市", "延岡市"}, "880", "0985", 31.91, 131.42},
    {"鹿児島県", {"鹿児島市", "霧島市", "鹿屋市"}, "890", "099", 31.56, 130.56},
    {"沖縄県", {"那覇市", "沖縄市", "浦添市"}, "900", "098", 26.21, 127.68},
};

// Town names found in almost every Japanese city; none holds a digit.
constexpr const char* kTowns[16] = {"本町", "栄町", "中央",   "緑町", "旭町", "幸町", "東町", "西町",
                                    "南町", "北町", "大手町", "駅前", "若葉", "桜町", "泉町", "朝日町"};
// kTownCount and kCityCount must equal the sizes of kTowns and cities, since indices are taken
// modulo them and the postal map loops up to them.
constexpr int kTownCount = 16;
constexpr int kCityCount = 3;

// Branch names that keep the store names of one town apart.
constexpr const char* kBranches[8] = {"", "駅前", "東口", "西口", "北", "南", "中央通り", "二丁目"};

// Same inputs, same stores: every value comes from this mix of the store's coordinates.
std::uint64_t Mix(std::uint64_t x) {
  // Adds a constant, then twice folds high bits down with xor and multiplies, so neighbouring
  // inputs such as stores n and n + 1 give unrelated bits.
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

std::uint64_t ChainSalt(const std::string& chainTag) {
  // Hashes the tag byte by byte with xor then multiply, so the same prefecture and store number
  // give different stores for each chain.
  std::uint64_t salt = 1469598103934665603ull;
  for (unsigned char c : chainTag)
    salt = (salt ^ c) * 1099511628211ull;
  return salt;
}

std::string FullWidthNumber(int value) {
  std::string text;
  // Replaces each ASCII digit of the decimal text by its full-width form, e.g. 12 -> "１２"; callers
  // pass only positive values.
  for (char c : std::to_string(value))
    text += kFullWidthDigits[static_cast<std::size_t>(c - '0')];
  return text;
}

// The city part a store name carries: 札幌市中央区 -> 札幌, 四日市市 -> 四日市, 千代田区 -> 千代田.
std::string CityStem(const std::string& city) {
  const std::string shi = "市";
  const std::size_t at = city.find(shi);
  // A 市 with more text after it marks a ward of a city, cut before the 市: 札幌市中央区 -> 札幌.
  if (at != std::string::npos && at + shi.size() < city.size())
    return city.substr(0, at);
  // Otherwise the name ends in 市 or 区 and that last character goes: 旭川市 -> 旭川, 千代田区 -> 千代田.
  return city.substr(0, city.size() - 3); // each of 市 and 区 is three bytes in UTF-8
}

std::string Town(int prefectureIndex, int city, int town) {
  const PrefectureData& p = kPrefectures[prefectureIndex];
  // The same string serves as the store's town and as a key of the postal map, so a store's town
  // is a key that map holds.
  return std::string(p.name) + p.cities[city] + kTowns[town];
}

std::string ZeroPadded(long long value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width)
    text.insert(0, width - text.size(), '0');
  return text;
}

std::string PostalCode(int prefectureIndex, int city, int town) {
  // For 東京都 (index 12), city 1, town 3: "100" + (2 * 1000 + 3 * 10 + 1 = 2031) -> "1002031"; the
  // four-digit part stays between 1001 and 3151.
  return kPrefectures[prefectureIndex].postalPrefix + ZeroPadded((city + 1) * 1000 + town * 10 + 1, 4);
}

std::string BrandName(const std::string& chainTag) {
  if (chainTag == "lawson")
    return "ローソン";
  if (chainTag == "famima")
    return "ファミリーマート";
  return "セブンイレブン";
}

std::string StoreCode(int prefectureIndex, int n, const std::string& chainTag) {
  // Width follows the chain: "lawson" with index 12, n 0 gives "13" + "00001" = "1300001"; a store
  // number wider than the width makes the code longer.
  const std::size_t width = chainTag == "lawson" ? 5 : chainTag == "famima" ? 6 : 4;
  return ZeroPadded(prefectureIndex + 1, 2) + ZeroPadded(n + 1, width);
}

// A block address in one of the ways real listings write them.
std::string Block(std::uint64_t h) {
  // chome 1-5, ban 1-30 and go 1-20 come from different bit ranges of h, and the bits from 24 up
  // choose one of four written forms; chome 2, ban 5, go 7 gives "二丁目5-7" in the third form and
  // "2-5-7" in the last.
  const int chome = static_cast<int>(h % 5) + 1;
  const int ban = static_cast<int>((h >> 8) % 30) + 1;
  const int go = static_cast<int>((h >> 16) % 20) + 1;
  switch ((h >> 24) % 4) {
  case 0:
    return FullWidthNumber(chome) + "丁目" + FullWidthNumber(ban) + std::string(kFullWidthHyphen) + FullWidthNumber(go);
  case 1:
    return FullWidthNumber(chome) + "丁目" + FullWidthNumber(ban) + "番" + FullWidthNumber(go) + "号";
  case 2: {
    static constexpr const char* kanji[5] = {"一", "二", "三", "四", "五"};
    return std::string(kanji[chome - 1]) + "丁目" + std::to_string(ban) + "-" + std::to_string(go);
  }
  default:
    return std::to_string(chome) + "-" + std::to_string(ban) + "-" + std::to_string(go);
  }
}

std::string Phone(const PrefectureData& p, std::uint64_t h) {
  // Ten digits in all, the area code included.
  const std::string area = p.areaCode;
  // The exchange gets what the area code leaves of six digits, taken from the front of a number in
  // 1000-9999: "03" gives four digits, as in 03-1234-5678, and "0776" gives two.
  const std::size_t exchangeDigits = 6 - area.size();
  std::string exchange = std::to_string(h % 9000 + 1000).substr(0, exchangeDigits);
  return area + "-" + exchange + "-" + ZeroPadded(static_cast<long long>((h >> 20) % 10000), 4);
}

} // namespace

SimStore MakeStore(int prefectureIndex, int n, const std::string& chainTag) {
  SimStore store;
  // Out-of-range input gives a default store: empty texts, false flags and zero coordinates.
  if (prefectureIndex < 0 || prefectureIndex >= 47 || n < 0)
    return store;
  const PrefectureData& p = kPrefectures[prefectureIndex];
  const std::uint64_t h = Mix(ChainSalt(chainTag) ^ Mix(static_cast<std::uint64_t>(prefectureIndex) << 32 |
                                                        static_cast<std::uint32_t>(n)));

  // city cycles with every store and town moves on every three stores, shifted by the prefecture
  // index; round counts passes through the 48 city-town pairs. E.g. n 50: city 2, town (16 +
  // index) % 16, round 1, branch 駅前.
  const int city = n % kCityCount;
  const int town = (n / kCityCount + prefectureIndex) % kTownCount;
  const int round = n / (kCityCount * kTownCount);
  std::string branch = kBranches[round % 8];
  // From round 8 the branch names repeat with a number: round 8 gives "２号" alone, round 9 gives
  // "駅前２号".
  if (round >= 8)
    branch += FullWidthNumber(round / 8 + 1) + "号";

  store.code = StoreCode(prefectureIndex, n, chainTag);
  store.name = BrandName(chainTag) + CityStem(p.cities[city]) + kTowns[town] + branch + "店";
  store.prefecture = p.name;
  store.town = Town(prefectureIndex, city, town);
  store.postal = PostalCode(prefectureIndex, city, town);
  store.address = store.town + Block(h);
  // The phone and the flags draw on Mix(h) and Mix(h + 1), not on h, whose bits already give the
  // block, hours and position.
  store.phone = Phone(p, Mix(h));
  const std::uint64_t flags = Mix(h + 1);
  for (std::size_t i = 0; i < store.flags.size(); ++i)
    store.flags[i] = (flags >> i) & 1;
  // Two of the four values give 0:00-24:00, so about half of the stores are open all day.
  switch ((h >> 40) % 4) {
  case 0:
    store.opens = "7:00";
    store.closes = "23:00";
    break;
  case 1:
    store.opens = "6:00";
    store.closes = "24:00";
    break;
  default:
    store.opens = "0:00";
    store.closes = "24:00";
    break;
  }
  // Within about five kilometres of the capital; the Tokyo datum lies some 0.003 degrees
  // north-west of the world datum across Japan.
  const double dLat = (static_cast<double>((h >> 44) % 1001) - 500.0) / 10000.0;
  // Each offset is (0..1000 - 500) / 10000, from -0.05 to +0.05 degrees in steps of 0.0001.
  const double dLon = (static_cast<double>((h >> 54) % 1001) - 500.0) / 10000.0;
  store.tokyoLatitude = p.latitude + dLat + 0.0032;
  store.tokyoLongitude = p.longitude + dLon - 0.0032;
  return store;
}

std::string PostalCodeForTown(const std::string& town) {
  // Built once, on the first call, from all 47 * 3 * 16 = 2256 towns; local static initialization
  // is thread-safe, and emplace keeps the first code should two names coincide.
  static const std::map<std::string, std::string> codes = [] {
    std::map<std::string, std::string> all;
    for (int p = 0; p < 47; ++p)
      for (int c = 0; c < kCityCount; ++c)
        for (int t = 0; t < kTownCount; ++t)
          all.emplace(Town(p, c, t), PostalCode(p, c, t));
    return all;
  }();
  const auto found = codes.find(town);
  return found == codes.end() ? std::string() : found->second;
}

} // namespace varunda::sim
