/*
 * Turns Japan Post's KEN_ALL rows into the postal table file that PostalTable::Open reads.
 * TownOfRow strips full-width notes and drops rows that name no town of their own.
 * BuildPostalTable keeps rows with seven-digit codes and clean keys, normalizes city and town with
 * PostalTableText, and groups each town's codes in nested std::maps, which keeps byte order. It
 * then writes the city index, an empty line, the town lines and a header whose seal covers
 * everything after it.
 */
#include "chains/postal/postal_table_build.h"
#include "common/codepage.h"

#include <algorithm>
#include <map>

#include "chains/postal/postal_parse.h"
#include "chains/postal/postal_table.h"
#include "common/sjis.h"

namespace varunda {

namespace {

// Byte length of the character at i: 2 for a lead byte that has a byte after it, otherwise 1.
std::size_t CharLength(std::string_view text, std::size_t i) {
  return IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// "…１階", "…１２階": a floor of a building, which has a code of its own.
bool EndsWithFloor(std::string_view text) {
  static const std::string floor = DecodeUtf8("階");
  if (!text.ends_with(floor) || text.size() < floor.size() + 2)
    return false;
  // 階 takes the last two bytes, so bytes size-4 and size-3 are the character before it, as in
  // "１２階" where that is "２".
  const auto lead = static_cast<unsigned char>(text[text.size() - 4]);
  const auto trail = static_cast<unsigned char>(text[text.size() - 3]);
  return lead == 0x82 && trail >= 0x4F && trail <= 0x58;
}

bool IsSevenDigits(std::string_view code) {
  return code.size() == 7 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// No control byte: the tab that ends a key must sort below every byte of a key.
bool IsOneField(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::string EightDigits(std::size_t value) {
  std::string text = std::to_string(value);
  // Left-pads with zeros, e.g. 1234 becomes "00001234", the fixed width that TownsOfLine parses.
  return std::string(text.size() < 8 ? 8 - text.size() : 0, '0') + text;
}

} // namespace

std::optional<std::string> TownOfRow(std::string_view town) {
  static const std::string notListed = DecodeUtf8("以下に掲載がない場合");
  static const std::string blockFollows = DecodeUtf8("の次に番地がくる場合");
  static const std::string wholeArea = DecodeUtf8("一円");
  static const std::string open = DecodeUtf8("（");
  static const std::string close = DecodeUtf8("）");
  if (town.empty() || town == notListed || town.ends_with(blockFollows))
    return std::nullopt;
  // "…一円" is all of the municipality; 一円 alone is a real town (多賀町一円).
  if (town.ends_with(wholeArea) && town != wholeArea)
    return std::nullopt;
  std::string out;
  std::string note;
  // Counts open full-width parentheses; only the outermost pair is dropped, and inner ones stay in
  // the note. For example, "丸の内（次のビルを除く）" gives "丸の内".
  int depth = 0;
  for (std::size_t i = 0; i < town.size();) {
    const std::string_view c = town.substr(i, CharLength(town, i));
    i += c.size();
    if (c == open) {
      if (depth++ > 0)
        note += c;
      continue;
    }
    if (c == close && depth > 0) {
      if (--depth > 0) {
        note += c;
        continue;
      }
      // A note ending in a floor, such as （１階）, marks a row for one floor, so the whole row is
      // skipped.
      if (EndsWithFloor(note))
        return std::nullopt;
      note.clear();
      continue;
    }
    (depth > 0 ? note : out) += c;
  }
  // A note left open runs to the end of the field and is dropped with it.
  if (out.empty() || EndsWithFloor(out))
    return std::nullopt;
  return out;
}

std::string BuildPostalTable(const std::vector<PostalRow>& rows, std::string_view source) {
  // City, then town, in byte order: the order of the file's lines.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> cities;
  std::size_t townCount = 0;
  for (const PostalRow& row : rows) {
    if (!IsSevenDigits(row.code))
      continue;
    const std::optional<std::string> town = TownOfRow(row.town);
    if (!town)
      continue;
    const std::string city = PostalTableText(row.prefecture + row.city);
    const std::string townKey = PostalTableText(*town);
    if (city.empty() || townKey.empty() || !IsOneField(city) || !IsOneField(townKey))
      continue;
    // A town named by several rows is counted once; its codes keep row order without repeats.
    auto [entry, added] = cities[city].try_emplace(townKey);
    townCount += added ? 1 : 0;
    std::vector<std::string>& codes = entry->second;
    if (std::find(codes.begin(), codes.end(), row.code) == codes.end())
      codes.push_back(row.code);
  }
  std::string index;
  std::string towns;
  for (const auto& [city, cityTowns] : cities) {
    const std::size_t begin = towns.size();
    for (const auto& [town, codes] : cityTowns) {
      towns += town;
      for (std::size_t i = 0; i < codes.size(); ++i)
        towns += (i == 0 ? "\t" : ",") + codes[i];
      towns += '\n';
    }
    // Offsets count from the start of the town lines, and Open adds townsBegin_ back; the first
    // city's towns begin at 00000000.
    index += city + '\t' + EightDigits(begin) + '\t' + EightDigits(towns.size()) + '\n';
  }
  // The empty line is what Open finds with "\n\n" to end the index. The seal is taken over exactly
  // these bytes, as Open checks them.
  const std::string body = index + "\n" + towns;
  return std::string(kPostalTableMagic) + "; " + std::string(source) + "; " + std::to_string(townCount) +
         " towns in " + std::to_string(cities.size()) + " cities; " + PostalTableSeal(body) + "\n" + body;
}

} // namespace varunda
