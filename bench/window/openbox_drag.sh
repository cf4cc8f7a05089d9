#!/usr/bin/env bash
# How long the main window shows a larger frame while its corner is dragged under openbox, which resizes
# it (it will not maximise a window that it may not resize) and is answered by the program putting the
# window back to its own size. The pointer drags the frame's bottom-right corner outwards in STEPS steps
# of about 30 ms; meanwhile the window's size is read from the X server as fast as xwininfo can. Prints
# how many readings found it larger and the longest stretch of such readings, in milliseconds.
# Usage: bench/window/openbox_drag.sh NORRICK [STEPS]   (40 by default)
source "$(dirname "$0")/../../tests/e2e/lib.sh" "$(realpath "${1:?the norrick binary}")"
steps=${2:-40}
start_x
start_wm openbox
start_copy pid
wait_main_window window
wait_framed "$window"
for i in $(seq 600); do allowed_actions "$window" | grep -qx _NET_WM_ACTION_RESIZE && break; sleep 0.05; done
wait_still "$window" || fail "the window did not come to rest"
own_w=$WIN_W own_h=$WIN_H
frame_extents "$window"
x=$((WIN_X + WIN_W + FRAME_RIGHT - 1)) y=$((WIN_Y + WIN_H + FRAME_BOTTOM - 1))

sample() {
  while [ ! -e "$work/stop" ]; do
    echo "$(date +%s%N) $(xwininfo -id "$window" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')"
  done >"$work/samples"
}
sample &
sampler=$!
xdotool mousemove $((x - 5)) $((y - 5))
timeout 5 xdotool mousemove --sync "$x" "$y" || fail "the pointer did not reach the frame's corner"
xdotool mousedown 1
for step in $(seq "$steps"); do
  xdotool mousemove $((x + 200 * step / steps)) $((y + 150 * step / steps))
  sleep 0.03
done
xdotool mouseup 1
wait_geometry "$window" sized "$own_w" "$own_h" || fail "the window stayed $WIN_W x $WIN_H"
touch "$work/stop"
wait "$sampler"
awk -v w="$own_w" -v h="$own_h" '
  { larger = ($2 != w || $3 != h); n++
    if (larger) { big++; if (!since) since = $1; last = $1 }
    else if (since) { run = (last - since) / 1e6; if (run > longest) longest = run; since = 0 } }
  END { if (since) { run = (last - since) / 1e6; if (run > longest) longest = run }
        printf "%d readings, %d of them larger than %d x %d (%.1f %%); longest stretch of larger readings %.1f ms\n",
               n, big, w, h, n ? 100 * big / n : 0, longest }' "$work/samples"
