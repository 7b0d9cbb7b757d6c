#include "chains/postal/postal_table.h"
#include "common/codepage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <array>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "chains/postal/postal_parse.h"
#include "common/file_descriptor.h"
#include "common/fnv.h"
#include "common/sjis.h"

namespace varunda {

namespace {

// Offsets just past each character of a CP932 text, shortest first.
std::vector<std::size_t> CharacterEnds(std::string_view text) {
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    i += IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
    ends.push_back(i);
  }
  return ends;
}

bool IsDigitAt(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && static_cast<unsigned char>(text[i]) == 0x82 &&
         static_cast<unsigned char>(text[i + 1]) >= 0x4F && static_cast<unsigned char>(text[i + 1]) <= 0x58;
}

// The codes of the longest town of `city` that `rest` starts with, and its length. A town
// whose name ends in a number never matches the start of a longer number (浦臼第１ is not
// the town of 浦臼第１２).
std::pair<std::string_view, std::size_t> LongestTown(const PostalTable& table,
                                                     const PostalTable::Towns& towns, std::string_view rest) {
  const std::vector<std::size_t> ends = CharacterEnds(rest);
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    if (*end >= 2 && IsDigitAt(rest, *end - 2) && IsDigitAt(rest, *end))
      continue;
    const std::string_view codes = table.Codes(towns, rest.substr(0, *end));
    if (!codes.empty())
      return {codes, *end};
  }
  return {{}, 0};
}

// Every municipality of KEN_ALL ends in 市, 区, 町 or 村 (札幌市中央区, 余市郡余市町): only such
// a prefix of an address can be a city, which spares a search per character and keeps the
// pages a lookup touches few.
bool MayBeCity(std::string_view prefix) {
  static const std::array<std::string, 4> endings = {DecodeUtf8("市"), DecodeUtf8("区"), DecodeUtf8("町"), DecodeUtf8("村")};
  return std::any_of(endings.begin(), endings.end(),
                     [&](const std::string& ending) { return prefix.ends_with(ending); });
}

bool IsKyotoCity(std::string_view city) {
  static const std::string kyoto = DecodeUtf8("京都府京都市");
  return city.starts_with(kyoto);
}

// Kyoto city addresses give the way to a town from the nearest crossing before the town
// itself: 四条通烏丸東入長刀鉾町 is 長刀鉾町, entered (入) east of 烏丸 on 四条通; 上る and
// 下る go north and south. The town follows the last of these words that a town of the ward
// follows (an earlier one when the last is inside a town name, as in 二条下ル一之船入町).
std::string_view TownAfterDirections(const PostalTable& table, const PostalTable::Towns& ward,
                                     std::string_view rest) {
  static const std::array<std::string, 7> directions = {
      PostalKeyForm(DecodeUtf8("入")),    PostalKeyForm(DecodeUtf8("上る")), PostalKeyForm(DecodeUtf8("下る")),
      PostalKeyForm(DecodeUtf8("上ル")),  PostalKeyForm(DecodeUtf8("下ル")), PostalKeyForm(DecodeUtf8("上がる")),
      PostalKeyForm(DecodeUtf8("下がる"))};
  // Only the words before the block number lead to the town.
  const std::size_t digit = std::min(FirstFullWidthDigit(rest), rest.size());
  std::vector<std::size_t> townStarts;
  for (std::size_t i = 0; i < digit;) {
    for (const std::string& word : directions)
      if (rest.substr(i).starts_with(word))
        townStarts.push_back(i + word.size());
    i += IsLeadByte(static_cast<unsigned char>(rest[i])) && i + 1 < rest.size() ? 2 : 1;
  }
  for (auto start = townStarts.rbegin(); start != townStarts.rend(); ++start) {
    if (*start >= rest.size())
      continue;
    const auto [codes, length] = LongestTown(table, ward, rest.substr(*start));
    if (!codes.empty())
      return codes;
  }
  return {};
}

std::string Answer(std::string_view codes) {
  const std::string_view first = codes.substr(0, codes.find(','));
  if (first.size() != 7)
    return {};
  static const std::string postalMark = DecodeUtf8("〒");
  return postalMark + std::string(first.substr(0, 3)) + "-" + std::string(first.substr(3));
}

} // namespace

