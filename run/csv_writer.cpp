#include "run/csv_writer.h"
#include "common/codepage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string_view ChainKey(Chain chain) {
  switch (chain) {
    case Chain::SevenEleven: return "seven-eleven";
    case Chain::Lawson: return "lawson";
    case Chain::FamilyMart: return "familymart";
  }
  return "";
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
  text += ChainKey(chain);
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
  }
  return "";
}

CsvWriter::CsvWriter(const std::filesystem::path& target, const std::filesystem::path& settingsFolder,
                     OutputFormat format)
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
  }
}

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
