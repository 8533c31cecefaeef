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

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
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
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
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
