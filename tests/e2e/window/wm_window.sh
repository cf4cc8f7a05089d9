#!/usr/bin/env bash
# Under a window manager the main window is framed with a title bar that offers minimise, maximise and
# close, its client area is 350 × 397 below the menu bar, and maximising it grows the window while the
# decks, gauges and credit line stay where they were.
source "$(dirname "$0")/../lib.sh"
start_x
start_wm
start_copy pid
wait_main_window window

frame_extents "$window"
[ "$FRAME_TOP" -gt "$FRAME_LEFT" ] && [ "$FRAME_LEFT" -gt 0 ] && [ "$FRAME_RIGHT" -gt 0 ] ||
  fail "no title bar and border: frame $FRAME_LEFT,$FRAME_RIGHT,$FRAME_TOP,$FRAME_BOTTOM"

actions=$(allowed_actions "$window")
for action in _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_CLOSE; do
  grep -qx "$action" <<<"$actions" || fail "the window manager does not offer $action (offers: $(tr '\n' ' ' <<<"$actions"))"
done

wait_picture_still "$window" "$work/normal.png"  # the first paint done before the picture is taken
window_geometry "$window"
menu_bar=$(menu_bar_height "$window")
[ "$menu_bar" -gt 0 ] || fail "no menu bar above the client area"
[ "$WIN_W" -eq 350 ] && [ $((WIN_H - menu_bar)) -eq 397 ] ||
  fail "client area $WIN_W x $((WIN_H - menu_bar)) (window $WIN_W x $WIN_H, menu bar $menu_bar), not 350 x 397"
echo "frame $FRAME_LEFT,$FRAME_RIGHT,$FRAME_TOP,$FRAME_BOTTOM; window $WIN_W x $WIN_H; client area $WIN_W x $((WIN_H - menu_bar))"
normal_w=$WIN_W normal_h=$WIN_H

# Everything but the frame's right and bottom bevels (9 pixels each) is the same picture before and
# after maximising.
kept=$((normal_w - 9))x$((normal_h - menu_bar - 9))+0+$menu_bar
convert "$work/normal.png" -crop "$kept" +repage "$work/normal-kept.png"

wmctrl -i -r "$(hex_id "$window")" -b add,maximized_vert,maximized_horz
for i in $(seq 200); do
  state=$(net_wm_state "$window")
  grep -qx _NET_WM_STATE_MAXIMIZED_VERT <<<"$state" && grep -qx _NET_WM_STATE_MAXIMIZED_HORZ <<<"$state" && break
  sleep 0.05
done
grep -qx _NET_WM_STATE_MAXIMIZED_VERT <<<"$state" && grep -qx _NET_WM_STATE_MAXIMIZED_HORZ <<<"$state" ||
  fail "the window did not maximise: state $(tr '\n' ' ' <<<"$state")"
for i in $(seq 200); do
  window_geometry "$window"
  [ "$WIN_W" -gt "$normal_w" ] && [ "$WIN_H" -gt "$normal_h" ] && break
  sleep 0.05
done
[ "$WIN_W" -gt "$normal_w" ] && [ "$WIN_H" -gt "$normal_h" ] ||
  fail "maximised, the window is still $WIN_W x $WIN_H"
echo "maximised: window $WIN_W x $WIN_H"

wait_picture_still "$window" "$work/maximised.png"  # the repaint at the new size done
convert "$work/maximised.png" -crop "$kept" +repage "$work/maximised-kept.png"
differing=$(compare -metric AE "$work/normal-kept.png" "$work/maximised-kept.png" null: 2>&1 || true)
[ "$differing" = 0 ] || fail "maximised, $differing pixels of the decks, gauges and credit line moved or changed"
# The frame follows the client area: its bottom-right corner, where only the bevels and the grey face
# lie, is the same picture at the new corner.
corner() { convert "$1" -crop 30x30+$(($2 - 30))+$(($3 - 30)) +repage "$4"; }
corner "$work/normal.png" "$normal_w" "$normal_h" "$work/normal-corner.png"
corner "$work/maximised.png" "$WIN_W" "$WIN_H" "$work/maximised-corner.png"
differing=$(compare -metric AE "$work/normal-corner.png" "$work/maximised-corner.png" null: 2>&1 || true)
[ "$differing" = 0 ] || fail "maximised, the frame did not follow the client area ($differing pixels differ in its corner)"

xdotool windowactivate --sync "$window"
xdotool key --delay 150 alt+f x
expect_exit_zero "$pid" "File, Exit"
echo "PASS"
