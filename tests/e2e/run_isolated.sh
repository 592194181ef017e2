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
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$home"
# Everything the program keeps goes under the fresh HOME.
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_RUNTIME_DIR WAYLAND_DISPLAY

if [ -z "${DISPLAY:-}" ]; then
  # -displayfd picks a free display number and writes it once the server is ready.
  number_file="$work/display"
  # -noreset: the server stays as it is between two runs of the program in one test.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$number_file" ]; then
    echo "run_isolated: Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$number_file")"
fi

# In the background, so that a TERM from the test driver reaches the test (which ends its own
# children) before this script cleans up.
"$@" &
test_pid=$!
trap 'kill -TERM "$test_pid" 2>/dev/null; wait "$test_pid"; exit 143' TERM INT
wait "$test_pid"
