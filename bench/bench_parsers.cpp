// The page readers on realistic answers: time per page and bytes read per second. Each
// benchmark first checks that the reader found what the page holds, so a reader that stops
// early cannot look fast.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/pages.h"
#include "common/codepage.h"
#include "chains/familymart/familymart_list_parse.h"
#include "chains/familymart/familymart_page_parse.h"
#include "chains/lawson/lawson_list_parse.h"
#include "chains/lawson/lawson_page_parse.h"
#include "chains/postal/postal_parse.h"
#include "chains/seven_eleven/seven_eleven_parse.h"
#include "common/sjis.h"

namespace varunda::bench {
namespace {

// This stop callback never asks a reader to stop, so each reader goes through the whole page.
bool NeverStop() { return false; }

// Throughput comes from the iteration count: 10 iterations over a 500000-byte page report 5000000
// bytes processed, while page_bytes keeps the size of one page.
void Done(benchmark::State& state, const Page& page) {
  state.SetBytesProcessed(state.iterations() * static_cast<long long>(page.body.size()));
  state.counters["page_bytes"] = static_cast<double>(page.body.size());
}

void BM_SevenElevenAnswer(benchmark::State& state) {
  const Page& page = SevenElevenAnswer();
  // A reader that returns fewer stores than the simulated answer holds skips the benchmark, so no
  // time is reported for incomplete work.
  if (ParseSevenEleven(page.lines, kHost, NeverStop).records.size() != kLargePrefectureStores) {
    state.SkipWithError("7-Eleven answer: not every store read");
    return;
  }
  // DoNotOptimize keeps each parse result in use, so the compiler cannot drop the call.
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseSevenEleven(page.lines, kHost, NeverStop));
  Done(state, page);
  state.counters["stores"] = kLargePrefectureStores;
}
// Apply(FixedIterations) lets VARUNDA_BENCH_ITERATIONS fix the count; the unit changes only how
// times are reported.
BENCHMARK(BM_SevenElevenAnswer)->Unit(benchmark::kMillisecond)->Apply(FixedIterations);

void BM_FamilyMartList(benchmark::State& state) {
  const Page& page = FamilyMartList();
  // The total read from the page is passed to the link reader, so both the count and the links
  // must match kLargePrefectureStores.
  const int total = FamilyMartStoreTotal(page.lines, NeverStop);
  if (total != kLargePrefectureStores ||
      FamilyMartStoreLinks(page.lines, total, NeverStop).size() != kLargePrefectureStores) {
    state.SkipWithError("FamilyMart list: count or links not read");
    return;
  }
  for (auto _ : state) {
    // The link reader takes the count, so each iteration times both steps, as a run reading the
    // list would.
    const int count = FamilyMartStoreTotal(page.lines, NeverStop);
    benchmark::DoNotOptimize(FamilyMartStoreLinks(page.lines, count, NeverStop));
  }
  Done(state, page);
  state.counters["links"] = kLargePrefectureStores;
}
BENCHMARK(BM_FamilyMartList)->Unit(benchmark::kMillisecond)->Apply(FixedIterations);

void BM_FamilyMartStorePage(benchmark::State& state) {
  const Page& page = FamilyMartStorePage();
  const FamilyMartPage parsed = ParseFamilyMartPage(page.lines, NeverStop);
  // The name and the latitude stand for a fully read page; if either is empty, the reader missed
  // the page's content.
  if (parsed.record.name.empty() || parsed.record.latitude.empty()) {
    state.SkipWithError("FamilyMart store page: name or position not read");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseFamilyMartPage(page.lines, NeverStop));
  Done(state, page);
}
BENCHMARK(BM_FamilyMartStorePage)->Unit(benchmark::kMicrosecond)->Apply(FixedIterations);

void BM_LawsonListPage(benchmark::State& state) {
  const Page& page = LawsonListPage();
  if (ParseLawsonListPage(page.lines).storeIds.empty()) {
    state.SkipWithError("Lawson list page: no store read");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseLawsonListPage(page.lines));
  Done(state, page);
}
BENCHMARK(BM_LawsonListPage)->Unit(benchmark::kMicrosecond)->Apply(FixedIterations);

void BM_LawsonStorePage(benchmark::State& state) {
  const Page& page = LawsonStorePage();
  // The prefecture name is converted from UTF-8 once and kept across iterations, so the conversion
  // is not part of the timing.
  static const std::string tokyo = DecodeUtf8("東京都");
  const LawsonPage parsed = ParseLawsonPage(page.lines, tokyo, NeverStop);
  // The address for the postal lookup is what the following step of a run needs, so it is checked
  // along with the name.
  if (parsed.record.name.empty() || parsed.addressForLookup.empty()) {
    state.SkipWithError("Lawson store page: name or address not read");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseLawsonPage(page.lines, tokyo, NeverStop));
  Done(state, page);
}
BENCHMARK(BM_LawsonStorePage)->Unit(benchmark::kMicrosecond)->Apply(FixedIterations);

void BM_PostalAnswer(benchmark::State& state) {
  const Page& page = PostalAnswer();
  // An empty result means no postal code was found in the answer, so there is nothing worth
  // timing.
  if (ParsePostalAnswer(page.lines).empty()) {
    state.SkipWithError("postal answer: no code read");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(ParsePostalAnswer(page.lines));
  Done(state, page);
}
BENCHMARK(BM_PostalAnswer)->Unit(benchmark::kMicrosecond)->Apply(FixedIterations);

// What a store page costs before its reader runs: the scratch file's bytes split into lines.
void BM_SplitStorePageLines(benchmark::State& state) {
  // The Lawson store page is the sample here; SplitLines is the same call that built Page::lines.
  const Page& page = LawsonStorePage();
  for (auto _ : state)
    benchmark::DoNotOptimize(SplitLines(page.body));
  Done(state, page);
}
BENCHMARK(BM_SplitStorePageLines)->Unit(benchmark::kMicrosecond)->Apply(FixedIterations);

} // namespace
} // namespace varunda::bench
