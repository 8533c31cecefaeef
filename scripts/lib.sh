# Shared by scripts/run and scripts/test: installs what is missing, builds.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${ZVN_BUILD_DIR:-$ROOT/build}"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ca-certificates
  nlohmann-json3-dev libexpected-dev libicu-dev libcurl4-openssl-dev libssl-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libxml2-utils
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli
  xvfb xauth webkit2gtk-driver
  libpng-dev libx11-dev librsvg2-bin
)

# Only scripts/fuzz installs these (libFuzzer needs clang 16 for C++20).
FUZZ_APT_PACKAGES=(clang-16 libclang-rt-16-dev)

# apt and dpkg hold these with fcntl locks while they run: an update needs
# the lists lock, an install all of them.
APT_LISTS_LOCK=/var/lib/apt/lists/lock
DPKG_LOCKS=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Prints "process PID (NAME)" when a process holds an fcntl lock on the file,
# nothing otherwise. /proc/locks names the file by device and inode.
lock_holder() {
  local st dev ino major minor kind pid id comm
  st="$(stat -L -c '%d %i' -- "$1" 2>/dev/null)" || return 0
  read -r dev ino <<<"$st"
  major=$(((dev >> 8 & 0xfff) | (dev >> 32 & ~0xfff)))
  minor=$(((dev & 0xff) | (dev >> 12 & ~0xff)))
  # Lines of waiters have "->" where the kind stands.
  while read -r _ kind _ _ pid id _; do
    [[ $kind == POSIX || $kind == OFDLCK ]] || continue
    [[ $id =~ ^([0-9a-f]+):([0-9a-f]+):([0-9]+)$ ]] || continue
    [ "${BASH_REMATCH[3]}" = "$ino" ] || continue
    ((16#${BASH_REMATCH[1]} == major && 16#${BASH_REMATCH[2]} == minor)) || continue
    comm="$(cat "/proc/$pid/comm" 2>/dev/null)" || comm=""
    if [ -n "$comm" ]; then
      echo "process $pid ($comm)"
    elif [ "$pid" -gt 0 ]; then
      echo "process $pid"
    else
      echo "another process"
    fi
    return 0
  done </proc/locks
}

# The waits below share the caller's apt_wait (seconds allowed in all),
# apt_deadline (a value of $SECONDS) and apt_told (whether the wait was told).

# Returns once none of the given lock files is held, saying once who holds
# one; fails naming the holder when the deadline passes first.
wait_for_locks() {
  local file holder
  while :; do
    holder=""
    for file in "$@"; do
      holder="$(lock_holder "$file")"
      [ -z "$holder" ] || break
    done
    [ -n "$holder" ] || return 0
    if [ "$SECONDS" -ge "$apt_deadline" ]; then
      echo "The package manager is still busy after ${apt_wait} s: $file is held by $holder; try again when it has finished." >&2
      return 1
    fi
    if [ "$apt_told" -eq 0 ]; then
      echo "Waiting for the package manager: $file is held by $holder ..." >&2
      apt_told=1
    fi
    sleep 1
  done
}

# Whether apt's messages tell that it found one of its locks taken: its own
# (English) words, or a lock file it names that is held now.
apt_lock_taken() {
  local f
  for f in "$APT_LISTS_LOCK" "${DPKG_LOCKS[@]}"; do
    [[ $1 == *"$f"* ]] || continue
    [[ $1 == *"Could not get lock"* || $1 == *"is another process using it"* ]] && return 0
    [ -z "$(lock_holder "$f")" ] || return 0
  done
  return 1
}

# Runs apt-get with the arguments after "--" once the lock files before it are
# free. A lock taken again before apt-get got it means waiting and trying
# again; any other failure returns at once with apt's messages.
apt_get_when_free() {
  local locks=() err rc
  while [ "$1" != -- ]; do
    locks+=("$1")
    shift
  done
  shift
  while :; do
    wait_for_locks "${locks[@]}" || return 1
    rc=0
    # Only apt's stderr is read; its stdout goes where the caller sends it.
    { err="$(as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1 >&3 3>&-)"; } 3>&1 || rc=$?
    if [ "$rc" -ne 0 ] && apt_lock_taken "$err"; then
      if [ "$SECONDS" -lt "$apt_deadline" ]; then
        sleep 1
        continue
      fi
      printf '%s\n' "$err" >&2
      echo "The package manager is still busy after ${apt_wait} s; try again when it has finished." >&2
      return "$rc"
    fi
    [ -z "$err" ] || printf '%s\n' "$err" >&2
    return "$rc"
  done
}

install_missing_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
  fi
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    # Waits at most ZVN_APT_LOCK_WAIT seconds in all for a busy package manager.
    local apt_wait="${ZVN_APT_LOCK_WAIT:-600}" apt_told=0 apt_deadline
    if ! [[ $apt_wait =~ ^[0-9]+$ ]]; then
      echo "ZVN_APT_LOCK_WAIT must be a number of seconds, not '$apt_wait'" >&2
      return 1
    fi
    # Decimal, leading zeros and all ("010" is ten seconds).
    apt_wait=$((10#$apt_wait))
    apt_deadline=$((SECONDS + apt_wait))
    apt_get_when_free "$APT_LISTS_LOCK" -- update -qq || return
    # apt itself waits a little for dpkg's locks taken again just before it.
    apt_get_when_free "$APT_LISTS_LOCK" "${DPKG_LOCKS[@]}" -- install -y -qq --no-install-recommends \
      -o DPkg::Lock::Timeout=10 "${missing[@]}" >/dev/null || return
  fi
}

install_frontend_modules() {
  if [ -f "$ROOT/frontend/package-lock.json" ]; then
    local stamp="$ROOT/frontend/node_modules/.zvn-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$ROOT/frontend/package-lock.json" "$stamp"; then
      (cd "$ROOT/frontend" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$ROOT/frontend/package-lock.json" "$stamp"
    fi
  fi
}

build_frontend() {
  if [ -f "$ROOT/frontend/package.json" ]; then
    (cd "$ROOT/frontend" && npm run --silent build)
  fi
}

# Configures the build folder with the given options (the cache keeps the
# earlier ones).
configure_native() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Builds the given targets (all without any) of a configured folder, showing
# ninja's output without its progress lines; ninja's exit status is kept.
build_targets() {
  local dir="$1"
  shift
  local targets=()
  [ "$#" -eq 0 ] || targets=(--target "$@")
  cmake --build "$dir" -j"${ZVN_JOBS:-$(nproc)}" "${targets[@]}" | { grep -v '^\[' || true; }
}

build_native() {
  configure_native "$@"
  build_targets "$BUILD_DIR"
}

# One run of the GUI tests under Xvfb, one test at a time; extra options go
# to ctest.
gui_ctest() {
  NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory xvfb-run -a \
    ctest --test-dir "$BUILD_DIR" -L gui --no-tests=error --output-on-failure --timeout 300 "$@" |
    grep -v -E " Passed |^ *Start "
}

# True when tests failed, each is named in CRASHES and none in OTHERS (full
# test names a line); FAILED is ctest's list of failed tests, "NUMBER:NAME" a
# line.
only_page_crashes_failed() {
  local failed="$1" crashes="$2" others="$3" line none=1
  [ -s "$failed" ] && [ -s "$crashes" ] || return 1
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -qxF -- "${line#*:}" "$crashes" || return 1
    ! grep -qxF -- "${line#*:}" "$others" 2>/dev/null || return 1
    none=0
  done <"$failed"
  return "$none"
}

# The GUI tests. A test whose page's web process crashed under it failed by
# WebKit's fault, not its own. A failed test lists itself in
# gui-page-crashes.txt when its driver log shows the crash, and in
# gui-other-failures.txt when one of its failures is not the dead page itself
# (it failed before the crash, or otherwise) or it ends its page on purpose.
# When every failed test is in the first list and none in the second, those
# run once more and their second run counts; any other failure stands.
run_gui_tests() {
  local crashes="$BUILD_DIR/gui-page-crashes.txt" others="$BUILD_DIR/gui-other-failures.txt"
  local failed="$BUILD_DIR/Testing/Temporary/LastTestsFailed.log"
  rm -f "$crashes" "$others"
  gui_ctest && return 0
  only_page_crashes_failed "$failed" "$crashes" "$others" || return 1
  echo "== the page's web process crashed under these GUI tests; they run once more:"
  sed 's/^[0-9]*:/   /' "$failed"
  gui_ctest --rerun-failed
}
