#!/usr/bin/env bash
# The main window's frame cannot be dragged to another size: a drag on its bottom-right corner with the
# mouse leaves it as it was. Maximising is still offered and grows the window, and restoring gives back
# the one size.
# Window managers that read the Motif hints offer no resizing at all. Openbox will not maximise a window
# it may not resize, so there resizing is kept with maximising and the program itself undoes a resize
# that leaves the window neither maximised nor at its own size.
# Usage: wm_fixed_size.sh NORRICK WM, where WM is openbox, icewm or fluxbox.
source "$(dirname "$0")/../lib.sh"
wm=${2:?window manager}
start_x
start_wm "$wm"
start_copy pid
wait_main_window window
wait_framed "$window"
# The actions settle once the window manager has read the hints (under openbox, once they are mended).
for i in $(seq 600); do
  actions=$(allowed_actions "$window")
  grep -qx _NET_WM_ACTION_MAXIMIZE_HORZ <<<"$actions" && break
  sleep 0.05
done
window_geometry "$window"
normal_w=$WIN_W normal_h=$WIN_H
echo "window $WIN_W x $WIN_H at $WIN_X,$WIN_Y"

for action in _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_MINIMIZE; do
  grep -qx "$action" <<<"$actions" || fail "$wm does not offer $action (offers: $(tr '\n' ' ' <<<"$actions"))"
done

# A hand on the mouse: press on the frame's bottom-right corner, drag it outwards, let go.
frame_extents "$window"
x=$((WIN_X + WIN_W + FRAME_RIGHT - 1)) y=$((WIN_Y + WIN_H + FRAME_BOTTOM - 1))
xdotool mousemove $((x - 5)) $((y - 5))
# Bounded: --sync waits for good for a pointer that cannot get there.
timeout 5 xdotool mousemove --sync "$x" "$y" || fail "the pointer did not reach the frame's corner at $x,$y"
xdotool mousedown 1
# Out by up to 150,100 and never off the screen, where the pointer would stop (no --sync: a pointer
# that cannot move never reports the motion that --sync waits for).
dx=$(((1023 - x) < 150 ? 1023 - x : 150)) dy=$(((767 - y) < 100 ? 767 - y : 100))
[ "$dx" -gt 20 ] && [ "$dy" -gt 20 ] || fail "precondition: the corner $x,$y is too near the screen's edge"
for step in $(seq 10); do
  xdotool mousemove $((x + dx * step / 10)) $((y + dy * step / 10))
  sleep 0.03
done
xdotool mouseup 1
if [ "$wm" = openbox ]; then
  # The window manager resizes as the pointer moves, and the program answers each step: once it has
  # answered the last, the window is at its own size again.
  wait_geometry "$window" sized "$normal_w" "$normal_h" ||
    fail "a drag on the frame's corner left the window $WIN_W x $WIN_H (was $normal_w x $normal_h)"
fi
# A window manager that resizes does so within moments; this one is given three seconds to.
for i in $(seq 60); do
  window_geometry "$window"
  sized "$normal_w" "$normal_h" ||
    fail "a drag on the frame's corner made the window $WIN_W x $WIN_H (was $normal_w x $normal_h)"
  sleep 0.05
done
echo "after a drag on the corner: still $WIN_W x $WIN_H"
if [ "$wm" != openbox ]; then
  grep -qx _NET_WM_ACTION_RESIZE <<<"$actions" && fail "$wm offers to resize the window (offers: $(tr '\n' ' ' <<<"$actions"))"
fi

wmctrl -i -r "$(hex_id "$window")" -b add,maximized_vert,maximized_horz
wait_geometry "$window" larger_than "$normal_w" "$normal_h" || fail "maximised, the window is still $WIN_W x $WIN_H"
echo "maximised: $WIN_W x $WIN_H"
wmctrl -i -r "$(hex_id "$window")" -b remove,maximized_vert,maximized_horz
wait_geometry "$window" sized "$normal_w" "$normal_h" ||
  fail "restored, the window is $WIN_W x $WIN_H, not $normal_w x $normal_h"

kill -TERM "$pid"
expect_exit_zero "$pid" "SIGTERM"
echo "PASS"
