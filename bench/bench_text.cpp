// The code-page conversions on the texts a run converts, and the CSV record writer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/pages.h"
#include "chains/lawson/lawson_page_parse.h"
#include "common/codepage.h"
#include "common/sjis.h"
#include "common/text_helpers.h"
#include "run/csv_writer.h"
#include "sim/sim_data.h"

namespace varunda::bench {
namespace {

// This stop callback never asks the store-page reader to stop, so SampleRecord gets every field
// the page holds.
bool NeverStop() { return false; }

// Unlike a whole-page total, the size is passed in, for inputs such as a single record line or an
// escaped address.
void Bytes(benchmark::State& state, std::size_t size) {
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(size));
}

// A store record as a run writes it: every field filled, Japanese text in most.
const StoreRecord& SampleRecord() {
  // The record is built once from the parsed Lawson store page. Code, postal code and page URL are
  // then set to fixed values, so every field is filled.
  static const StoreRecord record = [] {
    static const std::string tokyo = DecodeUtf8("東京都");
    StoreRecord r = ParseLawsonPage(LawsonStorePage().lines, tokyo, NeverStop).record;
    r.code = "1300008";
    r.postalCode = DecodeUtf8("〒100-0001");
    r.pageUrl = std::string("https://") + kHost + "/p/lawson/dtl/1300008/";
    return r;
  }();
  return record;
}

void BM_DecodeUtf8_FamilyMartPage(benchmark::State& state) {
  const std::string& utf8 = FamilyMartStorePage().body;
  // An empty result means the conversion failed, so nothing would be measured.
  if (DecodeUtf8(utf8).empty()) {
    state.SkipWithError("the page did not convert");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(DecodeUtf8(utf8));
  Bytes(state, utf8.size());
}
BENCHMARK(BM_DecodeUtf8_FamilyMartPage)->Apply(FixedIterations);

void BM_EucToAnsi_LawsonPage(benchmark::State& state) {
  const std::string& euc = LawsonStorePage().body;
  // An empty result means the EUC-JP page did not convert, which skips the benchmark instead of
  // timing an empty output.
  if (EucToAnsi(euc).empty()) {
    state.SkipWithError("the page did not convert");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(EucToAnsi(euc));
  Bytes(state, euc.size());
}
BENCHMARK(BM_EucToAnsi_LawsonPage)->Apply(FixedIterations);

void BM_EncodeUtf8_RecordLine(benchmark::State& state) {
  // The record line is built once, outside the loop; only EncodeUtf8 on it is timed.
  const std::string sjis = RecordLine(Chain::Lawson, SampleRecord());
  for (auto _ : state)
    benchmark::DoNotOptimize(EncodeUtf8(sjis));
  Bytes(state, sjis.size());
}
BENCHMARK(BM_EncodeUtf8_RecordLine)->Apply(FixedIterations);

void BM_ToFullWidth_Address(benchmark::State& state) {
  // Half-width block numbers, as many listings write them: every byte of them widens.
  const std::string address = DecodeUtf8(sim::MakeStore(12, 7, "lawson").town + "2-8-1");
  // The suffix 2-8-1 has five half-width characters, and each grows by one byte when widened, so
  // exactly five more bytes are expected.
  if (ToFullWidth(address).size() != address.size() + 5) {
    state.SkipWithError("the block numbers were not widened");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(ToFullWidth(address));
  Bytes(state, address.size());
}
BENCHMARK(BM_ToFullWidth_Address)->Apply(FixedIterations);

void BM_NormalizeDigits_Address(benchmark::State& state) {
  const std::string address = DecodeUtf8(sim::MakeStore(12, 7, "lawson").address);
  for (auto _ : state)
    benchmark::DoNotOptimize(NormalizeDigits(address));
  Bytes(state, address.size());
}
BENCHMARK(BM_NormalizeDigits_Address)->Apply(FixedIterations);

void BM_DecodeUnicodeEscapes_Address(benchmark::State& state) {
  // A 7-Eleven member value: "\u6771\u4eac..." for 東京都千代田区...
  std::string escaped;
  const std::string utf8 = sim::MakeStore(12, 7, "711").address;
  const std::string sjis = DecodeUtf8(utf8);
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      escaped += utf8[i++];
      continue;
    }
    const std::size_t n = c >= 0xE0 ? 3 : 2;
    // The lead byte gives 4 payload bits in a three-byte sequence and 5 in a two-byte one; each
    // following byte adds 6. For E6 9D B1: 0x6, then 0x19D, then 0x6771.
    unsigned code = n == 3 ? c & 0x0Fu : c & 0x1Fu;
    for (std::size_t k = 1; k < n; ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
    // The buffer holds the backslash, the u, four hex digits and the terminator.
    char unit[8];
    std::snprintf(unit, sizeof unit, "\\u%04x", code);
    escaped += unit;
    i += n;
  }
  // The escapes must decode to the same bytes that DecodeUtf8 made from the original. This proves
  // the escaper and the decoder agree before any timing.
  if (DecodeUnicodeEscapes(escaped) != sjis) {
    state.SkipWithError("the escapes did not decode to the address");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(DecodeUnicodeEscapes(escaped));
  Bytes(state, escaped.size());
}
BENCHMARK(BM_DecodeUnicodeEscapes_Address)->Apply(FixedIterations);

void BM_RecordLine(benchmark::State& state) {
  const StoreRecord& record = SampleRecord();
  // The line's size is taken once, and every iteration builds the same line.
  const std::size_t size = RecordLine(Chain::Lawson, record).size();
  for (auto _ : state)
    benchmark::DoNotOptimize(RecordLine(Chain::Lawson, record));
  Bytes(state, size);
}
BENCHMARK(BM_RecordLine)->Apply(FixedIterations);

// One record line into the output file, flushed as every line of a run is.
void BM_CsvWriteLine(benchmark::State& state) {
  // The process id in the name keeps benchmark processes running at the same time from sharing one
  // file.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("varunda-bench-" + std::to_string(::getpid()) + ".csv");
  const std::string line = RecordLine(Chain::Lawson, SampleRecord());
  {
    // The writer sits in an inner scope, so it is destroyed before the file is removed below.
    CsvWriter writer(file);
    if (!writer.ok()) {
      state.SkipWithError("the output file cannot be opened");
      return;
    }
    for (auto _ : state)
      benchmark::DoNotOptimize(writer.WriteLine(line));
    writer.Finish(false); // the lines were only for timing: nothing replaces the target
  }
  std::error_code ec;
  // Errors from removal are caught in ec and ignored.
  std::filesystem::remove(file, ec);
  Bytes(state, line.size() + 2);
}
BENCHMARK(BM_CsvWriteLine)->Apply(FixedIterations);

} // namespace
} // namespace varunda::bench
