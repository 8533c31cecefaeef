// Reading JSON text: a large command argument, preview_renames with 1,250
// paths (about 65 KB), by the argument reader and by the JSON library, plain
// ASCII paths and paths with accents and escaped quotes; 500 rename jobs with
// their metadata; a movie search answer of 20 results as the HTTP client
// reads it.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "platform/json_fast_read.hpp"
#include "platform/json_read.hpp"

namespace {

constexpr int PATHS = 1250;

// Builds one preview_renames argument body of PATHS quoted paths. With mixed set, every fifth
// title gains bytes above ASCII and every seventh an escaped quoted word, so n = 35 gets both:
// "Film.j.Story" plus both additions, year 1985.
std::string body(bool mixed) {
  std::string text = R"~({"learnedFilters":["sparks"],"pattern":"{title} ({year})","paths":[)~";
  for (int n = 0; n < PATHS; ++n) {
    if (n) text += ',';
    std::string title = "Film." + std::string(1, static_cast<char>('a' + n % 26)) + ".Story";
    if (mixed && n % 5 == 0) title += ".Am\xC3\xA9lie";
    // The C++ escapes leave a backslash before each quote in the text, so the reader must unescape
    // quotes inside a string.
    if (mixed && n % 7 == 0) title += ".\\\"Cut\\\"";
    text += "\"/movies/" + title + "." + std::to_string(1950 + n % 70) + ".1080p.BluRay.x264.mkv\"";
  }
  return text + "]}";
}

// Shared loop for both argument readers: Parse takes the text and returns something testable for
// truth; a false result throws instead of timing a failed parse.
template <class Parse>
void run(benchmark::State& state, Parse parse) {
  // range(0) is the "mixed" argument, 0 or 1 from the registrations below; the body is built once,
  // outside the timed loop.
  const std::string text = body(state.range(0) != 0);
  for (auto _ : state) {
    auto value = parse(text);
    if (!value) throw std::runtime_error("the body does not parse");
    benchmark::DoNotOptimize(value);
  }
  // Iterations times the body length lets the report show bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_argument_body(benchmark::State& state) { run(state, zvn::parse_argument_body); }
void BM_argument_body_library(benchmark::State& state) { run(state, zvn::parse_argument_body_slow); }
BENCHMARK(BM_argument_body)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_argument_body_library)->ArgName("mixed")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 500 jobs, each with a nested nfo_meta object holding a 200-character plot, integer and decimal
// numbers, string arrays and a null, so the readers meet deeper and more varied values than in the
// path list.
std::string rename_jobs() {
  std::string text = R"({"jobs":[)";
  for (int n = 0; n < 500; ++n) {
    if (n) text += ',';
    std::string year = std::to_string(1950 + n % 70);
    // The rating is written as "7." followed by n % 10, giving 7.0 through 7.9.
    text += R"({"source_path":"/movies/Film.)" + std::to_string(n) + "." + year +
            R"(.1080p.mkv","target_name":"Film )" + std::to_string(n) + " (" + year +
            R"().mkv","nfo_meta":{"title":"Film","year":")" + year + R"(","plot":")" + std::string(200, 'p') +
            R"(","rating":7.)" + std::to_string(n % 10) +
            R"(,"runtime":121,"genres":["Crime","Drama"],"director":"Michael Mann","cast":["Al Pacino","Robert De Niro"],)"
            R"("tmdb_id":)" + std::to_string(949 + n) + R"(,"poster_url":null}})";
  }
  return text + "]}";
}

void BM_rename_jobs(benchmark::State& state) {
  const std::string text = rename_jobs();
  for (auto _ : state) {
    // Here range(0) is the "library" argument: 1 times the library-backed reader, 0 the argument
    // reader.
    auto value = state.range(0) ? zvn::parse_argument_body_slow(text) : zvn::parse_argument_body(text);
    if (!value) throw std::runtime_error("the jobs do not parse");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_rename_jobs)->ArgName("library")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Twenty results, each with a 240-character overview, wrapped in page totals; this text goes
// through parse_body rather than the argument readers.
std::string search_answer() {
  std::string text = R"({"page":1,"results":[)";
  for (int n = 0; n < 20; ++n) {
    if (n) text += ',';
    text += R"({"adult":false,"backdrop_path":"/b)" + std::to_string(n) + R"(.jpg","genre_ids":[18,80,53],"id":)" +
            std::to_string(900 + n) + R"(,"original_language":"en","original_title":"Heat","overview":")" +
            std::string(240, 'o') + R"(","popularity":45.317,"poster_path":"/p.jpg","release_date":"1995-12-15",)"
            R"("title":"Heat","video":false,"vote_average":7.9,"vote_count":6712})";
  }
  return text + R"(],"total_pages":1,"total_results":20})";
}

void BM_search_answer(benchmark::State& state) {
  const std::string text = search_answer();
  for (auto _ : state) {
    auto value = zvn::parse_body(text);
    if (!value) throw std::runtime_error("the answer does not parse");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_search_answer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