std::string PostalTableSeal(std::string_view body) {
  const std::size_t lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n'));
  return std::to_string(lines) + " lines, fnv1a64 " + Fnv1a64Hex(Fnv1a64(body));
}

std::unique_ptr<PostalTable> PostalTable::Open(const std::filesystem::path& file, std::string* problem) {
  const auto fail = [&](const char* why) -> std::unique_ptr<PostalTable> {
    if (problem != nullptr)
      *problem = "郵便番号表 " + file.string() + " " + why;
    return nullptr;
  };
  const FileDescriptor descriptor{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (descriptor.fd < 0)
    return fail("が見つかりません");
  struct stat status {};
  if (::fstat(descriptor.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0)
    return fail("が空か、ファイルではありません");
  // Read whole, not mapped: a table cut or rewritten in place while the program runs must
  // not pull pages from under a lookup. The size read is what the file holds when read, not
  // what it said before.
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(descriptor.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return fail("を読めません");
    if (got == 0)
      break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  const std::size_t headerEnd = text.find('\n');
  // The city lines end at the first empty line (right after the header when there are none).
  const std::size_t citiesEnd = headerEnd == std::string::npos ? headerEnd : text.find("\n\n", headerEnd);
  if (!text.starts_with(kPostalTableMagic) || citiesEnd == std::string::npos)
    return fail("は郵便番号表の形式ではありません");
  const std::string_view header = std::string_view(text).substr(0, headerEnd);
  if (!header.ends_with("; " + PostalTableSeal(std::string_view(text).substr(headerEnd + 1))))
    return fail("が壊れています（行数か検査値が合いません）");
  return std::unique_ptr<PostalTable>(new PostalTable(std::move(text), headerEnd + 1, citiesEnd + 2));
}

PostalTable::PostalTable(std::string text, std::size_t citiesBegin, std::size_t townsBegin)
    : text_(std::move(text)), data_(text_.data()), size_(text_.size()), citiesBegin_(citiesBegin),
      townsBegin_(townsBegin) {}

PostalTable::~PostalTable() = default;

std::string_view PostalTable::Header() const { return LineAt(0); }

std::string_view PostalTable::LineAt(std::size_t offset) const {
  if (offset >= size_)
    return {};
  const void* newline = std::memchr(data_ + offset, '\n', size_ - offset);
  const std::size_t end =
      newline == nullptr ? size_ : static_cast<std::size_t>(static_cast<const char*>(newline) - data_);
  return {data_ + offset, end - offset};
}

std::size_t PostalTable::LowerBound(std::size_t begin, std::size_t end, std::string_view probe) const {
  // Invariant: lo and hi are line starts (or the end); every line before lo is below the
  // probe, every line from hi on is not.
  std::size_t lo = begin;
  std::size_t hi = end;
  while (lo < hi) {
    std::size_t start = lo + (hi - lo) / 2;
    while (start > lo && data_[start - 1] != '\n')
      --start;
    const std::string_view line = LineAt(start);
    if (line < probe)
      lo = std::min(hi, start + line.size() + 1);
    else
      hi = start;
  }
  return lo;
}

PostalTable::Towns PostalTable::TownsOfLine(std::string_view line, std::size_t cityLength) const {
  // "city TAB begin TAB end", offsets of eight digits.
  if (line.size() != cityLength + 18 || line[cityLength + 9] != '\t')
    return {};
  const auto number = [&](std::size_t at) -> std::optional<std::size_t> {
    std::size_t value = 0;
    for (char c : line.substr(at, 8)) {
      if (c < '0' || c > '9')
        return std::nullopt;
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
  };
  const auto begin = number(cityLength + 1);
  const auto end = number(cityLength + 10);
  if (!begin || !end || *begin > *end || *end > size_ - townsBegin_)
    return {};
  return {townsBegin_ + *begin, townsBegin_ + *end};
}

PostalTable::Towns PostalTable::TownsOf(std::string_view city) const {
  const std::size_t citiesEnd = townsBegin_ - 1;
  std::string probe;
  probe.reserve(city.size() + 1);
  probe.append(city).append(1, '\t');
  const std::size_t at = LowerBound(citiesBegin_, citiesEnd, probe);
  if (at >= citiesEnd)
    return {};
  const std::string_view line = LineAt(at);
  if (!line.starts_with(probe))
    return {};
  return TownsOfLine(line, city.size());
}

std::string_view PostalTable::Codes(const Towns& towns, std::string_view town) const {
  if (towns.empty() || town.empty())
    return {};
  std::string probe;
  probe.reserve(town.size() + 1);
  probe.append(town).append(1, '\t');
  const std::size_t at = LowerBound(towns.begin, towns.end, probe);
  if (at >= towns.end)
    return {};
  const std::string_view line = LineAt(at);
  if (!line.starts_with(probe))
    return {};
  return line.substr(probe.size());
}

void PostalTable::ForEachTown(
    const std::function<void(std::string_view, std::string_view, std::string_view)>& visit) const {
  const std::size_t citiesEnd = townsBegin_ - 1;
  for (std::size_t at = citiesBegin_; at < citiesEnd;) {
    const std::string_view cityLine = LineAt(at);
    at += cityLine.size() + 1;
    const std::string_view city = cityLine.substr(0, cityLine.find('\t'));
    const Towns towns = TownsOfLine(cityLine, city.size());
    for (std::size_t townAt = towns.begin; townAt < towns.end;) {
      const std::string_view line = LineAt(townAt);
      townAt += line.size() + 1;
      const std::size_t tab = line.find('\t');
      if (tab != std::string_view::npos)
        visit(city, line.substr(0, tab), line.substr(tab + 1));
    }
  }
}

namespace {

struct DefaultTable {
  std::unique_ptr<PostalTable> table;
  std::string problem;
};

const DefaultTable& LoadDefaultTable() {
  static const DefaultTable loaded = [] {
    DefaultTable result;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
      result.problem = "郵便番号表の場所が分かりません";
      return result;
    }
    // Installed: <prefix>/bin/program and <prefix>/share/varunda; in the build tree the
    // table is copied to <build>/share/varunda, beside the programs or one folder up. The
    // first one there is the one used: a broken table is not passed over for another.
    const std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "varunda" / kPostalTableFileName;
    const std::filesystem::path inside = exe.parent_path() / "share" / "varunda" / kPostalTableFileName;
    std::error_code ec;
    const std::filesystem::path& file = std::filesystem::exists(installed, ec) ? installed : inside;
    result.table = PostalTable::Open(file, &result.problem);
    return result;
  }();
  return loaded;
}

} // namespace

const PostalTable* DefaultPostalTable() { return LoadDefaultTable().table.get(); }

const std::string& DefaultPostalTableProblem() { return LoadDefaultTable().problem; }

std::string PostalCodeFromTable(const PostalTable& table, std::string_view addressSjis) {
  const std::string query = PostalTableQueryText(addressSjis);
  if (query.empty())
    return {};
  std::string_view best;
  std::size_t bestLength = 0;
  // No city's name holds a digit.
  const std::vector<std::size_t> ends =
      CharacterEnds(std::string_view(query).substr(0, FirstFullWidthDigit(query)));
  for (auto end = ends.rbegin(); end != ends.rend(); ++end) {
    const std::string_view city = std::string_view(query).substr(0, *end);
    if (!MayBeCity(city))
      continue;
    const PostalTable::Towns towns = table.TownsOf(city);
    if (towns.empty())
      continue;
    const std::string_view rest = std::string_view(query).substr(*end);
    if (IsKyotoCity(city)) {
      const std::string_view codes = TownAfterDirections(table, towns, rest);
      if (!codes.empty())
        return Answer(codes);
    }
    const auto [codes, length] = LongestTown(table, towns, rest);
    if (!codes.empty() && *end + length > bestLength) {
      best = codes;
      bestLength = *end + length;
    }
  }
  return best.empty() ? std::string() : Answer(best);
}

} // namespace varunda
