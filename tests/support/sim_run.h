#pragma once
// One run of the collector through the real driver, adapters and HTTP client against the
// simulator, the way the end-to-end tests drive it: the pauses are recorded instead of slept,
// the clock may be fixed, and what the run wrote and reported is kept for the test to read.
#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/http.h"
#include "chains/adapters.h"
#include "common/settings.h"
#include "run/driver.h"
#include "run/outcome.h"
#include "run/run_state.h"
#include "sim/simulator.h"
#include "tests/support/run_support.h"
#include "tests/support/test_support.h"

namespace varunda::test {

// The header lines the files begin with, in UTF-8: 7-Eleven's nine columns, and the eleven of
// Lawson and FamilyMart.
inline constexpr const char* kSevenElevenHeaderUtf8 =
    "\"店舗コード\",\"店舗名\",\"郵便番号\",\"住所\",\"電話番号\",\"取り扱い商品・サービス\","
    "\"緯度（世界測地系）\",\"経度（世界測地系）\",\"ページURL\"";
inline constexpr const char* kElevenColumnHeaderUtf8 =
    "\"店舗コード\",\"店舗名\",\"郵便番号\",\"住所\",\"電話番号\",\"取り扱い商品・サービス\","
    "\"営業時間\",\"備考\",\"緯度（世界測地系）\",\"経度（世界測地系）\",\"ページURL\"";
// The header line of the changes file beside an eleven-column file.
inline constexpr const char* kElevenColumnChangesHeaderUtf8 =
    "\"区分\",\"店舗コード\",\"店舗名\",\"変更した項目\",\"店舗名（前回）\",\"店舗名（今回）\","
    "\"郵便番号（前回）\",\"郵便番号（今回）\",\"住所（前回）\",\"住所（今回）\",\"電話番号（前回）\","
    "\"電話番号（今回）\",\"取り扱い商品・サービス（前回）\",\"取り扱い商品・サービス（今回）\","
    "\"営業時間（前回）\",\"営業時間（今回）\",\"備考（前回）\",\"備考（今回）\","
    "\"緯度（世界測地系）（前回）\",\"緯度（世界測地系）（今回）\","
    "\"経度（世界測地系）（前回）\",\"経度（世界測地系）（今回）\"";

struct SimRun {
  // A simulator with `storesPerPrefecture` synthetic stores; its fixtures come from `fixtures`,
  // or, when none is given, from a folder of the run's own (see WriteFixture).
  SimRun(Chain chain, int storesPerPrefecture, std::filesystem::path fixtures = {});
  SimRun(const SimRun&) = delete;
  SimRun& operator=(const SimRun&) = delete;

  // Starts the simulator and takes its service hosts into `services`. False when it cannot start.
  bool Start();
  // One run over the prefecture indexes with `adapters`; may be called again on the same
  // simulator and adapters. The output is "out.csv" in `dir`.
  RunResult Run(const std::vector<int>& indexes);

  // A file written into the fixture folder, the folder made when needed.
  void WriteFixture(const std::string& name, const std::string& bytes) const;

  // The output as written (CP932), and its lines in UTF-8 without their line ends.
  std::string Csv() const;
  std::vector<std::string> CsvLinesUtf8() const;
  // The targets the simulator was sent, in order.
  std::vector<std::string> Targets() const;

  const Chain chain;
  TempDir dir;
  const std::filesystem::path fixtures;
  sim::Simulator sim;
  // The hosts the run's client and adapters use; a test may change them between Start and Run.
  Services services;
  // Made from `services` at the first Run and kept for the later ones.
  std::unique_ptr<HttpClient> http;
  Adapters adapters = ChainAdapters();
  // The time in Japan the adapters see; unset, the real clock.
  std::function<std::tm()> japanTime;
  RecordingProgress progress;

  // Every pause asked for, with the number of requests the simulator had seen by then.
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<std::size_t> requestsAtPause;
  // Called after a pause is recorded, on the worker's thread; it may stop the run through
  // progress.stop, as the cancel button would.
  std::function<void()> onPause;

  RunResult result;
  bool scratchLeft = true;
};

// The values of a logged request's header `lowerName`, whatever case the name was sent in.
std::vector<std::string> HeaderValues(const sim::LoggedRequest& request, std::string_view lowerName);

} // namespace varunda::test
