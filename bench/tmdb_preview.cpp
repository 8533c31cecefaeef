// The TMDB-backed preview of 50 files against a fake TMDB that answers every
// request after 20 ms. Reports the time per request against that ideal and
// the connections the fake accepted per call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http_fake.hpp"
#include "tmdb_lookup.hpp"

namespace {

using namespace std::chrono_literals;
using zvn::test::FakeHttpServer;
using zvn::test::FakeResponse;

constexpr auto ANSWER_DELAY = 20ms;
constexpr int FILES = 50;

// Letters only, so no title has a number to turn into a Roman numeral.
std::string title_word(int i) {
  std::string w = "Title";
  // Appends the base-26 digits of i + 1 as letters, lowest first: i = 0 gives "Titleb" and i = 26
  // gives "Titlebb".
  for (int n = i + 1; n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
  return w;
}

void BM_PreviewRenamesTmdb(benchmark::State& state) {
  FakeHttpServer server;
  // Search requests get one match after ANSWER_DELAY; every other request gets a details body
  // after the same delay.
  server.on("GET", "/3/search/movie", [](const auto&) {
    FakeResponse out{200, R"({"results":[{"id":1,"title":"Found","release_date":"2001-01-01"}]})"};
    out.delay = ANSWER_DELAY;
    return out;
  });
  server.otherwise([](const auto&) {
    FakeResponse out{200, R"({"runtime":90,"genres":[{"name":"Drama"}],"credits":{"cast":[{"name":"A"}]}})"};
    out.delay = ANSWER_DELAY;
    return out;
  });
  zvn::AppHandle app;
  app.endpoints.tmdb_api_base = server.base_url() + "/3";
  app.endpoints.tmdb_image_base = server.base_url() + "/t/p";
  std::vector<std::string> path_texts;
  for (int i = 0; i < FILES; ++i) path_texts.push_back("/movies/" + title_word(i) + ".2001.1080p.mkv");
  // The views point into path_texts, which must outlive every call below.
  const std::vector<std::string_view> paths(path_texts.begin(), path_texts.end());

  double ratio_sum = 0;
  std::size_t requests = 0;
  std::size_t connections = 0;
  std::size_t matched = 0;
  for (auto _ : state) {
    // The server's totals keep growing across iterations, so each call's counts are taken as
    // differences.
    auto requests_before = server.request_count();
    auto connections_before = server.connection_count();
    auto start = std::chrono::steady_clock::now();
    auto answer = zvn::preview_renames_tmdb(app, paths, {}, "{title} ({year})", "key");
    auto took = std::chrono::steady_clock::now() - start;
    matched = 0;
    for (const auto& p : answer) matched += p.tmdb_id.has_value();
    requests = server.request_count() - requests_before;
    connections = server.connection_count() - connections_before;
    // The ideal is the requests' delays end to end, e.g. 100 requests make 2 s; a ratio under 1
    // means requests overlapped.
    std::chrono::duration<double> ideal = ANSWER_DELAY * static_cast<double>(requests);
    ratio_sum += std::chrono::duration<double>(took) / ideal;
  }
  state.counters["requests"] = static_cast<double>(requests);
  state.counters["connections"] = static_cast<double>(connections);
  state.counters["matched"] = static_cast<double>(matched);
  // The ratio is averaged over the five iterations, while requests, connections and matched hold
  // the last iteration's values.
  state.counters["time_vs_ideal"] = ratio_sum / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PreviewRenamesTmdb)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
