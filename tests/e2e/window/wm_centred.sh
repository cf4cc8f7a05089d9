#!/usr/bin/env bash
# The first showing of the main window and of the about window puts each one's frame, as the window
# manager draws it, in the middle of the 1024 x 768 screen, to within a pixel.
# Usage: wm_centred.sh NORRICK WM, where WM is openbox, icewm or fluxbox.
source "$(dirname "$0")/../lib.sh"
wm=${2:?window manager}
start_x
start_wm "$wm"
start_copy pid

# frame_centred WINDOW: the window's frame stands in the middle of the screen, to within a pixel (for
# wait_geometry; sets FRAME_AT and CENTRE_AT for the message).
frame_centred() {
  frame_extents "$1"
  local x=$((WIN_X - FRAME_LEFT)) y=$((WIN_Y - FRAME_TOP))
  local w=$((WIN_W + FRAME_LEFT + FRAME_RIGHT)) h=$((WIN_H + FRAME_TOP + FRAME_BOTTOM))
  local cx=$(((1024 - w) / 2)) cy=$(((768 - h) / 2))
  FRAME_AT="$x,$y ($w x $h)" CENTRE_AT="$cx,$cy"
  [ $((x - cx)) -ge -1 ] && [ $((x - cx)) -le 1 ] && [ $((y - cy)) -ge -1 ] && [ $((y - cy)) -le 1 ]
}

wait_main_window window
wait_framed "$window"
wait_geometry "$window" frame_centred "$window" ||
  fail "the main window's frame stands at $FRAME_AT, centred would be $CENTRE_AT"
echo "main window: frame at $FRAME_AT, centred $CENTRE_AT"

xdotool windowactivate --sync "$window"
xdotool key --delay 150 alt+h a
wait_popup "$pid" "$window" about
[ "$(xdotool getwindowname "$about")" = About ] || fail "the pop-up is '$(xdotool getwindowname "$about")', not the about window"
wait_framed "$about"
wait_geometry "$about" frame_centred "$about" ||
  fail "the about window's frame stands at $FRAME_AT, centred would be $CENTRE_AT"
echo "about window: frame at $FRAME_AT, centred $CENTRE_AT"

kill -TERM "$pid"
expect_exit_zero "$pid" "SIGTERM"
echo "PASS"
