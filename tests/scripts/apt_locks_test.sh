#!/usr/bin/env bash
# install_missing_packages and a busy package manager: lock files in a temp
# folder stand in for apt's and dpkg's, held with fcntl locks as those take
# them; a fake apt-get logs its calls. Needs no root; the real locks are not
# touched.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
T="$(mktemp -d)"
export ZVN_ROOT="$ROOT" T

cleanup() {
  local pid
  if [ -f "$T/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null; done <"$T/pids"
  fi
  rm -rf "$T"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir "$T/bin"
LISTS="$T/lists-lock"
FRONTEND="$T/frontend-lock"
DPKG="$T/dpkg-lock"
ARCHIVES="$T/archives-lock"
touch "$LISTS" "$FRONTEND" "$DPKG" "$ARCHIVES"

# "hold READY FILE..." locks each file, then creates READY and sleeps until
# killed (two minutes at most). "try FILE..." locks without waiting, as apt
# does, and tells who holds a busy one. struct flock as on 64-bit Linux.
cat >"$T/locks.pl" <<'EOF'
use strict; use warnings; use Fcntl qw(:DEFAULT :seek);
my $mode = shift;
my $ready = $mode eq 'hold' ? shift : undef;
my @held;
for my $f (@ARGV) {
  open(my $h, '+<', $f) or die "$f: $!\n";
  my $fl = pack('s s x4 q q i x4', F_WRLCK, SEEK_SET, 0, 0, 0);
  if (!fcntl($h, $mode eq 'hold' ? F_SETLKW : F_SETLK, $fl)) {
    fcntl($h, F_GETLK, $fl);
    my $pid = (unpack('s s x4 q q i x4', $fl))[4];
    print STDERR "E: Could not get lock $f. It is held by process $pid\n";
    exit 100;
  }
  push @held, $h;
}
exit 0 unless defined $ready;
open(my $r, '>', $ready) or die "$ready: $!\n";
close $r;
sleep 120;
EOF

# Logs each call; FAKE_FAIL="STEP MESSAGE" fails that step with the message,
# FAKE_RACE=1 has the first update find its lock just taken by another holder.
cat >"$T/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
step=""
for a in "$@"; do
  case "$a" in update | install) step="$a" ;; esac
done
echo "$step" >>"$T/apt.log"
if [ "${FAKE_RACE:-}" = 1 ] && [ ! -e "$T/raced" ]; then
  touch "$T/raced"
  perl "$T/locks.pl" hold "$T/race-ready" "$T/lists-lock" </dev/null >/dev/null 2>&1 &
  echo "$!" >>"$T/pids"
  echo "$!" >"$T/race-pid"
  for _ in $(seq 200); do [ -e "$T/race-ready" ] && break; sleep 0.05; done
fi
if [ -n "${FAKE_FAIL:-}" ] && [ "${FAKE_FAIL%% *}" = "$step" ]; then
  echo "${FAKE_FAIL#* }" >&2
  exit 100
fi
locks=("$T/lists-lock")
[ "$step" = update ] || locks+=("$T/frontend-lock" "$T/dpkg-lock" "$T/archives-lock")
perl "$T/locks.pl" try "${locks[@]}"
case $? in
  0) ;;
  100) echo "busy" >>"$T/apt.log" && exit 100 ;;
  *) echo "broken" >>"$T/apt.log" && exit 1 ;;
esac
EOF
printf '#!/bin/sh\n' >"$T/bin/node"
cp "$T/bin/node" "$T/bin/npm"
chmod +x "$T/bin/apt-get" "$T/bin/node" "$T/bin/npm"

# Runs install_missing_packages as scripts/run does (set -e on), on the temp
# locks, with nothing missing but the given packages.
cat >"$T/driver.sh" <<'EOF'
source "$ZVN_ROOT/scripts/lib.sh"
APT_PACKAGES=()
APT_LISTS_LOCK="$T/lists-lock"
DPKG_LOCKS=("$T/frontend-lock" "$T/dpkg-lock" "$T/archives-lock")
as_root() { "$@"; }
install_missing_packages "$@"
EOF
export PATH="$T/bin:$PATH"
ABSENT=zvn-test-absent-package

passed=0
failed=0
check() { # NAME then a command that must succeed; tells only failures
  local name="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL - $name"
    sed 's/^/    out: /' "$T/out" 2>/dev/null
    sed 's/^/    err: /' "$T/err" 2>/dev/null
    sed 's/^/    apt: /' "$T/apt.log" 2>/dev/null
  fi
}

