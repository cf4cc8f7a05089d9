#!/usr/bin/env bash
# The program's memory over many loads through its real window: on a private X server, deck 1's Load
# button is clicked with the mouse, the chooser opens, Return confirms the proposed file (the first time
# its name is typed), the error box that follows (no sound device here) is answered with Return; again
# and again. Prints the program's resident memory every EVERY loads.
# Usage: bench/window/load_chooser.sh NORRICK [LOADS [EVERY]]   (2000 and 250 by default)
set -euo pipefail
norrick=$(realpath "${1:?the norrick binary}")
loads=${2:-2000}
every=${3:-250}
work=$(mktemp -d "${TMPDIR:-/tmp}/norrick-bench-XXXXXX")
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home QT_QPA_PLATFORM=xcb
mkdir -m 700 "$XDG_RUNTIME_DIR" "$HOME"
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do grep -q '[0-9]' "$work/display" 2>/dev/null && break; sleep 0.05; done
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
head -c 44 /dev/zero >"$work/c.wav"  # a name to confirm; what it holds does not matter here

"$norrick" >"$work/log" 2>&1 &
program=$!
pids+=($program)
main=
for _ in $(seq 200); do
  main=$(xdotool search --onlyvisible --name '^"Norrick" by Velmar$' 2>/dev/null | head -n 1 || true)
  [ -n "$main" ] && break
  sleep 0.05
done
[ -n "$main" ] || { echo "no main window" >&2; exit 1; }
height=$(xwininfo -id "$main" | awk '/Height:/ {print $2}')

popup() {  # waits for a visible window of the program other than the main window
  local id
  for _ in $(seq 400); do
    id=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | grep -vx "$main" | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.01
  done
  echo "no pop-up" >&2
  exit 1
}
gone() { while xdotool search --onlyvisible --pid "$program" 2>/dev/null | grep -qx "$1"; do sleep 0.01; done; }
rss() { awk -v p="$(getconf PAGESIZE)" '{print $2 * p / 1024}' "/proc/$program/statm"; }

echo "loads  rss_kib"
echo "    0  $(rss)"
for i in $(seq "$loads"); do
  xdotool mousemove --window "$main" $((16 + 222 + 21)) $((height - 397 + 20 + 8 + 12)) click 1
  xdotool mousemove 1000 700  # off the button, before its hint can show
  chooser=$(popup)
  xdotool windowfocus --sync "$chooser"
  [ "$i" -eq 1 ] && xdotool type "$work/c.wav"
  xdotool key Return
  # Typing opens the completer's list, which takes the first Return.
  for _ in $(seq 50); do
    xdotool search --onlyvisible --pid "$program" 2>/dev/null | grep -qx "$chooser" || break
    sleep 0.02
  done
  if xdotool search --onlyvisible --pid "$program" 2>/dev/null | grep -qx "$chooser"; then
    xdotool key Return
  fi
  gone "$chooser"
  box=$(popup)
  xdotool windowfocus --sync "$box"
  xdotool key Return
  gone "$box"
  if [ $((i % every)) -eq 0 ] || [ "$i" -eq 1 ]; then printf '%5d  %s\n' "$i" "$(rss)"; fi
done
