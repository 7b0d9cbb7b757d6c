/*
 * Writes, parses and reads the "<output>.resume" record, compares it with the choices of a new run
 * and decides whether to continue, refuse or start afresh. The text is a version line followed by
 * key=value lines, and the writer and parser walk the same key tables, so the two stay in step.
 * ParseResumeState rejects any missing, duplicate, unknown or malformed entry. ResumeLog rewrites
 * the record after each finished prefecture; after any failed write it removes the record and
 * ignores every later call.
 */
#include "run/resume_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <utility>

#include "common/fnv.h"
#include "common/prefectures.h"
#include "run/fresh_file.h"

namespace varunda {
namespace {

// Must be the record's exact first line; a record with any other first line is refused as another
// version.
constexpr std::string_view kVersionLine = "varunda-resume 1";
// A record lists each missed page: a whole country's run that missed most of its pages stays
// far below this.
constexpr std::size_t kLargestRecord = 64u << 20;

// Each status is written as "missing-<key>" only when its count is above zero, so on reading, an
// absent key leaves that count unset.
constexpr std::array<std::pair<RequestStatus, std::string_view>, 6> kStatusKeys{{
    {RequestStatus::Answered, "answered"},
    {RequestStatus::ErrorStatus, "error-status"},
    {RequestStatus::BrokenOff, "broken-off"},
    {RequestStatus::Unreachable, "unreachable"},
    {RequestStatus::BadLink, "bad-link"},
    {RequestStatus::NotSetUp, "not-set-up"},
}};

// The tally's plain counts by their keys, in the order the record lists them.
using Count = int RunTally::*;
// Member pointers let ResumeStateText and ParseResumeState share one list. Every key listed here
// is required on reading, so adding an entry makes older records fail with "<key> がないか数ではありません".
constexpr std::array<std::pair<std::string_view, Count>, 11> kCounts{{
    {"stores", &RunTally::storesWritten},
    {"requests", &RunTally::requests},
    {"answered", &RunTally::answered},
    {"read", &RunTally::read},
    {"excluded", &RunTally::excluded},
    {"unrecognised", &RunTally::unrecognised},
    {"stopped", &RunTally::stopped},
    {"unsettled", &RunTally::unsettled},
    {"postal-missed", &RunTally::postalMissed},
    {"postal-unusable", &RunTally::postalUnusable},
    {"stores-short", &RunTally::storesShort},
}};

// Any value other than Current is written as "described".
std::string_view ServiceKey(ChainService service) {
  return service == ChainService::Current ? "current" : "described";
}

// Tabs, line ends and backslashes of a field, escaped so that a field stays on its line.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      // The backslash itself is doubled, so the mapping can be reversed: a field holding a
      // backslash followed by 't' becomes "\\\\t", which Unescaped reads back as a backslash and
      // 't', not as a tab.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// Accepts only plain digits that fill the whole text and fit Number. Empty text, a leading sign,
// trailing characters ("12a") and out-of-range values give nothing, so negative counts are never
// read back.
template <typename Number>
std::optional<Number> ParsedNumber(std::string_view text, int base = 10) {
  Number value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || text.front() == '-' || text.front() == '+' || ec != std::errc() ||
      end != text.data() + text.size())
    return std::nullopt;
  return value;
}

// Always returns at least one part: "" gives {""}, "a,,b" gives {"a","","b"}, and a trailing
// separator gives an empty last part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Turns 0-based indexes into 1-based codes: {0,12} gives "1,13", and an empty list gives "".
std::string Codes(const std::vector<int>& indexes) {
  std::string text;
  for (const int index : indexes) {
    if (!text.empty()) text += ',';
    text += std::to_string(index + 1);
  }
  return text;
}

// A prefecture code 1-47 as its index.
std::optional<int> IndexOfCode(std::string_view code) {
  const auto number = ParsedNumber<int>(code);
  if (!number || *number < 1 || *number > kPrefectureCount) return std::nullopt;
  return *number - 1;
}

}  // namespace

// Appends to the whole file name rather than replacing its extension: "a.csv" becomes
// "a.csv.resume".
std::filesystem::path ResumeStatePath(const std::filesystem::path& output) {
  std::filesystem::path file = output;
  file += ".resume";
  return file;
}

std::filesystem::path ResumePreviousPath(const std::filesystem::path& output) {
  std::filesystem::path file = output;
  file += ".resume-previous";
  return file;
}

// 7-Eleven is always Described; the other chains follow the settings.
ChainService ServiceOf(Chain chain, const Services& services) {
  switch (chain) {
    case Chain::SevenEleven: return ChainService::Described;
    case Chain::Lawson: return services.lawsonApi;
    case Chain::FamilyMart: return services.familyMartApi;
  }
  return ChainService::Described;
}

