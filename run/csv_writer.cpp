#include "run/csv_writer.h"

#include <array>

#include "common/sjis.h"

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
    line += '"' + Sjis(title) + '"';
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return line;
}

}  // namespace

std::string HeaderLine(Chain chain) {
  static const std::string sevenEleven = Quoted(
      "店舗コード|店舗名|郵便番号|住所|電話番号|取り扱い商品・サービス|緯度（世界測地系）|経度（世界測地系）|ページURL");
  static const std::string others = Quoted(
      "店舗コード|店舗名|郵便番号|住所|電話番号|取り扱い商品・サービス|営業時間|備考|緯度（世界測地系）|"
      "経度（世界測地系）|ページURL");
  return chain == Chain::SevenEleven ? sevenEleven : others;
}

std::string RecordLine(const Record& record) {
  std::string line;
  for (const auto& field : record) {
    line += '"';
    // A quote inside a field is doubled; 0x22 is never a CP932 trail byte, so a byte scan is safe.
    for (char c : field) {
      if (c == '"') line += '"';
      line += c;
    }
    line += "\",";
  }
  return line;
}

namespace {

std::filesystem::path FullPath(const std::filesystem::path& path) {
  std::error_code ec;
  auto full = std::filesystem::absolute(path, ec);
  return ec ? path : full.lexically_normal();
}

}  // namespace

CsvWriter::CsvWriter(const std::filesystem::path& path)
    : path_(FullPath(path)), file_(std::fopen(path.c_str(), "wbe")) {}

bool CsvWriter::WriteLine(const std::string& line) {
  if (!ok()) return false;
  // Flushed line by line: a cancel, a crash or a full disk never leaves more than the lines
  // already reported as written, and a write error shows at the line that met it.
  if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() ||
      std::fwrite("\r\n", 1, 2, file_.get()) != 2 || std::fflush(file_.get()) != 0) {
    failed_ = true;
  }
  return !failed_;
}

bool CsvWriter::Close() {
  if (!file_) return false;
  bool closed = std::fclose(file_.release()) == 0;
  return closed && !failed_;
}

}  // namespace varunda
