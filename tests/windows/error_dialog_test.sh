#!/usr/bin/env bash
# vestral.exe under Wine, with no WebView2 Runtime installed: the "Error" dialog appears, is
# found by its title and dismissed, then the fatal report "Failed to setup app: ..." is on
# standard error and the process ends with 101.
# Usage: error_dialog_test.sh WINE VESTRAL_EXE   (needs DISPLAY, an initialised WINEPREFIX)
set -uo pipefail
wine=$1
exe=$2
err=$(mktemp)
trap 'rm -f "$err"' EXIT

"$wine" "$exe" 2>"$err" >/dev/null &
pid=$!

window=
for _ in $(seq 300); do
  window=$(xdotool search --name '^Error$' 2>/dev/null | head -1)
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $window ]]; then
  echo "FAIL: no window titled Error appeared"
  kill "$pid" 2>/dev/null
  cat "$err"
  exit 1
fi
failed=0
# The program must still be waiting on the dialog: nothing reported yet.
if [[ -s $err ]]; then
  echo "FAIL: standard error written before the dialog was dismissed:"
  cat "$err"
  failed=1
fi
xdotool windowfocus --sync "$window" key Return
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  echo "FAIL: still running after the dialog was dismissed"
  kill "$pid"
  exit 1
fi
wait "$pid"
status=$?

expected_head=$'\n'"thread 'main' ("
pattern=$'^\nthread \'main\' \\([0-9]+\\) stopped on a fatal error at shell/[a-z_]+\\.cpp:[0-9]+:[0-9]+:\nFailed to setup app: [^\n]+\nnote: run with `VESTRAL_BACKTRACE=1` environment variable to display a backtrace\n$'
report=$(cat "$err"; echo x)
report=${report%x}
[[ $status -eq 101 ]] || { echo "FAIL: status $status, wanted 101"; failed=1; }
[[ $report == "$expected_head"* && $report =~ $pattern ]] || { echo "FAIL: report:"; printf '%s' "$report"; failed=1; }
exit $failed
