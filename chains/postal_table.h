#pragma once
// Japan Post's postal-code table (KEN_ALL) shipped with the program: the postal code of a
// store's town found offline, without a request.
//
// The file is CP932 text: one header line ("# varunda postal-code table 1; ..."), then one
// line per town, "prefecture+city TAB town TAB code,code,...", keys in PostalKeyForm, lines
// sorted by their bytes. It is mapped into memory and searched in place, so a lookup touches
// a few pages and the table costs no start-up time.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varunda {

class PostalTable {
public:
  // The table in `file`, or null when the file is missing, empty or not such a table.
  static std::unique_ptr<PostalTable> Open(const std::filesystem::path& file);
  ~PostalTable();
  PostalTable(const PostalTable&) = delete;
  PostalTable& operator=(const PostalTable&) = delete;

  // The header line: source and date of the data.
  std::string_view Header() const;
  // True when the table has a town of this prefecture+city key.
  bool HasCity(std::string_view city) const;
  // The codes of a town ("1000013,1006090", first is the answer), or empty.
  std::string_view Codes(std::string_view city, std::string_view town) const;
  // Every town in file order.
  void ForEachTown(const std::function<void(std::string_view city, std::string_view town,
                                            std::string_view codes)>& visit) const;

private:
  PostalTable(const char* data, std::size_t size, std::size_t bodyStart);
  // Offset of the first line not below `probe`, searched between line starts.
  std::size_t LowerBound(std::string_view probe) const;
  std::string_view LineAt(std::size_t offset) const;

  const char* data_;
  std::size_t size_;
  std::size_t bodyStart_;
};

// The table shipped with the program: share/varunda/postal_codes.txt beside the executable's
// folder (installed) or inside it (build tree). Opened once, on first use, and shared read-only
// by every thread; null when the file is not there.
const PostalTable* DefaultPostalTable();

// The first words of the table's header line; the rest names the data's source and date.
inline constexpr std::string_view kPostalTableMagic = "# varunda postal-code table 1";

// The file name of the table inside share/varunda.
inline constexpr std::string_view kPostalTableFileName = "postal_codes.txt";

// The postal code of a CP932 address from the table: "〒NNN-NNNN" (CP932), or empty when the
// address is too short or names no town of the table. The town is the longest prefecture +
// city + town key the query text starts with; a city-wide code is never an answer. In Kyoto
// city a town named after the street directions (四条通烏丸東入長刀鉾町) wins.
std::string PostalCodeFromTable(const PostalTable& table, std::string_view addressSjis);

} // namespace varunda
