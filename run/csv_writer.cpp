#include "run/csv_writer.h"
#include "common/codepage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "common/settings.h"
#include "common/sjis.h"
#include "common/write_all.h"

namespace varunda {
namespace {

std::string Quoted(std::string_view titles) {
  // titles: UTF-8, separated by '|'
  std::string line;
  std::size_t start = 0;
  while (start <= titles.size()) {
    auto bar = titles.find('|', start);
    auto title = titles.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (!line.empty()) line += ',';
    line += '"' + DecodeUtf8(title) + '"';
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return line;
}

// The store's fields in the order of the line's columns; no field: an empty column.
using Column = std::string StoreRecord::*;
// The 7-Eleven file has no hours or remarks columns; its line has eleven fields all the same,
// the last two empty, under a header of nine titles.
constexpr std::array<Column, 11> kSevenElevenColumns{
    &StoreRecord::code,
    &StoreRecord::name,
    &StoreRecord::postalCode,
    &StoreRecord::address,
    &StoreRecord::telephone,
    &StoreRecord::services,
    &StoreRecord::latitude,
    &StoreRecord::longitude,
    &StoreRecord::pageUrl,
    nullptr,
    nullptr,
};
constexpr std::array<Column, 11> kColumns{
    &StoreRecord::code,      &StoreRecord::name,      &StoreRecord::postalCode, &StoreRecord::address,
    &StoreRecord::telephone, &StoreRecord::services,  &StoreRecord::hours,      &StoreRecord::remarks,
    &StoreRecord::latitude,  &StoreRecord::longitude, &StoreRecord::pageUrl,
};

}  // namespace

std::string HeaderLine(Chain chain) {
  static const std::string sevenEleven = Quoted(
      "店舗コード|店舗名|郵便番号|住所|電話番号|取り扱い商品・サービス|緯度（世界測地系）|経度（世界測地系）|ページURL");
  static const std::string others = Quoted(
      "店舗コード|店舗名|郵便番号|住所|電話番号|取り扱い商品・サービス|営業時間|備考|緯度（世界測地系）|"
      "経度（世界測地系）|ページURL");
  return chain == Chain::SevenEleven ? sevenEleven : others;
}

std::string_view FormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::Csv: return "csv";
    case OutputFormat::CsvUtf8: return "csv-utf8";
    case OutputFormat::GeoJson: return "geojson";
  }
  return "";
}

std::optional<OutputFormat> FormatNamed(std::string_view name) {
  for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::CsvUtf8, OutputFormat::GeoJson}) {
    if (name == FormatName(format)) return format;
  }
  return std::nullopt;
}

std::string RecordLine(Chain chain, const StoreRecord& record) {
  const std::array<Column, 11>& columns = chain == Chain::SevenEleven ? kSevenElevenColumns : kColumns;
  std::string line;
  for (const Column column : columns) {
    line += '"';
    // A quote inside a field is doubled; 0x22 is never a CP932 trail byte, so a byte scan is safe.
    for (char c : column == nullptr ? std::string_view() : std::string_view(record.*column)) {
      if (c == '"') line += '"';
      line += c;
    }
    line += "\",";
  }
  return line;
}

namespace {

// Lines in UTF-8 start with this mark, by which Excel knows the encoding.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kCollectionStart = "{\"type\":\"FeatureCollection\",\"features\":[";
constexpr std::string_view kCollectionEnd = "]}\n";

// A JSON string of the CP932 text, in UTF-8; control characters escaped as \u00XX.
std::string JsonString(std::string_view sjis) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : EncodeUtf8(sjis, Unconvertible::Marked)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + '"';
}

// The field as it stands when it is a JSON number within `limit` degrees; nothing otherwise.
// The CSV's text is kept so that both files give the store the very same position.
std::optional<std::string_view> Degrees(std::string_view text, double limit) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t integer = i;
  if (!digits() || (text[integer] == '0' && i - integer > 1)) return std::nullopt;
  if (i < text.size() && text[i] == '.' && (++i, !digits())) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (!std::isfinite(value) || value < -limit || value > limit) return std::nullopt;
  return text;
}

}  // namespace

std::string FeatureText(Chain chain, const StoreRecord& record) {
  std::string text = "{\"type\":\"Feature\",\"geometry\":";
  const auto latitude = Degrees(record.latitude, 90);
  const auto longitude = Degrees(record.longitude, 180);
  if (latitude && longitude) {
    text += "{\"type\":\"Point\",\"coordinates\":[";
    text += *longitude;
    text += ',';
    text += *latitude;
    text += "]}";
  } else {
    text += "null";
  }
  text += ",\"properties\":{\"chain\":\"";
  text += ChainName(chain);
  text += '"';
  const std::pair<const char*, const std::string*> fields[] = {
      {"code", &record.code},       {"name", &record.name},         {"postal_code", &record.postalCode},
      {"address", &record.address}, {"phone", &record.telephone},   {"services", &record.services},
      {"hours", &record.hours},     {"remarks", &record.remarks},   {"url", &record.pageUrl},
  };
  for (const auto& [key, value] : fields) {
    text += ",\"";
    text += key;
    text += "\":";
    text += JsonString(*value);
  }
  return text + "}}";
}