// Only the version line must come first for ParseResumeState. Each done entry is its code followed
// by "+" or "-": index 12, complete, is written "13+".
std::string ResumeStateText(const ResumeState& state) {
  std::string text(kVersionLine);
  text += "\n";
  const auto line = [&text](std::string_view key, std::string_view value) {
    text.append(key).append("=").append(value).append("\n");
  };
  line("chain", ChainName(state.chain));
  line("service", ServiceKey(state.service));
  line("format", FormatName(state.format));
  line("prefectures", Codes(state.indexes));
  std::string done;
  for (const DonePrefecture& prefecture : state.done) {
    if (!done.empty()) done += ',';
    done += std::to_string(prefecture.index + 1) + (prefecture.complete ? "+" : "-");
  }
  line("done", done);
  line("length", std::to_string(state.length));
  // The parser accepts only exactly 16 hexadecimal digits here.
  line("fnv1a64", Fnv1a64Hex(state.fingerprint));
  line("lines", state.lines == LinesPlace::Output ? "output" : "part");
  for (const auto& [key, count] : kCounts) line(key, std::to_string(state.tally.*count));
  for (const auto& [status, key] : kStatusKeys) {
    if (const int count = state.tally.missingCount(status); count > 0)
      line("missing-" + std::string(key), std::to_string(count));
  }
  line("postal-table-problem", Escaped(state.tally.postalTableProblem));
  for (const MissedPage& page : state.tally.missed) {
    // Five tab-separated fields. Every field except the numeric HTTP status is escaped, so tabs
    // inside a field cannot shift the columns.
    line("missed", Escaped(page.what) + "\t" + Escaped(page.url) + "\t" + Escaped(page.reason) + "\t" +
                       std::to_string(page.httpStatus) + "\t" + Escaped(page.detail));
  }
  return text;
}

