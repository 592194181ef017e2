#!/usr/bin/env bash
# One entry point for a Debian 12 machine, run as root:
#   ./dev.sh start   install what is missing, build, start VESTRAL
#   ./dev.sh test    install what is missing, build with warnings as errors, run every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libpng-dev nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils iproute2 util-linux python3 nodejs fonts-dejavu-core
)
# The test command also cross-builds the Windows program and runs it under Wine, and fuzzes.
TEST_PACKAGES=(
  g++-mingw-w64-x86-64-posix wine64 googletest python3-pefile
  clang-16 libclang-rt-16-dev
)

UPDATED=
install_missing() {  # install_missing <apt options> <packages...>
  local options=$1; shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    [[ -n $UPDATED ]] || apt-get update
    UPDATED=1
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y $options "${missing[@]}"
  fi
}

ncpu() { nproc 2>/dev/null || echo 2; }

build() {  # build <dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(ncpu)"
}

# The window tests' X server, unless the caller has one.
start_test_display() {
  if [[ -n "${DISPLAY:-}" ]]; then return; fi
  # shellcheck source=tools/xvfb.sh
  source tools/xvfb.sh
  start_xvfb -noreset || exit 1
  trap stop_xvfb EXIT
}

case "${1:-}" in
  start)
    install_missing --no-install-recommends "${PACKAGES[@]}"
    build build
    exec ./build/src/vestral
    ;;
  test)
    install_missing --no-install-recommends "${PACKAGES[@]}"
    # Wine needs the X libraries and fonts it only recommends.
    install_missing "" "${TEST_PACKAGES[@]}"
    build build -DVESTRAL_WERROR=ON -DVESTRAL_BENCH=ON
    start_test_display
    # A limit for the tests that set none (the unit tests run children that could hang): one that
    # hangs fails instead of stalling the run.
    (cd build && ctest --output-on-failure --timeout 600 -j "$(ncpu)")
    # The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
    build build-sanitize -DVESTRAL_WERROR=ON -DVESTRAL_SANITIZE=ON -DVESTRAL_WINDOW_TESTS=OFF
    (cd build-sanitize && ctest --output-on-failure --timeout 600 -j "$(ncpu)" -LE e2e)
    # The Windows program, cross-built, its tests under Wine.
    tools/windows_build.sh
    # Every fuzz target for a bounded time from its seed corpus.
    fuzz/run_all.sh 45
    ;;
  *)
    echo "usage: $0 start|test" >&2
    exit 2
    ;;
esac