# Polls for a condition, for 20 s at most.
wait_until() {
  for _ in $(seq 400); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

hold() { # READY FILE...: starts a holder and waits until it holds; sets HOLDER
  perl "$T/locks.pl" hold "$@" &
  HOLDER=$!
  echo "$HOLDER" >>"$T/pids"
  wait_until test -e "$1"
}

release() {
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

reset_case() {
  rm -f "$T/apt.log" "$T/out" "$T/err" "$T/raced" "$T/race-ready" "$T/race-pid" "$T"/ready-*
  touch "$T/apt.log"
}

waiting_lines() { grep -c "^Waiting for the package manager: " "$T/err"; }
apt_log_is() { [ "$(tr '\n' ' ' <"$T/apt.log")" = "$1" ]; }

# A held lock: the wait is told once, naming the file and its holder, and the
# install goes on once the holder lets go.
wait_case() { # NAME FILE-NAMED FILE-HELD...
  local name="$1" named="$2" run rc
  shift 2
  reset_case
  hold "$T/ready-$name" "$@" || { check "$name: holder starts" false; return; }
  ZVN_APT_LOCK_WAIT=60 bash "$T/driver.sh" "$ABSENT" >"$T/out" 2>"$T/err" &
  run=$!
  echo "$run" >>"$T/pids"
  check "$name: waiting is told" wait_until grep -q "^Waiting for the package manager: $named is held by process $HOLDER (perl) \.\.\.$" "$T/err"
  release "$HOLDER"
  rc=0
  wait "$run" || rc=$?
  check "$name: installs once free" test "$rc" -eq 0
  check "$name: told once" test "$(waiting_lines)" -eq 1
  check "$name: apt ran only when free" apt_log_is "update install "
  check "$name: says what it installs" grep -qx "Installing: $ABSENT" "$T/out"
}
wait_case lists "$LISTS" "$LISTS" "$FRONTEND"
wait_case archives "$ARCHIVES" "$ARCHIVES"

# A holder that stays past the bound: fails naming it, having told the wait
# once over several polls; apt never runs.
reset_case
rc=0
check "bound: holder starts" hold "$T/ready-bound" "$LISTS" "$DPKG"
ZVN_APT_LOCK_WAIT=3 bash "$T/driver.sh" "$ABSENT" >"$T/out" 2>"$T/err" || rc=$?
check "bound: fails" test "$rc" -ne 0
check "bound: names the holder" grep -q "^The package manager is still busy after 3 s: $LISTS is held by process $HOLDER (perl)" "$T/err"
check "bound: told waiting once" test "$(waiting_lines)" -eq 1
check "bound: apt not run" apt_log_is ""

# Nothing missing: no lock is looked at (a bound of 0 would fail on the held
# one) and no package command runs.
rc=0
reset_case
ZVN_APT_LOCK_WAIT=0 bash "$T/driver.sh" >"$T/out" 2>"$T/err" || rc=$?
check "nothing missing: succeeds" test "$rc" -eq 0
check "nothing missing: silent" test ! -s "$T/out" -a ! -s "$T/err"
check "nothing missing: apt not run" apt_log_is ""
release "$HOLDER"

# A bound with a leading zero is read as decimal: "010" is ten seconds, not
# eight, and "08" is a bound, not an error.
reset_case
rc=0
check "leading zero: holder starts" hold "$T/ready-decimal" "$LISTS"
began=$(date +%s%N)
ZVN_APT_LOCK_WAIT=010 bash "$T/driver.sh" "$ABSENT" >"$T/out" 2>"$T/err" || rc=$?
took_ms=$((($(date +%s%N) - began) / 1000000))
check "leading zero: fails" test "$rc" -ne 0
check "leading zero: gives up after ten seconds" grep -q "^The package manager is still busy after 10 s: $LISTS is held" "$T/err"
check "leading zero: waited ten seconds ($took_ms ms)" test "$took_ms" -ge 9000
check "leading zero: apt not run" apt_log_is ""
release "$HOLDER"
reset_case
rc=0
ZVN_APT_LOCK_WAIT=08 bash "$T/driver.sh" "$ABSENT" >"$T/out" 2>"$T/err" || rc=$?
check "08: installs" test "$rc" -eq 0
check "08: apt ran" apt_log_is "update install "
check "08: no error" test ! -s "$T/err"

# The lock is taken between the check and apt's start: apt fails on it, the
# wait starts again and the update is retried.
reset_case
FAKE_RACE=1 ZVN_APT_LOCK_WAIT=60 bash "$T/driver.sh" "$ABSENT" >"$T/out" 2>"$T/err" &
run=$!
echo "$run" >>"$T/pids"
check "race: waits for the new holder" wait_until grep -q "^Waiting for the package manager: $LISTS is held by process [0-9]* (perl)" "$T/err"
race_pid="$(cat "$T/race-pid" 2>/dev/null)"
check "race: names the new holder" grep -q "held by process $race_pid (perl)" "$T/err"
release "$race_pid"
rc=0
wait "$run" || rc=$?
check "race: installs" test "$rc" -eq 0
check "race: update retried" apt_log_is "update busy update install "
check "race: apt's lock message not shown" test "$(grep -c "Could not get lock" "$T/err")" -eq 0

# Other failures of apt return at once with apt's message, not retried.
while IFS='|' read -r name step message; do
  reset_case
  rc=0
  FAKE_FAIL="$step $message" ZVN_APT_LOCK_WAIT=30 bash "$T/driver.sh" "$ABSENT" >"$T/out" 2>"$T/err" || rc=$?
  check "$name: fails with apt's status" test "$rc" -eq 100
  check "$name: apt's message shown" grep -qxF "$message" "$T/err"
  check "$name: not retried" test "$(grep -c "^$step$" "$T/apt.log")" -eq 1
  check "$name: no install after a failed update" test "$step" = install -o "$(grep -c '^install$' "$T/apt.log")" -eq 0
done <<EOF
unknown package|install|E: Unable to locate package $ABSENT
update fails|update|E: Some index files failed to download. They have been ignored, or old ones used instead.
lock file unusable|install|E: Could not open lock file $FRONTEND - open (13: Permission denied)
EOF

echo "apt-locks: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