std::optional<ResumeState> ParseResumeState(std::string_view text, std::string& problem) {
  const auto fail = [&problem](std::string why) -> std::optional<ResumeState> {
    problem = std::move(why);
    return std::nullopt;
  };
  // Requiring a final newline catches a record whose write stopped partway; empty text fails here
  // too.
  if (text.empty() || text.back() != '\n') return fail("途中で切れています");
  // The final newline is cut before splitting so that no empty last line appears. lines.front()
  // always exists because Split returns at least one part.
  std::vector<std::string_view> lines = Split(text.substr(0, text.size() - 1), '\n');
  if (lines.front() != kVersionLine) return fail("この版の記録ではありません");

  ResumeState state;
  std::map<std::string, std::string_view, std::less<>> values;
  // A blank line has no '=' and fails the parse.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("読めない行があります: " + std::string(line.substr(0, 80)));
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    // "missed" is the only key that may repeat; each line is appended in file order.
    if (key == "missed") {
      const std::vector<std::string_view> fields = Split(value, '\t');
      // With any field count other than five, httpStatus and the other fields stay empty and the
      // line is refused. fields[0] always exists.
      const auto httpStatus = fields.size() == 5 ? ParsedNumber<long>(fields[3]) : std::nullopt;
      auto what = Unescaped(fields[0]);
      std::optional<std::string> url, reason, detail;
      if (fields.size() == 5) {
        url = Unescaped(fields[1]);
        reason = Unescaped(fields[2]);
        detail = Unescaped(fields[4]);
      }
      if (!httpStatus || !what || !url || !reason || !detail) return fail("読めない missed の行があります");
      state.tally.missed.push_back({std::move(*what), std::move(*url), std::move(*reason), *httpStatus,
                                    std::move(*detail)});
      continue;
    }
    // Any other key that appears twice fails the parse.
    if (!values.emplace(std::string(key), value).second) return fail(std::string(key) + " が二度あります");
  }
  // Each key that is taken is erased, so whatever is left at the end is an unknown key.
  const auto take = [&values](std::string_view key) -> std::optional<std::string_view> {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    const std::string_view value = it->second;
    values.erase(it);
    return value;
  };

  const auto chain = take("chain");
  if (!chain) return fail("chain がありません");
  const std::optional<Chain> named = ChainNamed(*chain);
  if (!named) return fail("不明な chain です");
  state.chain = *named;

  const auto service = take("service");
  // An absent key compares unequal to both names and falls through to the failure.
  if (service == ServiceKey(ChainService::Described)) state.service = ChainService::Described;
  else if (service == ServiceKey(ChainService::Current)) state.service = ChainService::Current;
  else return fail("service がないか不明です");

  const auto format = take("format");
  const std::optional<OutputFormat> namedFormat = format ? FormatNamed(*format) : std::nullopt;
  if (!namedFormat) return fail("format がないか不明です");
  state.format = *namedFormat;

  const auto prefectures = take("prefectures");
  if (!prefectures || prefectures->empty()) return fail("prefectures がありません");
  // Codes must rise strictly: "1,13" passes, while "13,1" or "1,1" fails.
  for (const std::string_view code : Split(*prefectures, ',')) {
    const auto index = IndexOfCode(code);
    if (!index || (!state.indexes.empty() && *index <= state.indexes.back()))
      return fail("prefectures が都道府県の順に並んでいません");
    state.indexes.push_back(*index);
  }

  // The key is required, but an empty value means no prefecture is done yet.
  const auto done = take("done");
  if (!done) return fail("done がありません");
  if (!done->empty()) {
    for (const std::string_view entry : Split(*done, ',')) {
      // The last character is the mark and the rest is the code. "13+" gives index 12, complete;
      // "+" leaves an empty code and fails.
      const auto index = entry.empty() ? std::nullopt : IndexOfCode(entry.substr(0, entry.size() - 1));
      const char mark = entry.empty() ? '\0' : entry.back();
      const std::size_t at = state.done.size();
      // done must be the start of indexes in the same order. With indexes {0,12}, "1+,13-" passes,
      // but "13+" fails because indexes[0] is 0.
      if (!index || (mark != '+' && mark != '-') || at >= state.indexes.size() || state.indexes[at] != *index)
        return fail("done が prefectures の初めの部分ではありません");
      state.done.push_back({*index, mark == '+'});
    }
  }

  const auto length = take("length");
  const auto lengthValue = length ? ParsedNumber<std::uint64_t>(*length) : std::nullopt;
  if (!lengthValue) return fail("length がないか数ではありません");
  state.length = *lengthValue;
  const auto fingerprint = take("fnv1a64");
  // from_chars in base 16 takes upper or lower case digits but no "0x" prefix.
  const auto fingerprintValue =
      fingerprint && fingerprint->size() == 16 ? ParsedNumber<std::uint64_t>(*fingerprint, 16) : std::nullopt;
  if (!fingerprintValue) return fail("fnv1a64 がないか 16 桁の 16 進数ではありません");
  state.fingerprint = *fingerprintValue;

  const auto place = take("lines");
  // An absent key matches neither name and fails.
  if (place == "part") state.lines = LinesPlace::Part;
  else if (place == "output") state.lines = LinesPlace::Output;
  else return fail("lines がないか不明です");

  // Each count is required and must be a non-negative int.
  for (const auto& [key, count] : kCounts) {
    const auto value = take(key);
    const auto number = value ? ParsedNumber<int>(*value) : std::nullopt;
    if (!number) return fail(std::string(key) + " がないか数ではありません");
    state.tally.*count = *number;
  }
  // Optional keys: a missing one leaves that status absent from the tally's missing map.
  for (const auto& [status, key] : kStatusKeys) {
    const auto value = take("missing-" + std::string(key));
    if (!value) continue;
    const auto number = ParsedNumber<int>(*value);
    if (!number) return fail("missing-" + std::string(key) + " が数ではありません");
    state.tally.missing[status] = *number;
  }
  // Required even when empty: "postal-table-problem=" reads back as an empty text.
  const auto postalProblem = take("postal-table-problem");
  auto postalProblemText = postalProblem ? Unescaped(*postalProblem) : std::nullopt;
  if (!postalProblemText) return fail("postal-table-problem がないか読めません");
  state.tally.postalTableProblem = std::move(*postalProblemText);

  // The key named is the first leftover one in the map's sorted order.
  if (!values.empty()) return fail("不明な項目があります: " + values.begin()->first);
  return state;
}

// No file (ENOENT) gives Missing; any other open error, including a final symbolic link refused by
// O_NOFOLLOW, gives Unreadable. O_NONBLOCK keeps opening a FIFO from blocking, and fstat then
// rejects it as not a regular file.
ResumeStateRead ReadResumeState(const std::filesystem::path& file) {
  ResumeStateRead read;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return read;
    read.status = ResumeStateRead::Status::Unreadable;
    read.problem = "開けません";
    return read;
  }
  // The status stays Unreadable unless the parse below succeeds.
  read.status = ResumeStateRead::Status::Unreadable;
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    read.problem = "ファイルではありません";
  } else if (static_cast<std::uint64_t>(info.st_size) > kLargestRecord) {
    read.problem = "大きすぎます";
  } else {
    // The size read is the one checked: a file that grows meanwhile is read no further.
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t at = 0;
    // EINTR is retried. End of file (a file that shrank) or an error stops the loop, and the short
    // read then fails.
    while (at < text.size()) {
      const ssize_t got = ::read(fd, text.data() + at, text.size() - at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      at += static_cast<std::size_t>(got);
    }
    if (at != text.size()) read.problem = "読めません";
  }
  ::close(fd);
  if (!read.problem.empty()) return read;
  // A parse failure leaves its reason in read.problem and the status at Unreadable.
  read.state = ParseResumeState(text, read.problem);
  if (read.state) read.status = ResumeStateRead::Status::Read;
  return read;
}

