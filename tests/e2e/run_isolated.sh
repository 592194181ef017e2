#!/bin/bash
# Runs one end-to-end test command in a private network namespace with only loopback up, a fresh
# HOME, and an X server: the caller's DISPLAY when there is one, else an Xvfb of its own.
# Usage: run_isolated.sh COMMAND [ARG...]   (as root: unshare and ip need it)
set -u

if [ "${VESTRAL_E2E_ISOLATED:-}" != 1 ]; then
  export VESTRAL_E2E_ISOLATED=1
  exec unshare --net -- "$0" "$@"
fi

ip link set lo up || { echo "run_isolated: cannot bring up loopback" >&2; exit 1; }

work=$(mktemp -d /tmp/vestral-e2e.XXXXXX)
home="$work/home"
mkdir "$home"
# shellcheck source=../../tools/xvfb.sh
source "$(dirname "$0")/../../tools/xvfb.sh"
cleanup() {
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$home"
# Everything the program keeps goes under the fresh HOME.
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR WAYLAND_DISPLAY

# -noreset: the server stays as it is between two runs of the program in one test.
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb -noreset || { echo "run_isolated: no X server" >&2; exit 1; }
fi

# In the background, so that a TERM from the test driver reaches the test (which ends its own
# children) before this script cleans up.
"$@" &
test_pid=$!
trap 'kill -TERM "$test_pid" 2>/dev/null; wait "$test_pid"; exit 143' TERM INT
wait "$test_pid"
