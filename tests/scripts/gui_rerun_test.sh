#!/usr/bin/env bash
# run_gui_tests: a failed GUI test runs once more only when its page's web
# process crashed under it and its failure is the dead page itself. A fake
# ctest plays each run from a scenario, writing the lists as the GUI harness
# does; a fake xvfb-run runs its command as it is.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
T="$(mktemp -d)"
export ZVN_ROOT="$ROOT" T
trap 'rm -rf "$T"' EXIT
trap 'exit 1' INT TERM HUP

mkdir -p "$T/bin" "$T/build/Testing/Temporary"

cat >"$T/bin/xvfb-run" <<'EOF'
#!/usr/bin/env bash
[ "$1" = -a ] && shift
exec "$@"
EOF

# FAKE_RUNS holds one word per run: "-" when every test passes, else the
# failed tests separated by commas, a "!" after those whose driver log shows
# the page's crash, a "~" after those with a failure that is not the dead
# page itself or that end their page on purpose.
# Each call is logged with its options to ctest.log.
cat >"$T/bin/ctest" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$T/ctest.log"
read -r -a runs <<<"$FAKE_RUNS"
run="${runs[$(($(wc -l <"$T/ctest.log") - 1))]:-missing}"
build="$T/build"
if [ "$run" = - ]; then
  echo "100% tests passed, 0 tests failed out of 3"
  exit 0
fi
: >"$build/Testing/Temporary/LastTestsFailed.log"
n=0
IFS=, read -r -a tests <<<"$run"
for t in "${tests[@]}"; do
  n=$((n + 1))
  name="${t%%[~!]*}"
  echo "$n:$name" >>"$build/Testing/Temporary/LastTestsFailed.log"
  [[ $t != *!* ]] || echo "$name" >>"$build/gui-page-crashes.txt"
  [[ $t != *~* ]] || echo "$name" >>"$build/gui-other-failures.txt"
  echo "  $n/3 Test  #$n: $name ....***Failed"
done
exit 8
EOF
chmod +x "$T/bin/xvfb-run" "$T/bin/ctest"

cat >"$T/driver.sh" <<'EOF'
source "$ZVN_ROOT/scripts/lib.sh"
BUILD_DIR="$T/build"
run_gui_tests
EOF
export PATH="$T/bin:$PATH"

passed=0
failed=0
# Each case: name | runs | passes (0) or fails (1) | the ctest calls' options
# past the common ones, "+" between calls.
while IFS='|' read -r name runs want calls; do
  rm -f "$T/ctest.log" "$T/build/Testing/Temporary/LastTestsFailed.log"
  # Lists left by an earlier run are not taken for this one's.
  echo "Stale.Crash" >"$T/build/gui-page-crashes.txt"
  printf 'A.One\nB.Two\n' >"$T/build/gui-other-failures.txt"
  rc=0
  FAKE_RUNS="$runs" bash "$T/driver.sh" >"$T/out" 2>&1 || rc=$?
  got="$(sed -e 's/^--test-dir [^ ]* -L gui --no-tests=error --output-on-failure --timeout 300 *//' "$T/ctest.log" |
    paste -sd+)"
  # A second call is announced; a single one is not.
  told=0
  grep -q "^== the page's web process crashed under these GUI tests; they run once more:" "$T/out" && told=1
  [ "$rc" -eq 0 ] && outcome=0 || outcome=1
  [ "$got" = "${got#*+}" ] && want_told=0 || want_told=1
  if [ "$outcome" = "$want" ] && [ "$got" = "$calls" ] && [ "$told" = "$want_told" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL - $name: exit $rc (want $want), calls '$got' (want '$calls')"
    sed 's/^/    out: /' "$T/out"
  fi
done <<'EOF'
all pass|-|0|
a crash, then a pass|A.One! -|0|+--rerun-failed
two crashes, then a pass|A.One!,B.Two! -|0|+--rerun-failed
a crash, then it fails again|A.One! A.One!|1|+--rerun-failed
a crash, then another failure|A.One! A.One|1|+--rerun-failed
a crash and another failure|A.One!,B.Two|1|
a failure alone|B.Two|1|
a failure named in an earlier run's list|Stale.Crash|1|
a failure before the crash|A.One!~|1|
a crash beside a test that kills its page on purpose|A.One!,F.Kill!~|1|
EOF

# The rerun names the tests it runs again.
rm -f "$T/ctest.log"
FAKE_RUNS="P/Suite.Case/0! -" bash "$T/driver.sh" >"$T/out" 2>&1
if grep -qx "   P/Suite.Case/0" "$T/out"; then passed=$((passed + 1)); else
  failed=$((failed + 1))
  echo "FAIL - the rerun names its tests"
  sed 's/^/    out: /' "$T/out"
fi

echo "gui-rerun: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
