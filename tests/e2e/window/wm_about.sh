#!/usr/bin/env bash
# Under a window manager the about window opens centred the first time; dragged by its title bar with the
# mouse, closed and opened again, it comes back where the operator left it, every time within the run.
source "$(dirname "$0")/../lib.sh"
start_x
start_wm
start_copy pid
wait_main_window window

open_about() {
  xdotool windowactivate --sync "$window"
  xdotool key --delay 150 alt+h a
  wait_popup "$pid" "$window" about
  [ "$(xdotool getwindowname "$about")" = About ] || fail "the pop-up is '$(xdotool getwindowname "$about")', not the about window"
  wait_framed "$about"
  window_geometry "$about"
}
close_about() {
  xdotool windowactivate --sync "$about"
  xdotool key Return
  for i in $(seq 200); do xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$about" || return 0; sleep 0.05; done
  fail "the about window did not close"
}
# drag_title_bar DX DY: presses the left button on the about window's title bar, moves the pointer by
# DX,DY in small steps and lets go, as a hand on the mouse does.
drag_title_bar() {
  frame_extents "$about"
  local x=$((WIN_X + WIN_W / 2)) y=$((WIN_Y - FRAME_TOP / 2)) step
  xdotool mousemove "$((x - 1))" "$y"
  xdotool mousemove --sync "$x" "$y" mousedown 1
  for step in $(seq 10); do  # no --sync: at the screen's edge the pointer stops and reports nothing
    xdotool mousemove $((x + $1 * step / 10)) $((y + $2 * step / 10))
    sleep 0.03
  done
  xdotool mouseup 1
}

open_about
# Centred on the 1024 x 768 screen, as the main window is: the window itself, within the frame's width.
frame_extents "$about"
off_x=$((WIN_X - (1024 - WIN_W) / 2)) off_y=$((WIN_Y - (768 - WIN_H) / 2))
[ "${off_x#-}" -le "$FRAME_LEFT" ] && [ "${off_y#-}" -le "$FRAME_TOP" ] ||
  fail "the first showing is not centred: at $WIN_X,$WIN_Y for $WIN_W x $WIN_H (frame $FRAME_LEFT,$FRAME_RIGHT,$FRAME_TOP,$FRAME_BOTTOM)"
echo "first showing at $WIN_X,$WIN_Y (centred)"

round=0
for offset in "-150 -90" "400 250"; do
  round=$((round + 1))
  before_x=$WIN_X before_y=$WIN_Y
  # shellcheck disable=SC2086
  drag_title_bar $offset
  wait_moved "$about" "$before_x" "$before_y" || fail "precondition: the drag did not move the about window (still at $WIN_X,$WIN_Y)"
  wait_still "$about" || fail "the about window did not come to rest after the drag"
  left_x=$WIN_X left_y=$WIN_Y
  echo "round $round: dragged from $before_x,$before_y to $left_x,$left_y"
  close_about
  open_about
  wait_at "$about" "$left_x" "$left_y" || fail "round $round: reopened at $WIN_X,$WIN_Y, not where it was left ($left_x,$left_y)"
done
close_about

xdotool windowactivate --sync "$window"
xdotool key --delay 150 alt+f x
expect_exit_zero "$pid" "File, Exit"
echo "PASS"
