#pragma once
// Japan Post's postal-code table (KEN_ALL) shipped with the program: the postal code of a
// store's town found offline, without a request.
//
// The file is CP932 text, keys in PostalTableText form:
//   "# varunda postal-code table 3; <source and date>; <counts>; <L> lines, fnv1a64 <H>"
//     L: the number of lines after the header; H: FNV-1a 64 of every byte after it, in 16
//     lowercase hex digits. Both are written by the build and checked on opening.
//   one line per city, sorted: "prefecture+city TAB begin TAB end", eight-digit byte offsets
//     of its towns, counted from the start of the town lines
//   an empty line
//   the towns of each city in the order of the cities, sorted: "town TAB code,code,..."
// The city is written once, not on every town line, which halves the file. It is read into
// memory whole (a file changed under a running program cannot pull pages from under it) and
// searched in place.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varunda {

class PostalTable {
public:
  // The byte range of one city's town lines; empty when the table has no such city.
  struct Towns {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin >= end; }
  };

  // The table in `file`, or null when the file is missing, empty, not such a table, or does
  // not hold the lines and checksum its header promises; `problem` then says which (UTF-8).
  static std::unique_ptr<PostalTable> Open(const std::filesystem::path& file, std::string* problem = nullptr);
  ~PostalTable();
  PostalTable(const PostalTable&) = delete;
  PostalTable& operator=(const PostalTable&) = delete;

  // The header line: source and date of the data.
  std::string_view Header() const;
  // The towns of a prefecture+city key.
  Towns TownsOf(std::string_view city) const;
  bool HasCity(std::string_view city) const { return !TownsOf(city).empty(); }
  // The codes of a town ("1000013,1006090", first is the answer), or empty.
  std::string_view Codes(const Towns& towns, std::string_view town) const;
  std::string_view Codes(std::string_view city, std::string_view town) const {
    return Codes(TownsOf(city), town);
  }
  // Every town, city by city.
  void ForEachTown(const std::function<void(std::string_view city, std::string_view town,
                                            std::string_view codes)>& visit) const;

private:
  PostalTable(std::string text, std::size_t citiesBegin, std::size_t townsBegin);
  // Offset of the first line in [begin, end) not below `probe`, searched between line starts.
  std::size_t LowerBound(std::size_t begin, std::size_t end, std::string_view probe) const;
  std::string_view LineAt(std::size_t offset) const;
  // The town range a city line names, checked against the file.
  Towns TownsOfLine(std::string_view cityLine, std::size_t cityLength) const;

  std::string text_;
  const char* data_;
  std::size_t size_;
  std::size_t citiesBegin_;
  std::size_t townsBegin_; // just past the empty line
};

// The table shipped with the program: share/varunda/postal_codes.txt beside the executable's
// folder (installed) or inside it (build tree). Opened once, on first use, and shared read-only
// by every thread; null when the file is not there or fails its check.
const PostalTable* DefaultPostalTable();
// Why DefaultPostalTable() is null: the file and what is wrong with it (UTF-8).
const std::string& DefaultPostalTableProblem();

// The header's closing part that the build writes and Open checks: "<L> lines, fnv1a64 <H>"
// for the bytes `body` that follow the header line.
std::string PostalTableSeal(std::string_view body);

// The first words of the table's header line; the rest names the data's source and date.
inline constexpr std::string_view kPostalTableMagic = "# varunda postal-code table 3";

// The file name of the table inside share/varunda.
inline constexpr std::string_view kPostalTableFileName = "postal_codes.txt";

// The postal code of a CP932 address from the table: "〒NNN-NNNN" (CP932), or empty when the
// address is too short or names no town of the table. The town is the longest prefecture +
// city + town key the query text starts with; a city-wide code is never an answer. In Kyoto
// city a town named after the street directions (四条通烏丸東入長刀鉾町) wins.
std::string PostalCodeFromTable(const PostalTable& table, std::string_view addressSjis);

} // namespace varunda
