// preview_renames of 10,000 paths through the dispatcher, with a few learned
// words and the default pattern.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "commands.hpp"

namespace {

constexpr int PATHS = 10000;

const char* const TITLES[] = {"Alien", "Heat", "Blade.Runner", "The.Matrix", "Amelie",
                              "Se7en", "Arrival", "Solaris", "Stalker", "Ran"};
const char* const EXTRAS[] = {"", ".1080p.BluRay.x264-GROUP", ".2160p.HDR10.WEB-DL", ".Directors.Cut.DVDRip",
                              ".Extended.720p", " [YTS] (Remastered)"};
const char* const EXTS[] = {"mkv", "mp4", "avi", "MKV", "m2ts"};

// Built once per benchmark run: paths cycle through 10 titles, 6 suffixes and 5 extensions, and
// the learned filters name words found in the suffixes. For example n = 1 gives
// "/media/films/Heat.1951.1080p.BluRay.x264-GROUP.mp4".
zvn::Json arguments() {
  zvn::Json paths = zvn::Json::array();
  for (int n = 0; n < PATHS; ++n) {
    // Every seventh name has no year, so both naming branches run.
    std::string year = n % 7 == 0 ? "" : "." + std::to_string(1950 + n % 70);
    paths.push_back("/media/films/" + std::string(TITLES[n % 10]) + year + EXTRAS[n % 6] + "." + EXTS[n % 5]);
  }
  return zvn::Json{{"paths", paths},
                   {"learnedFilters", zvn::Json::array({"GROUP", "Directors", "Cut"})},
                   {"pattern", "{title} ({year})"}};
}

void BM_preview_renames(benchmark::State& state) {
  const zvn::Json args = arguments();
  for (auto _ : state) {
    // Building the body from args is kept out of the timing; the request is moved into
    // dispatch_command, so each iteration needs its own body.
    state.PauseTiming();
    zvn::ArgBody body{args};  // the request owns its body
    state.ResumeTiming();
    std::size_t size = 0;
    bool ok = false;
    zvn::AnswerHandle answer([&](std::string json) { size = json.size(), ok = true; }, [&](std::string) {});
    zvn::dispatch_command(zvn::CommandRequest{"preview_renames", std::move(body), std::move(answer),
                                              std::make_shared<const zvn::AppHandle>()});
    // Only the success callback sets ok, so an iteration answered through the error callback
    // throws instead of timing a failure.
    if (!ok) throw std::runtime_error("preview_renames failed");
    benchmark::DoNotOptimize(size);
  }
  state.counters["paths"] = PATHS;
}
BENCHMARK(BM_preview_renames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
