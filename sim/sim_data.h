#pragma once
// Deterministic synthetic stores for the simulator: the same configuration always gives the
// same stores, so tests can predict every record line.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varunda::sim {

struct SimConfig {
  int storesPerPrefecture = 5;
  std::filesystem::path fixturesDir; // a file here overrides a response (see simulator.h)
  // Set by the server frame while the EndlessPages fault is on: the Lawson list then has
  // stores on every page and never ends its paging.
  bool endlessPages = false;
  // Keep every request in the log tests read. A long demo run turns it off so that the
  // simulator's memory stays flat.
  bool logRequests = true;
  // A later listing of the same stores, as a rerun meets it: the FamilyMart store locator no
  // longer lists these store numbers (0-based, in every prefecture), and gives these ones a
  // new telephone number (ListedPhone).
  std::vector<int> closedStores;
  std::vector<int> renumberedStores;
};

// The telephone number the services give store `n` under `config`: its own, or for a
// renumbered store the same digits behind 050 instead of its area code.
std::string ListedPhone(const SimConfig& config, int n, const std::string& phone);

// The full-width digits ０ to ９ and the full-width hyphen the synthetic addresses are partly
// written with, as real listings often are.
inline constexpr std::array<std::string_view, 10> kFullWidthDigits{"０", "１", "２", "３", "４",
                                                                   "５", "６", "７", "８", "９"};
inline constexpr std::string_view kFullWidthHyphen = "－";

// One synthetic store. Texts are UTF-8.
struct SimStore {
  std::string code;             // ASCII store code
  std::string name;             // e.g. セブンイレブン千代田丸の内店
  std::string postal;           // seven digits, e.g. 1000005
  std::string prefecture;       // e.g. 東京都
  std::string town;             // prefecture + city + town, e.g. 東京都千代田区丸の内
  std::string address;          // town + block, e.g. 東京都千代田区丸の内１丁目2-3
  std::string phone;            // e.g. 03-1234-5678
  std::array<bool, 16> flags{}; // products and services on/off
  std::string opens;            // e.g. 7:00
  std::string closes;           // e.g. 23:00
  double tokyoLatitude = 0;     // degrees
  double tokyoLongitude = 0;    // degrees
};

// Store n (0-based) of prefecture index 0-46, for a chain tag ("711", "lawson", "famima").
SimStore MakeStore(int prefectureIndex, int n, const std::string& chainTag);

// The postal code the simulated postal service gives for a town (UTF-8), or "" when unknown.
std::string PostalCodeForTown(const std::string& town);

} // namespace varunda::sim