// Checks run in the order of ResumeDifference and the first mismatch wins. `service` is the one
// the current settings choose, and prefectures are compared against the walked list of the chosen
// indexes.
ResumeDifference DifferenceOf(const ResumeState& state, const RunChoices& choices, ChainService service) {
  if (state.chain != choices.chain) return ResumeDifference::Chain;
  if (state.service != service) return ResumeDifference::Service;
  if (state.format != choices.format) return ResumeDifference::Format;
  if (state.indexes != WalkedIndexes(choices.indexes)) return ResumeDifference::Prefectures;
  return ResumeDifference::None;
}

// The Service case shows the record's keys ("current"/"described"), and the Prefectures case shows
// 1-based codes.
std::string DifferenceText(ResumeDifference difference, const ResumeState& state, const RunChoices& choices,
                           ChainService service) {
  const auto text = [](std::string_view what, std::string_view before, std::string_view now) {
    return "前回の取得と" + std::string(what) + "が違います（前回 " + std::string(before) + "、今回 " +
           std::string(now) + "）";
  };
  switch (difference) {
    case ResumeDifference::None: return {};
    case ResumeDifference::Chain: return text("チェーン", ChainName(state.chain), ChainName(choices.chain));
    case ResumeDifference::Service: return text("サービス", ServiceKey(state.service), ServiceKey(service));
    case ResumeDifference::Format: return text("出力の形式", FormatName(state.format), FormatName(choices.format));
    case ResumeDifference::Prefectures:
      return text("都道府県", Codes(state.indexes), Codes(WalkedIndexes(choices.indexes)));
  }
  return {};
}

ResumeAction DecideResume(const std::optional<ResumeState>& state, bool partLeft, ResumeDifference difference,
                          ResumeAnswer answer) {
  if (!state) return ResumeAction::Fresh;
  const bool inPart = state->lines == LinesPlace::Part;
  // A record whose lines are not where it says speaks of nothing left to continue; a run
  // started afresh then meets a leftover ".part" as ever.
  if (inPart != partLeft) return ResumeAction::Fresh;
  // With other choices, lines in ".part" belong to another run and are refused; lines already in
  // the output leave nothing to protect, so the run starts fresh.
  if (difference != ResumeDifference::None)
    return inPart ? ResumeAction::RefuseOtherChoices : ResumeAction::Fresh;
  // Same choices: the user is asked first, and the answer then decides.
  switch (answer) {
    case ResumeAnswer::NotAsked: return ResumeAction::Ask;
    case ResumeAnswer::Yes: return ResumeAction::Resume;
    case ResumeAnswer::No: break;
  }
  // Lines left in ".part" are never thrown away unasked: they stay, and the run is refused.
  return inPart ? ResumeAction::RefuseLeftover : ResumeAction::Fresh;
}

// The writer's checkpoint must succeed before the record moves forward, so the record never claims
// bytes that are not on disk. Once the record is lost, every later call does nothing.
void ResumeLog::PrefectureDone(int index, bool complete, const RunTally& tally, CsvWriter& out) {
  if (lost_) return;
  if (!out.Checkpoint()) {
    Remove();
    return;
  }
  state_.done.push_back({index, complete});
  state_.length = out.length();
  state_.fingerprint = out.fingerprint();
  state_.tally = tally;
  state_.lines = LinesPlace::Part;
  // Example: after two prefectures the record lists both as done, with the writer's length and
  // fingerprint at that point; if this write fails, the record is removed rather than left
  // describing the first prefecture only.
  if (!WriteFresh(file_, ResumeStateText(state_))) Remove();
}

// Only the lines' place changes here; the done list, length, fingerprint and tally stay as of the
// last PrefectureDone.
void ResumeLog::Keep(LinesPlace lines) {
  if (lost_) return;
  if (state_.done.empty()) {
    Remove();
    return;
  }
  state_.lines = lines;
  if (!WriteFresh(file_, ResumeStateText(state_))) Remove();
}

// lost_ is set before the removal, so later PrefectureDone and Keep calls stay no-ops even if the
// file cannot be removed.
void ResumeLog::Remove() {
  lost_ = true;
  RemoveIfRegular(file_);
}

}  // namespace varunda
