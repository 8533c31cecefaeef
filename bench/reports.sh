#!/usr/bin/env bash
# Report-dialog benchmark of the real window under Xvfb (not a timed test):
#   bench/reports.sh [BUILD_DIR] [RUNS] [COUNT...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
RUNS="${2:-3}"
COUNTS=("${@:3}")
cmake --build "$BUILD_DIR" --target zorvane_automation >/dev/null
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
if [ -n "${DISPLAY:-}" ]; then
  exec node "$ROOT/bench/reports.mjs" "$BUILD_DIR" "$RUNS" "${COUNTS[@]}"
fi
exec xvfb-run -a -s "-screen 0 1280x900x24" node "$ROOT/bench/reports.mjs" "$BUILD_DIR" "$RUNS" "${COUNTS[@]}"
