#pragma once
// FamilyMart's points service: the geohash cells it is asked by, and the reading of one
// cell's JSON answer into store records. Pure functions; the adapter does the requests,
// the pauses, the postal lookups and the writing.
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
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

// The same reading, each kept store handed to `keep` as soon as it is read. False when the
// answer is not recognised; the stores handed over are then to be let go.
bool ReadFamilyMartPoints(std::string_view json, std::string_view pageHost, const std::tm& japanToday,
                          const std::function<void(FamilyMartPoint&&)>& keep);

// The stores of every cell, each store once by key (its first answer wins), grouped by
// prefecture in answer order. A whole country of stores is kept until its prefectures are
// written, so each is held packed: its record's fields end to end in one allocation.
class FamilyMartPointsStores {
public:
  // Adds the stores of one answer and keeps them (Commit).
  void Add(std::vector<FamilyMartPoint> stores);
  // Adds one store of an answer being read; it is kept at Commit, or taken back at Rollback
  // when the answer turns out not to be whole.
  void Add(FamilyMartPoint store);
  void Commit();
  void Rollback();
  std::size_t Count(int prefectureIndex) const;
  // The prefecture's `n`th store (n < Count), unpacked.
  FamilyMartPoint Store(int prefectureIndex, std::size_t n) const;
  // Lets go of the prefecture's stores once its lines are written.
  void Release(int prefectureIndex);

private:
  // The record's eleven fields, then the address as given for the postal lookup (kept only
  // when the record has no postal code: it is asked for nothing else). A page URL that is the
  // common prefix and the store's code is not kept but made again.
  static constexpr std::size_t kFieldCount = 12;
  struct Packed {
    std::string bytes;
    std::array<std::uint32_t, kFieldCount> ends{};
    bool pageUrlOfCode = false;
  };
  std::string pagePrefix_;
  std::unordered_set<std::string> seen_;
  std::array<std::vector<Packed>, 47> byPrefecture_;
  std::array<std::size_t, 47> committed_{}; // stores kept of each prefecture
  std::vector<std::string> pendingKeys_;     // keys added since the last Commit
};

} // namespace varunda
