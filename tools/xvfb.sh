# Sourced by the scripts that need an X server of their own (bash).
# start_xvfb [XVFB OPTIONS...]: starts Xvfb on a display number the server picks itself
# (-displayfd takes the first free one and writes it once it listens, so two runs at the same
# time never race for the same number), waits for that with a bounded limit, exports DISPLAY and
# sets xvfb_pid. Returns non-zero, saying why, when the server did not come up.
# stop_xvfb: ends that server, if one was started. Both work under set -e.

start_xvfb() {
  local limit=${VESTRAL_XVFB_START_SECONDS:-60}
  local number_file
  number_file=$(mktemp /tmp/vestral-xvfb.XXXXXX) || return 1
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp "$@" 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  local deadline=$((SECONDS + limit))
  while [[ ! -s $number_file ]] && ((SECONDS < deadline)); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  local number
  number=$(head -n1 "$number_file")
  rm -f "$number_file"
  if [[ -z $number ]]; then
    if kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "Xvfb did not report a display within ${limit} s" >&2
      kill "$xvfb_pid" 2>/dev/null || true
    else
      echo "Xvfb ended before it took a display" >&2
    fi
    xvfb_pid=
    return 1
  fi
  export DISPLAY=":$number"
}

stop_xvfb() {
  if [[ -n ${xvfb_pid:-} ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  fi
  return 0
}