namespace {

std::filesystem::path FullPath(const std::filesystem::path& path) {
  std::error_code ec;
  auto full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal();
}

std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code ec;
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  return ec ? FullPath(path) : resolved;
}

}  // namespace

std::string_view CsvWriter::ErrorText(OpenError error) {
  switch (error) {
    case OpenError::None: return "";
    case OpenError::NotRegular: return "はファイルではありません。別の保存先を指定してください。";
    case OpenError::OwnFile: return "は Varunda 自身のファイルです。別の保存先を指定してください。";
    case OpenError::InUse: return "には別の取得処理が書き込んでいます。終わってから実行してください。";
    case OpenError::Leftover:
      return ".part が残っています（以前の実行の途中までの内容です）。移動するか削除してから実行してください。";
    case OpenError::CannotWrite: return "に書き込めません";
    case OpenError::NoLeftover:
      return " の続きを再開できません: 途中までの内容がありません（中断の後に移動か削除されています）。";
    case OpenError::Changed: return " の続きを再開できません: 途中までの内容が中断の後に変わっています。";
  }
  return "";
}

CsvWriter::CsvWriter(const std::filesystem::path& target, const std::filesystem::path& settingsFolder,
                     OutputFormat format, const ResumePoint* resume)
    : format_(format) {
  if (target == "-") {
    // Standard output: no temporary, no rename, no lock; the pipe takes the lines as they come.
    path_ = target;
    fd_ = STDOUT_FILENO;
    ownsFd_ = false;
    return;
  }
  path_ = FullPath(target);
  struct stat info {};
  hadPrevious_ = ::lstat(path_.c_str(), &info) == 0;
  // Checked before anything is opened: a FIFO with no reader would block the open, a device
  // or a folder is no place for the lines.
  if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error_ = OpenError::NotRegular;
    return;
  }
  // By the name given (the rename at the end would replace a file or link of that name) and
  // by where its links lead (a file that means one of them is no place for the lines either).
  if (!settingsFolder.empty()) {
    const std::filesystem::path folder = Resolved(settingsFolder);
    for (const std::filesystem::path& place : {Resolved(path_.parent_path()) / path_.filename(), Resolved(path_)}) {
      if (place.parent_path() == folder && IsOwnFileName(place.filename().string())) {
        error_ = OpenError::OwnFile;
        return;
      }
    }
  }
  // The lines go to a temporary beside the target, renamed over it when the run ends, so a
  // run that gets nothing never costs the previous file; the lock on the temporary keeps a
  // second run off the same output, whatever settings folder it uses.
  part_ = path_;
  part_ += ".part";
  if (resume != nullptr && resume->lines == LinesPlace::Part) {
    OpenResumed(*resume);
    return;
  }
  fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    const int openError = errno;
    error_ = OpenError::CannotWrite;
    if (openError == EEXIST) {
      const int other = ::open(part_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      error_ = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? OpenError::InUse
                                                                                            : OpenError::Leftover;
      if (other >= 0) ::close(other);
    }
    part_.clear();
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(part_.c_str());
    part_.clear();
    error_ = OpenError::InUse;
    return;
  }
  if (resume != nullptr) OpenResumed(*resume);
}

namespace {

enum class Prefix { Same, Changed, Unwritable };

// Whether the first `length` bytes of `in` are those whose FNV-1a 64 is `fingerprint`;
// they go to `copy` on the way when it is open.
Prefix ReadPrefix(int in, std::uint64_t length, std::uint64_t fingerprint, int copy) {
  std::uint64_t hash = kFnv1a64Start;
  std::uint64_t at = 0;
  char buffer[64 * 1024];
  while (at < length) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, length - at));
    const ssize_t got = ::pread(in, buffer, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Prefix::Changed;  // shorter than the lines written, or unreadable
    const auto size = static_cast<std::size_t>(got);
    hash = Fnv1a64(std::string_view(buffer, size), hash);
    if (copy >= 0 && !WriteAll(copy, buffer, size)) return Prefix::Unwritable;
    at += size;
  }
  return hash == fingerprint ? Prefix::Same : Prefix::Changed;
}

}  // namespace

