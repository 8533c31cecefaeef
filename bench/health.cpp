// scan_health through the dispatcher against `find DIR -type f` on the same
// generated tree: 100,000 files in 2,000 folders (half videos, some .nfo).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int GROUPS = 40;
constexpr int FOLDERS_PER_GROUP = 50;  // 2,000 leaf folders
constexpr int FILES_PER_FOLDER = 50;   // 25 videos, 10 .nfo, 15 others

const char* const WORDS[] = {"alien",  "heat",   "blade",  "runner", "matrix", "amelie", "seven",  "arrival",
                             "solaris", "stalker", "ran",   "night",  "river",  "city",   "ghost",  "winter",
                             "summer", "garden", "storm",  "silent", "empire", "dragon", "mirror", "ocean",
                             "shadow", "crown",  "harbor", "valley", "signal", "orchid", "island", "forest",
                             "desert", "circle", "thunder", "lantern", "paper"};  // 37 words
const char* const EXTRAS[] = {"", ".1080p.BluRay.x264", " 2160p HDR10", ".Directors.Cut", "-Extended", ".DVDRip"};
const char* const VIDEO_EXTS[] = {"mkv", "mp4", "avi", "MKV", "m2ts"};
const char* const OTHER_EXTS[] = {"jpg", "srt", "txt"};

// Distinct titles for almost every video; every twentieth repeats the one
// before it, so duplicate groups are small as in a real collection.
std::string video_stem(int v) {
  int t = v % 20 == 19 ? v - 1 : v;
  std::string title = std::string(WORDS[t % 37]) + "." + WORDS[(t / 37) % 37] + "." + WORDS[(t / 1369) % 37];
  return title + "." + std::to_string(1950 + v % 70) + EXTRAS[v % 6];
}

// ZVN_BENCH_HEALTH_DIR names a folder to build the tree in (when it does
// not exist yet) and to keep afterwards, e.g. for profiling.
struct Tree {
  std::string root;
  std::size_t files = FILES_PER_FOLDER * FOLDERS_PER_GROUP * GROUPS;
  bool keep = false;

  Tree() {
    if (const char* dir = std::getenv("ZVN_BENCH_HEALTH_DIR"); dir && *dir) {
      root = dir;
      keep = true;
      if (fs::exists(root)) return;
    } else {
      std::string pattern = (fs::temp_directory_path() / "zvn-bench-health-XXXXXX").string();
      if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
      root = pattern;
    }
    int n = 0;
    for (int g = 0; g < GROUPS; ++g) {
      for (int f = 0; f < FOLDERS_PER_GROUP; ++f) {
        fs::path folder = fs::path(root) / ("group" + std::to_string(g)) / ("folder" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < FILES_PER_FOLDER; ++i, ++n) {
          int folder_index = n / FILES_PER_FOLDER;
          std::string name;
          if (i < 25) {
            name = video_stem(folder_index * 25 + i) + "." + VIDEO_EXTS[n % 5];
          } else if (i < 35) {
            // The .nfo of one of this folder's videos.
            name = video_stem(folder_index * 25 + (i - 25) * 2) + ".nfo";
          } else {
            name = "extra." + std::to_string(n) + "." + OTHER_EXTS[n % 3];
          }
          std::ofstream(folder / name);
        }
      }
    }
  }
  ~Tree() {
    std::error_code ec;
    if (!keep) fs::remove_all(root, ec);
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

std::size_t run_scan_health(const std::string& root) { return zvn::bench::dispatch_sync("scan_health", zvn::Json{{"path", root}}); }

void run_find(const std::string& root) { zvn::bench::run_shell("find '" + root + "' -type f > /dev/null"); }

void BM_scan_health(benchmark::State& state) {
  const std::string& root = tree().root;
  for (auto _ : state) benchmark::DoNotOptimize(run_scan_health(root));
  state.counters["files"] = static_cast<double>(tree().files);
}
BENCHMARK(BM_scan_health)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_find(benchmark::State& state) {
  const std::string& root = tree().root;
  for (auto _ : state) run_find(root);
  state.counters["files"] = static_cast<double>(tree().files);
}
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The ratio of the fastest runs and of the medians.
void print_ratio() {
  const std::string& root = tree().root;
  auto [scan, find] = zvn::bench::interleaved_millis(21, [&] { run_scan_health(root); }, [&] { run_find(root); });
  double s_min = scan.front(), f_min = find.front();
  double s_med = scan[scan.size() / 2], f_med = find[find.size() / 2];
  std::printf("interleaved, 21 runs each: fastest scan_health %.1f ms / find -type f %.1f ms = %.2fx; "
              "medians %.1f ms / %.1f ms = %.2fx\n",
              s_min, f_min, s_min / f_min, s_med, f_med, s_med / f_med);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_ratio();
  benchmark::Shutdown();
  return 0;
}
