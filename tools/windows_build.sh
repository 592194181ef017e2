#!/usr/bin/env bash
# The Windows x86-64 build: configures the tree with the mingw-w64 cross toolchain and warnings
# as errors, builds vestral.exe and the Windows tests in build-windows/ (or
# $VESTRAL_WINDOWS_BUILD_DIR), then runs the tests with CTest under Wine, in a fresh WINEPREFIX
# made for this run and removed after it. Windows that the tests open go to $DISPLAY when it is
# set, else to an Xvfb of this script's own. Exits non-zero when anything fails.
#   tools/windows_build.sh [extra cmake options...]
# Needs (Debian 12), besides what the Linux build needs (cmake, libbrotli-dev and
# nlohmann-json3-dev for the build machine's pack_assets and JSON headers):
# g++-mingw-w64-x86-64-posix wine64 googletest python3-pefile xvfb xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${VESTRAL_WINDOWS_BUILD_DIR:-build-windows}
wine=/usr/lib/wine/wine64
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# A build folder configured from another source folder (the tree's old separate Windows root)
# cannot be reused.
if [[ -f $build_dir/CMakeCache.txt ]]; then
  configured_from=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build_dir/CMakeCache.txt")
  if [[ $(cd "$configured_from" 2>/dev/null && pwd -P) != "$(pwd -P)" ]]; then rm -rf "$build_dir"; fi
fi

# -O2 as the Linux build, without debug information, which makes the static programs ten
# times larger and their links slow. (Release's -O3 draws false -Wrestrict warnings from g++ 12.)
cmake -S . -B "$build_dir" "${generator[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release -DVESTRAL_WERROR=ON \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc 2>/dev/null || echo 2)"

# shellcheck source=tools/xvfb.sh
source tools/xvfb.sh
cleanup() {
  if [[ -n ${WINEPREFIX:-} && -d $WINEPREFIX ]]; then
    WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  stop_xvfb
}
trap cleanup EXIT

if [[ -z ${DISPLAY:-} ]]; then start_xvfb -noreset || exit 1; fi

# A prefix of this run's own, so that runs at the same time share no Wine state.
WINEPREFIX=$(mktemp -d /tmp/vestral-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=/usr/lib/wine/wineserver64
# A slow first boot of the prefix on a busy machine is waited for; one that hangs is not.
wine_step() {  # wine_step <what> <seconds> <command...>
  local what=$1 limit=$2; shift 2
  local status=0
  timeout "$limit" "$@" >/dev/null 2>&1 || status=$?
  if ((status == 124)); then echo "windows_build: $what did not finish within $limit s" >&2; exit 1; fi
  return "$status"
}
wine_step "wineboot --init" 600 "$wine" wineboot --init || { echo "windows_build: wineboot --init failed" >&2; exit 1; }
# No debugger on a crash: a test that makes a process crash wants it to end, not to be
# inspected.
wine_step "removing the AeDebug debugger" 300 "$wine" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f || true
wine_step "wineboot --shutdown" 300 "$wine" wineboot --shutdown || true
# Until the server has written the registry and ended, so every test starts on the finished
# prefix. (A persistent server would keep Wine's service processes, and the output pipes they
# inherit from the first test, open for good: CTest would wait on them for ever.)
wine_step "the Wine server's end" 300 "$wineserver" -w || true

cd "$build_dir"
# --timeout: the limit of a test that sets none. In a network namespace with only loopback up,
# as the Linux window tests: nothing that the program or a stand-in runtime does reaches out.
# (Wine's server and the X server are reached through files, which the namespace keeps.)
tests=(ctest --output-on-failure --timeout 600 -j "$(nproc 2>/dev/null || echo 2)")
if unshare --net true 2>/dev/null; then
  unshare --net bash -c 'ip link set lo up && exec "$@"' isolated "${tests[@]}"
else
  "${tests[@]}"
fi
