// The offline postal-code lookup: one store address against Japan Post's table, as a Lawson
// run asks for every store.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chains/postal/postal_table.h"
#include "common/codepage.h"
#include "common/sjis.h"

namespace varunda::bench {
namespace {

// Addresses as the store pages write them: plain towns, a town that is the start of
// others, Hokkaido's 条, a Kyoto street address and a town the table does not know.
const std::vector<std::string>& Addresses() {
  static const std::vector<std::string> addresses = [] {
    std::vector<std::string> list;
    for (const char* utf8 :
         {"東京都新宿区西新宿2-8-1", "東京都港区芝浦1-1-1", "北海道札幌市中央区北1条西2丁目",
          "京都府京都市下京区四条通烏丸東入長刀鉾町２０番地", "大阪府大阪市北区梅田三丁目1番3号",
          "沖縄県那覇市久茂地1-1-1", "東京都千代田区存在しない町1-1"})
      list.push_back(DecodeUtf8(utf8));
    return list;
  }();
  return addresses;
}

void BM_PostalTableLookup(benchmark::State& state) {
  const PostalTable* table = DefaultPostalTable();
  if (table == nullptr) {
    state.SkipWithError("no postal-code table in share/varunda");
    return;
  }
  const std::vector<std::string>& addresses = Addresses();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PostalCodeFromTable(*table, addresses[i]));
    i = (i + 1) % addresses.size();
  }
}
BENCHMARK(BM_PostalTableLookup);

// Opening the table: read into memory whole and checked against its header's line count and
// checksum, once per run.
void BM_PostalTableOpen(benchmark::State& state) {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  std::filesystem::path file;
  for (const std::filesystem::path& root : {exe.parent_path().parent_path(), exe.parent_path()})
    if (std::filesystem::exists(root / "share" / "varunda" / kPostalTableFileName, error))
      file = root / "share" / "varunda" / kPostalTableFileName;
  if (file.empty()) {
    state.SkipWithError("no postal-code table in share/varunda");
    return;
  }
  for (auto _ : state) {
    std::string problem;
    auto table = PostalTable::Open(file, &problem);
    if (table == nullptr) {
      state.SkipWithError(problem.c_str());
      return;
    }
    benchmark::DoNotOptimize(table);
  }
}
BENCHMARK(BM_PostalTableOpen)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace varunda::bench
