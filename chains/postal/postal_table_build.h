#pragma once
// Making the postal-code table file from Japan Post's rows (KEN_ALL: code, prefecture, city,
// town), for scripts/update-postal-table.sh.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varunda {

// One KEN_ALL row in CP932, as Japan Post writes it (the town may carry notes).
struct PostalRow {
  std::string code; // seven digits
  std::string prefecture;
  std::string city;
  std::string town;
};

// The town a row names, without its notes, or nothing when the row names no town of its
// own: "以下に掲載がない場合" and "…の次に番地がくる場合" (the city's own code), "…一円"
// (the whole municipality), and a floor of a building (no address is written with it).
// Notes in full-width parentheses go: （次のビルを除く）, （１～１９丁目）, （地階・階層不明）.
std::optional<std::string> TownOfRow(std::string_view townSjis);

// The table file: the header line with `source`, then one line per town in key order; a
// town's codes keep the order of the rows. Rows without a town of their own are left out.
std::string BuildPostalTable(const std::vector<PostalRow>& rows, std::string_view source);

} // namespace varunda
