#!/usr/bin/env bash
# check-window-class.sh PREFIX: starts the installed program on a private X server and checks that
# its window's WM_CLASS is the one the desktop entry promises (StartupWMClass), so a task bar groups
# the window under the menu entry and its icon; then ends it with SIGTERM and expects exit status 0.
set -euo pipefail
prefix=$1
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAULT: $*" >&2; exit 1; }

want=$(sed -n 's/^StartupWMClass=//p' "$prefix/share/applications/norrick.desktop")
[ -n "$want" ] || fail "norrick.desktop has no StartupWMClass"

exec 3>"$scratch/display"
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 2>"$scratch/xvfb.log" &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
[ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=:$(head -n 1 "$scratch/display")
# The display's number is told before a busy machine's server always takes connections; -noreset keeps
# it from starting over (and refusing connections meanwhile) when this first client leaves.
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || fail "no X server on $DISPLAY: $(cat "$scratch/xvfb.log")"

mkdir -m 0700 "$scratch/run" "$scratch/home"
XDG_RUNTIME_DIR=$scratch/run HOME=$scratch/home QT_QPA_PLATFORM=xcb \
  "$prefix/bin/norrick" 2>"$scratch/norrick.log" &
program=$!
pids+=($program)

window=
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$program" 2>/dev/null || fail "the program ended at start: $(cat "$scratch/norrick.log")"
  sleep 0.05
done
[ -n "$window" ] || fail "no window appeared within 10 s: $(cat "$scratch/norrick.log")"

# WM_CLASS(STRING) = "instance", "class"
class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\2/p')
[ "$class" = "$want" ] || fail "the window's WM_CLASS class is '$class', the desktop entry says '$want'"

kill -TERM "$program"
for _ in $(seq 200); do kill -0 "$program" 2>/dev/null || break; sleep 0.05; done
kill -0 "$program" 2>/dev/null && fail "the program was still running 10 s after SIGTERM"
status=0
wait "$program" || status=$?
[ "$status" = 0 ] || fail "after SIGTERM the program exited with status $status: $(cat "$scratch/norrick.log")"
