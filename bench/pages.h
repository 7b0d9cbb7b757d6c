#pragma once
// Realistic service answers for the benchmarks, built once by the simulator's pure answer
// functions: the same bytes the adapters find in the scratch file during a run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "common/lines.h"

namespace varunda::bench {

// Stores in the large list answers: about a big prefecture's worth (東京都 has some 3,000
// stores of each chain).
inline constexpr int kLargePrefectureStores = 3000;

struct Page {
  std::string body; // bytes as the service sends them
  Lines lines;      // the body split as LoadLines splits the scratch file
};

const Page& SevenElevenAnswer();   // search answer for 東京都, kLargePrefectureStores stores
const Page& FamilyMartList();      // article list of 東京都, kLargePrefectureStores stores
const Page& FamilyMartStorePage(); // one UTF-8 store page
const Page& LawsonListPage();      // first keyword-search page of 東京都
const Page& LawsonStorePage();     // one EUC-JP store page
const Page& PostalAnswer();        // the answer for a town of 東京都

// The host the page URLs are built on (never contacted).
inline constexpr const char* kHost = "127.0.0.1:8443";

// VARUNDA_BENCH_ITERATIONS=N runs every benchmark exactly N times, so that an instruction
// count under callgrind divides into a cost per page (the check before the loop adds one).
inline void FixedIterations(benchmark::internal::Benchmark* b) {
  if (const char* n = std::getenv("VARUNDA_BENCH_ITERATIONS"); n != nullptr && std::atoll(n) > 0)
    b->Iterations(std::atoll(n));
}

} // namespace varunda::bench
