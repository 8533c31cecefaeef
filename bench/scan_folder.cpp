// scan_folder through the dispatcher against `find DIR -maxdepth 1 -type f`
// on the same generated folder: 20,000 files, half of them videos.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int FILES = 20000;

const char* const TITLES[] = {"Alien", "Heat", "Blade.Runner", "The.Matrix", "Amelie",
                              "Se7en", "Arrival", "Solaris", "Stalker", "Ran"};
const char* const EXTRAS[] = {"", ".1080p.BluRay", ".2160p.HDR10", ".Directors.Cut", ".Extended", ".DVDRip"};
const char* const VIDEO_EXTS[] = {"mkv", "mp4", "avi", "MKV", "m2ts"};
const char* const OTHER_EXTS[] = {"nfo", "srt", "jpg", "txt", "mkv.part"};

// Creates a fresh temporary folder holding FILES empty files and removes it with its contents when
// destroyed.
struct Folder {
  std::string root;

  Folder() {
    std::string pattern = (fs::temp_directory_path() / "zvn-bench-scan-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    for (int n = 0; n < FILES; ++n) {
      // Even n get a video extension and odd n another one, both picked by n / 2 % 5; the number n
      // keeps every name unique. For example n = 3 gives "The.Matrix.1953.Directors.Cut.3.srt".
      std::string name = std::string(TITLES[n % 10]) + "." + std::to_string(1950 + n % 70) + EXTRAS[n % 6] + "." +
                         std::to_string(n) + "." + (n % 2 == 0 ? VIDEO_EXTS[n / 2 % 5] : OTHER_EXTS[n / 2 % 5]);
      // O_EXCL makes creation fail if the name already exists, so a name clash becomes an
      // exception rather than one shared file.
      int fd = ::open((root + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0) throw std::runtime_error("cannot create " + name);
      ::close(fd);
    }
  }
  ~Folder() {
    std::error_code ec;
    // The error_code overload keeps a removal failure from throwing out of the destructor.
    fs::remove_all(root, ec);
  }
};

// Function-local static: the folder is built on first use, shared by both benchmarks and
// print_ratio, and removed at program exit.
Folder& folder() {
  static Folder f;
  return f;
}

std::size_t run_scan_folder(const std::string& root) { return zvn::bench::dispatch_sync("scan_folder", zvn::Json{{"path", root}}); }

// The root is single-quoted for the shell, and -maxdepth 1 keeps find to the folder's own entries.
void run_find(const std::string& root) { zvn::bench::run_shell("find '" + root + "' -maxdepth 1 -type f > /dev/null"); }

void BM_scan_folder(benchmark::State& state) {
  const std::string& root = folder().root;
  for (auto _ : state) benchmark::DoNotOptimize(run_scan_folder(root));
  state.counters["files"] = FILES;
}
BENCHMARK(BM_scan_folder)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_find(benchmark::State& state) {
  const std::string& root = folder().root;
  for (auto _ : state) run_find(root);
  state.counters["files"] = FILES;
}
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Medians of interleaved runs and their ratio.
void print_ratio() {
  const std::string& root = folder().root;
  // Alternating the two commands over 25 runs; in the sorted lists index 12 is the median.
  auto [scan, find] = zvn::bench::interleaved_millis(25, [&] { run_scan_folder(root); }, [&] { run_find(root); });
  double s = scan[scan.size() / 2], f = find[find.size() / 2];
  std::printf("interleaved medians over 25 runs: scan_folder %.2f ms, find -maxdepth 1 -type f %.2f ms, ratio %.2fx\n",
              s, f, s / f);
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