void CsvWriter::OpenResumed(const ResumePoint& from) {
  const auto refuse = [this](OpenError error) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    part_.clear();
    error_ = error;
  };
  Prefix prefix = Prefix::Changed;
  if (from.lines == LinesPlace::Part) {
    // The leftover itself, taken over in place: the lock tells whether its run is still going.
    fd_ = ::open(part_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return refuse(errno == ENOENT ? OpenError::NoLeftover : OpenError::CannotWrite);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return refuse(OpenError::InUse);
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return refuse(OpenError::NotRegular);
    prefix = ReadPrefix(fd_, from.length, from.fingerprint, -1);
    if (prefix != Prefix::Same) return refuse(prefix == Prefix::Changed ? OpenError::Changed : OpenError::CannotWrite);
    // What the unfinished prefecture had written goes: it is read again.
    if (::ftruncate(fd_, static_cast<off_t>(from.length)) != 0) return refuse(OpenError::CannotWrite);
  } else {
    // The lines went into the target when the run ended: they come back into the fresh
    // temporary, which replaces the target as any run's does.
    const int in = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
      const OpenError error = errno == ENOENT ? OpenError::NoLeftover : OpenError::Changed;
      ::unlink(part_.c_str());
      return refuse(error);
    }
    prefix = ReadPrefix(in, from.length, from.fingerprint, fd_);
    ::close(in);
    if (prefix != Prefix::Same) {
      ::unlink(part_.c_str());
      return refuse(prefix == Prefix::Changed ? OpenError::Changed : OpenError::CannotWrite);
    }
  }
  if (::lseek(fd_, 0, SEEK_END) != static_cast<off_t>(from.length)) {
    if (from.lines == LinesPlace::Output) ::unlink(part_.c_str());
    return refuse(OpenError::CannotWrite);
  }
  written_ = from.length;
  fingerprint_ = from.fingerprint;
  anyFeature_ = from.anyFeature;
  opened_ = true;
}

bool CsvWriter::Checkpoint() { return ownsFd_ && ok() && sync_(fd_) == 0; }

CsvWriter::~CsvWriter() {
  if (fd_ >= 0 && !finished_) Finish(false);
}

bool CsvWriter::WriteLine(const std::string& line) {
  std::string whole = line;
  whole += "\r\n";
  return Append(whole);
}

bool CsvWriter::WriteHeader(Chain chain) {
  switch (format_) {
    case OutputFormat::Csv: opened_ = WriteLine(HeaderLine(chain)); break;
    case OutputFormat::CsvUtf8:
      opened_ = WriteLine(std::string(kByteOrderMark) + EncodeUtf8(HeaderLine(chain), Unconvertible::Marked));
      break;
    case OutputFormat::GeoJson: opened_ = Append(std::string(kCollectionStart) + "\n"); break;
  }
  return opened_;
}

bool CsvWriter::WriteRecord(Chain chain, const StoreRecord& record) {
  switch (format_) {
    case OutputFormat::Csv: return WriteLine(RecordLine(chain, record));
    case OutputFormat::CsvUtf8: return WriteLine(EncodeUtf8(RecordLine(chain, record), Unconvertible::Marked));
    case OutputFormat::GeoJson:
      // The separator goes before each feature after the first, so that the file always ends
      // in a whole feature and the closing brackets alone make it a complete collection.
      if (!Append((anyFeature_ ? "," : "") + FeatureText(chain, record) + "\n")) return false;
      anyFeature_ = true;
      return true;
  }
  return false;
}

bool CsvWriter::Append(const std::string& whole) {
  if (!ok()) return false;
  // Written line by line straight to the file: a cancel or a crash never loses a line already
  // reported as written, and a write error shows at the line that met it. A line that does
  // not go in whole is cut away again, so the file always ends in a complete line.
  if (!WriteAll(fd_, whole.data(), whole.size())) {
    failed_ = true;
    if (ownsFd_ && ::ftruncate(fd_, static_cast<off_t>(written_)) == 0) ::lseek(fd_, 0, SEEK_END);
    return false;
  }
  written_ += whole.size();
  fingerprint_ = Fnv1a64(whole, fingerprint_);
  return true;
}

bool CsvWriter::Finish(bool keep, const std::function<void()>& beforeReplace) {
  if (finished_) return false;
  // A collection is closed whatever ended the run, once its start is there: what the file
  // keeps is then valid JSON. A write that failed cut the file back to its last whole feature.
  bool closedCollection = true;
  if (format_ == OutputFormat::GeoJson && opened_ && (keep || !ownsFd_) && fd_ >= 0) {
    closedCollection = WriteAll(fd_, kCollectionEnd.data(), kCollectionEnd.size());
  }
  finished_ = true;
  if (!ownsFd_) return fd_ >= 0 && !failed_ && closedCollection;
  if (fd_ < 0) return false;
  bool kept = false;
  if (keep) {
    // Only lines that are on disk replace the previous file; lines that are not stay where
    // they are, beside it.
    const bool onDisk = closedCollection && sync_(fd_) == 0;
    if (onDisk && beforeReplace) beforeReplace();
    kept = onDisk && ::rename(part_.c_str(), path_.c_str()) == 0;
    partLeft_ = !kept;
  }
  // Closing drops the lock, after the rename, so no second run slips in between.
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!keep) ::unlink(part_.c_str());
  return kept && closed;
}

}  // namespace varunda
