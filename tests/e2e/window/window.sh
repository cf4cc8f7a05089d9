#!/usr/bin/env bash
# The program starts and shows one window: its exact caption, centred, with a client area of 350 × 397
# below the menu bar.
source "$(dirname "$0")/../lib.sh"
start_x
start_copy pid
wait_main_window window

[ "$(xdotool getwindowname "$window")" = '"Norrick" by Velmar' ] || fail "caption: $(xdotool getwindowname "$window")"
window_geometry "$window"
[ "$WIN_STATE" = IsViewable ] || fail "window not viewable: $WIN_STATE"
[ "$WIN_W" -eq 350 ] || fail "width $WIN_W, not 350"

# The menu bar lies inside the window; the client area begins with the frame's light top edge, the first
# white row at the empty right end of the menu bar.
wait_picture_still "$window" "$work/window.png"
menu_bar=
for y in $(seq 0 60); do
  if [ "$(convert "$work/window.png" -format "%[pixel:p{340,$y}]" info:)" = "srgb(255,255,255)" ] ||
     [ "$(convert "$work/window.png" -format "%[pixel:p{340,$y}]" info:)" = "white" ]; then
    menu_bar=$y
    break
  fi
done
[ -n "$menu_bar" ] && [ "$menu_bar" -gt 0 ] || fail "no menu bar found above the client area"
[ $((WIN_H - menu_bar)) -eq 397 ] || fail "client area height $((WIN_H - menu_bar)) (window $WIN_H, menu bar $menu_bar), not 397"

# Centred on the 1024 × 768 screen.
[ "$WIN_X" -eq $(((1024 - WIN_W) / 2)) ] && [ "$WIN_Y" -eq $(((768 - WIN_H) / 2)) ] ||
  fail "not centred: at $WIN_X,$WIN_Y for $WIN_W x $WIN_H"
echo "window $WIN_W x $WIN_H at $WIN_X,$WIN_Y; menu bar $menu_bar; client area $WIN_W x $((WIN_H - menu_bar))"
echo "PASS"
