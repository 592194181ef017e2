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

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

ncpu() { nproc 2>/dev/null || echo 2; }

build() {  # build <dir> <cmake options...>
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(ncpu)"
}

start_xvfb() {
  if [[ -n "${DISPLAY:-}" ]]; then return; fi
  local n=99
  while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill $XVFB_PID 2>/dev/null || true' EXIT
  export DISPLAY=":$n"
  for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && return; sleep 0.1; done
  echo "Xvfb did not start" >&2
  exit 1
}

case "${1:-}" in
  start)
    install_missing
    build build
    exec ./build/src/vestral
    ;;
  test)
    install_missing
    build build -DVESTRAL_WERROR=ON -DVESTRAL_BENCH=ON
    start_xvfb
    (cd build && ctest --output-on-failure -j "$(ncpu)")
    # The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
    build build-sanitize -DVESTRAL_WERROR=ON -DVESTRAL_SANITIZE=ON
    (cd build-sanitize && ctest --output-on-failure -j "$(ncpu)" -LE e2e)
    ;;
  *)
    echo "usage: $0 start|test" >&2
    exit 2
    ;;
esac
