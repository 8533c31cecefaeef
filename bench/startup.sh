#!/usr/bin/env bash
# Start-up benchmark of the real window under Xvfb (not a timed test):
#   bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
RUNS="${2:-7}"
cmake --build "$BUILD_DIR" --target zorvane_automation >/dev/null
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
if [ -n "${DISPLAY:-}" ]; then
  exec node "$ROOT/bench/startup.mjs" "$BUILD_DIR" "$RUNS"
fi
exec xvfb-run -a node "$ROOT/bench/startup.mjs" "$BUILD_DIR" "$RUNS"
