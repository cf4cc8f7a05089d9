#!/usr/bin/env bash
# Under a window manager, the ways out that only a window manager offers end the program with exit code 0
# and leave no process and no window behind.
# Usage: wm_exit.sh NORRICK WAY, where WAY is close-request (what a task bar or pager asks for),
# close-box (a click on the title bar's close box) or alt-f4.
source "$(dirname "$0")/../lib.sh"
way=${2:?way out}
start_x
start_wm
start_copy pid
wait_main_window window

case $way in
  close-request)
    wmctrl -i -c "$(hex_id "$window")"
    ;;
  close-box)
    # The close box is the rightmost button of the title bar, about 12 pixels in from the frame's edge.
    window_geometry "$window"
    frame_extents "$window"
    xdotool mousemove --sync $((WIN_X + WIN_W + FRAME_RIGHT - 12)) $((WIN_Y - FRAME_TOP / 2)) click 1
    ;;
  alt-f4)
    xdotool windowactivate --sync "$window"
    [ "$(wm_active)" = "$(hex_id "$window")" ] || fail "precondition: the main window does not have the focus"
    xdotool key alt+F4
    ;;
  *) fail "unknown way out: $way" ;;
esac
begin=$(date +%s%N)

expect_exit_zero "$pid" "$way"
echo "$way: the program ended $((($(date +%s%N) - begin) / 1000000)) ms after the close"
[ -z "$(main_windows)" ] || fail "$way: a window is left"
echo "PASS"
