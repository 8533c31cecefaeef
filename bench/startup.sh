#!/usr/bin/env bash
# Start-up benchmark of the real window under Xvfb (not a timed test):
#   bench/startup.sh [BUILD_DIR] [RUNS] [OTHER_BUILD_DIR...]
# Further build folders are measured in alternation with the first, e.g. one
# configured from a checkout without frontend/dist to compare the placeholder.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
RUNS="${2:-7}"
OTHERS=("${@:3}")
for dir in "$BUILD_DIR" "${OTHERS[@]}"; do
  cmake --build "$dir" --target zorvane_automation >/dev/null
done
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
if [ -n "${DISPLAY:-}" ]; then
  exec node "$ROOT/bench/startup.mjs" "$BUILD_DIR" "$RUNS" "${OTHERS[@]}"
fi
exec xvfb-run -a node "$ROOT/bench/startup.mjs" "$BUILD_DIR" "$RUNS" "${OTHERS[@]}"
