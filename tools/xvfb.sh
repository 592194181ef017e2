# Sourced by the scripts that need an X server of their own (bash).
# start_xvfb [XVFB OPTIONS...]: starts Xvfb on a free display number, waits with a bounded limit
# until it takes connections, exports DISPLAY and sets xvfb_pid. Returns non-zero, saying why,
# when no server came up.
# stop_xvfb: ends that server, if one was started. Both work under set -e.
#
# The number is given explicitly, from 100 up: Xvfb then takes /tmp/.X<n>-lock atomically, and a
# server that loses the race for a number ends at once and the next number is tried. -displayfd
# is not used: this Xvfb writes no lock file with it, and its choice rests on the abstract socket,
# which each network namespace has apart, so servers started inside the tests' namespaces all pick
# :0 and replace each other's /tmp/.X11-unix/X0.

start_xvfb() {
  local limit=${VESTRAL_XVFB_START_SECONDS:-60}
  local deadline=$((SECONDS + limit))
  local n=${VESTRAL_XVFB_FIRST_DISPLAY:-100}
  local lock owner
  xvfb_pid=
  while ((SECONDS < deadline)); do
    if [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; then
      n=$((n + 1))
      continue
    fi
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp "$@" >/dev/null 2>&1 &
    xvfb_pid=$!
    lock=/tmp/.X$n-lock
    while ((SECONDS < deadline)) && kill -0 "$xvfb_pid" 2>/dev/null; do
      owner=$({ tr -d ' \n' <"$lock"; } 2>/dev/null || true)
      if [[ $owner == "$xvfb_pid" ]] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      kill "$xvfb_pid" 2>/dev/null || true
      echo "Xvfb :$n did not take connections within ${limit} s" >&2
      xvfb_pid=
      return 1
    fi
    # Another server took this number first.
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    n=$((n + 1))
  done
  echo "no Xvfb display could be started within ${limit} s" >&2
  return 1
}

stop_xvfb() {
  if [[ -n ${xvfb_pid:-} ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
  return 0
}
