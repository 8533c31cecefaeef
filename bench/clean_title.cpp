// extract_year + clean_title with five learned words over 10,000 generated
// stems; the pattern-by-pattern form for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "file_ops.hpp"
#include "support/pattern_forms.hpp"
#include "support/stem_corpus.hpp"

namespace {

// A function-local static, built on first call, so all three benchmarks walk the same 10,000 stems
// and building them stays outside every timed loop.
const std::vector<std::string>& stems() {
  static const auto corpus = zvn::corpus::realistic_stems(10000);
  return corpus;
}

// Fast picks the production functions and false the pattern-by-pattern forms; if constexpr
// compiles only the chosen branch into the loop.
template <bool Fast>
void analyse(benchmark::State& state) {
  const auto& corpus = stems();
  const auto words = zvn::corpus::learned_words();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& stem = corpus[i];
    // Wraps back to the first stem after the last, so the loop cycles the corpus however many
    // iterations the library runs.
    if (++i == corpus.size()) i = 0;
    if constexpr (Fast) {
      benchmark::DoNotOptimize(zvn::extract_year(stem));
      benchmark::DoNotOptimize(zvn::clean_title(stem, words));
    } else {
      benchmark::DoNotOptimize(zvn::extract_year_by_patterns(stem));
      benchmark::DoNotOptimize(zvn::clean_title_by_patterns(stem, words));
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Times every stem of the corpus on its own and reports the median.
void per_stem_median(benchmark::State& state) {
  const auto& corpus = stems();
  const auto words = zvn::corpus::learned_words();
  std::vector<double> micros(corpus.size());
  // Each of the three iterations overwrites micros, so both counters describe the last pass.
  for (auto _ : state) {
    for (std::size_t i = 0; i < corpus.size(); ++i) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(zvn::extract_year(corpus[i]));
      benchmark::DoNotOptimize(zvn::clean_title(corpus[i], words));
      micros[i] = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
  }
  // nth_element places the middle value without a full sort; with 10,000 stems the median is index
  // 5,000 and the p99 below is index 9,900.
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  std::nth_element(micros.begin(), micros.begin() + micros.size() * 99 / 100, micros.end());
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

}  // namespace

BENCHMARK(analyse<true>)->Name("extract_year+clean_title/fast")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(analyse<false>)->Name("extract_year+clean_title/by_patterns")->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(per_stem_median)->Name("extract_year+clean_title/fast_per_stem")->Iterations(3);

BENCHMARK_MAIN();
