#!/usr/bin/env bash
# vestral.exe under Wine, with no WebView2 Runtime installed: the "Error" dialog appears, is
# found by its title once it is viewable and dismissed, then the fatal report "Failed to setup
# app: ..." is on standard error and the process ends with 101.
# Usage: error_dialog_test.sh WINE VESTRAL_EXE   (needs DISPLAY, an initialised WINEPREFIX)
# Every wait is bounded and waits for its condition: on a busy machine Wine creates the dialog's
# X window well before it maps it, and a window that is not viewable takes no input.
set -uo pipefail
wine=$1
exe=$2
appear_limit=${VESTRAL_DIALOG_APPEAR_SECONDS:-180}
dismiss_limit=${VESTRAL_DIALOG_DISMISS_SECONDS:-90}
err=$(mktemp)
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null; fi
  rm -f "$err"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  if [[ -s $err ]]; then
    echo "standard error so far:"
    cat "$err"
  fi
  exit 1
}

# This process's viewable windows titled exactly Error (--onlyvisible is map state IsViewable;
# Wine puts the Unix pid in _NET_WM_PID), so another run on the same display is not seen.
viewable_dialogs() {
  xdotool search --all --onlyvisible --pid "$pid" --name '^Error$' 2>/dev/null
}

"$wine" "$exe" 2>"$err" >/dev/null &
pid=$!

window=
deadline=$((SECONDS + appear_limit))
while ((SECONDS < deadline)); do
  window=$(viewable_dialogs | head -n1)
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if [[ -z $window ]]; then
  if kill -0 "$pid" 2>/dev/null; then
    fail "no viewable window titled Error within ${appear_limit} s"
  fi
  wait "$pid"
  fail "the program ended (status $?) before a window titled Error was viewable"
fi

failed=0
# The program must still be waiting on the dialog: nothing reported yet.
if [[ -s $err ]]; then
  echo "FAIL: standard error written before the dialog was dismissed:"
  cat "$err"
  failed=1
fi

# Return sent to the dialog's own window, not through the keyboard focus (a window that was just
# mapped may not have it yet). Sent again while the process still runs: a key that arrived before
# the dialog was ready for it is lost, and another dialog window of the same process may be the
# one that takes it.
deadline=$((SECONDS + dismiss_limit))
sent=0
while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
  for id in $(viewable_dialogs); do
    xdotool key --window "$id" Return 2>/dev/null && sent=$((sent + 1))
  done
  for _ in $(seq 10); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
done
if kill -0 "$pid" 2>/dev/null; then
  if ((sent == 0)); then
    fail "the key to dismiss the dialog could not be sent (window $window)"
  fi
  fail "still running ${dismiss_limit} s after Return was sent $sent time(s) to the dialog"
fi
wait "$pid"
status=$?
pid=

expected_head=$'\n'"thread 'main' ("
pattern=$'^\nthread \'main\' \\([0-9]+\\) stopped on a fatal error at shell/[a-z_]+\\.cpp:[0-9]+:[0-9]+:\nFailed to setup app: [^\n]+\nnote: run with `VESTRAL_BACKTRACE=1` environment variable to display a backtrace\n$'
report=$(cat "$err"; echo x)
report=${report%x}
[[ $status -eq 101 ]] || { echo "FAIL: status $status, wanted 101"; failed=1; }
[[ $report == "$expected_head"* && $report =~ $pattern ]] || { echo "FAIL: report:"; printf '%s' "$report"; failed=1; }
exit $failed
