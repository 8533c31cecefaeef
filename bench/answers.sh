#!/usr/bin/env bash
# Answer-speed benchmark of whole processes: zvn-invoke against `find` doing
# the same system calls, run in alternation, medians of one run:
#   bench/answers.sh [BUILD_DIR] [RUNS] [OTHER_ZVN_INVOKE]
# Prints each median and the ratio (or the time per path) with its target;
# another zvn-invoke (say an older build) is measured in the same alternation.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
RUNS="${2:-21}"
INVOKE="$BUILD_DIR/zvn-invoke"
OTHER="${3:-}"
[ -x "$INVOKE" ] || cmake --build "$BUILD_DIR" --target zvn-invoke >/dev/null

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config"
mkdir -p "$HOME"

# Distinct letter-only titles (digits could look like a year).
titles() {
  awk -v n="$1" 'BEGIN {
    for (i = 0; i < n; i++) {
      s = ""; v = i
      do { s = s sprintf("%c", 97 + v % 26); v = int(v / 26) } while (v > 0)
      print "Film." s ".Story." (1950 + i % 70) ".1080p.BluRay.x264"
    }
  }'
}

# scan_folder: 20,000 videos in one folder.
FOLDER="$WORK/folder"
mkdir -p "$FOLDER"
(cd "$FOLDER" && titles 20000 | sed 's/$/.mkv/' | xargs touch)

# scan_health: 100,000 videos in 2,000 folders, a third with their .nfo.
TREE="$WORK/tree"
mkdir -p "$TREE"
titles 100000 | awk -v root="$TREE" '{
  dir = root "/d" int((NR - 1) / 50)
  print dir "/" $0 ".mkv"
  if (NR % 3 == 0) print dir "/" $0 ".nfo"
}' >"$WORK/tree.list"
awk -v root="$TREE" 'BEGIN { for (i = 0; i < 2000; i++) print root "/d" i }' | xargs mkdir -p
xargs touch <"$WORK/tree.list"

# preview_renames: 10,000 paths in 8 calls of one process.
PREVIEW_ARGS=()
for call in 0 1 2 3 4 5 6 7; do
  body="$(titles 10000 | sed -n "$((call * 1250 + 1)),$(((call + 1) * 1250))p" |
    awk 'BEGIN { printf "{\"learnedFilters\":[\"sparks\"],\"pattern\":\"{title} ({year})\",\"paths\":[" }
         { printf "%s\"/movies/%s.mkv\"", (NR > 1 ? "," : ""), $0 }
         END { printf "]}" }')"
  PREVIEW_ARGS+=(preview_renames "$body")
done

# Runs a command quietly and prints its wall time and its processor time
# (user + system), in microseconds, timed from its spawn: the shell's own
# cost of expanding a long argument list is not the command's.
time_us() { python3 "$ROOT/bench/spawn_time.py" "$@"; }
# Median of column $1.
median() { awk -v c="$1" '{ print $c }' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

check_ok() {
  local out
  out="$("$@" | cut -c1-3 | sort -u)"
  [ "$out" = "ok " ] || { echo "not answered ok: $1 $2" >&2; "$@" | head -c 300 >&2; exit 1; }
}
check_ok "$INVOKE" scan_folder "{\"path\":\"$FOLDER\"}"
check_ok "$INVOKE" scan_health "{\"path\":\"$TREE\"}"
check_ok "$INVOKE" "${PREVIEW_ARGS[@]}"

: >"$WORK/scan" >"$WORK/find1" >"$WORK/health" >"$WORK/find2" >"$WORK/preview"
for ((r = 0; r < RUNS; r++)); do
  time_us "$INVOKE" scan_folder "{\"path\":\"$FOLDER\"}" >>"$WORK/scan"
  time_us find "$FOLDER" -maxdepth 1 -type f -printf '%s %p\n' >>"$WORK/find1"
  time_us "$INVOKE" scan_health "{\"path\":\"$TREE\"}" >>"$WORK/health"
  time_us find "$TREE" -type f >>"$WORK/find2"
  time_us "$INVOKE" "${PREVIEW_ARGS[@]}" >>"$WORK/preview"
  if [ -n "$OTHER" ]; then
    time_us "$OTHER" scan_folder "{\"path\":\"$FOLDER\"}" >>"$WORK/other_scan"
    time_us "$OTHER" scan_health "{\"path\":\"$TREE\"}" >>"$WORK/other_health"
    time_us "$OTHER" "${PREVIEW_ARGS[@]}" >>"$WORK/other_preview"
  fi
done

echo "medians of $RUNS interleaved runs"
for column in 1 2; do
  scan="$(median $column <"$WORK/scan")" find1="$(median $column <"$WORK/find1")"
  health="$(median $column <"$WORK/health")" find2="$(median $column <"$WORK/find2")"
  preview="$(median $column <"$WORK/preview")"
  awk -v s="$scan" -v f1="$find1" -v h="$health" -v f2="$find2" -v p="$preview" -v c="$column" 'BEGIN {
    printf "%s\n", c == 1 ? "wall time:" : "processor time (user + system):"
    printf "  scan_folder 20000 files:     %8.1f ms  find %8.1f ms  ratio %.2fx (target <= 1.40x)\n", s / 1000, f1 / 1000, s / f1
    printf "  scan_health 100000 videos:   %8.1f ms  find %8.1f ms  ratio %.2fx (target <= 2.50x)\n", h / 1000, f2 / 1000, h / f2
    printf "  preview_renames 10000 paths: %8.1f ms  %.2f us per path (target <= 5.00 us)\n", p / 1000, p / 10000
  }'
  if [ -n "$OTHER" ]; then
    awk -v s="$(median $column <"$WORK/other_scan")" -v f1="$find1" -v h="$(median $column <"$WORK/other_health")" \
      -v f2="$find2" -v p="$(median $column <"$WORK/other_preview")" 'BEGIN {
      printf "  other: scan_folder %.2fx, scan_health %.2fx, preview_renames %.2f us per path\n", s / f1, h / f2, p / 10000
    }'
  fi
done
