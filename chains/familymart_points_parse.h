#pragma once
// FamilyMart's points service: the geohash cells it is asked by, and the reading of one
// cell's JSON answer into store records. Pure functions; the adapter does the requests,
// the pauses, the postal lookups and the writing.
#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/store_record.h"

namespace varunda {

inline constexpr const char* kFamilyMartPointsPath = "/api/points/";
inline constexpr const char* kFamilyMartPointsPagePath = "/points/";
inline constexpr std::size_t kFamilyMartPointsCellCount = 51;

// The geohash prefixes that cover Japan without overlap, in the order they are asked.
const std::array<std::string, kFamilyMartPointsCellCount>& FamilyMartPointsCells();

std::string FamilyMartPointsUrl(const std::string& host, const std::string& cell);
std::string FamilyMartPointsPageUrl(const std::string& host, const std::string& key);

// One store of an answer, already judged public and open.
struct FamilyMartPoint {
  std::string key;          // the store code as the service gives it (ASCII)
  int prefectureIndex = -1; // from the address's opening prefecture name; -1 when none
  std::string address;      // CP932, as given, for the postal-code lookup
  StoreRecord record;       // CP932; postal code empty when the answer gave none
};

struct FamilyMartPointsAnswer {
  bool recognised = false;             // the answer is a JSON object with an "items" list
  std::vector<FamilyMartPoint> stores; // public, open stores with a key, in answer order
};

// The opening date of "YYYYMMDD", "YYYY-MM-DD" or "YYYY/MM/DD" as YYYYMMDD; nullopt otherwise.
std::optional<int> FamilyMartOpeningDate(std::string_view text);

// Reads one cell's answer (UTF-8 JSON). `japanToday` is today's date in Japan: a store whose
// opening date lies after it is not kept; a store without a readable date counts as open.
FamilyMartPointsAnswer ParseFamilyMartPoints(std::string_view json, std::string_view pageHost,
                                             const std::tm& japanToday);

// The stores of every cell, each store once by key (its first answer wins), grouped by
// prefecture in answer order.
class FamilyMartPointsStores {
public:
  void Add(std::vector<FamilyMartPoint> stores);
  const std::vector<FamilyMartPoint>& Of(int prefectureIndex) const;

private:
  std::unordered_set<std::string> seen_;
  std::array<std::vector<FamilyMartPoint>, 47> byPrefecture_;
};

} // namespace varunda
