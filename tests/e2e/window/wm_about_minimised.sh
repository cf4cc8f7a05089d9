#!/usr/bin/env bash
# The modal about window cannot be lost. Its frame offers no maximising (and, where the window manager
# reads the Motif hints, no minimising either); asked through the window manager to minimise anyway, it
# comes back on top, with the focus, as soon as the operator goes back to the main window with the mouse:
# a click on the main window, or, where the window manager took the main window down with its dialog
# (openbox), the main window's entry on a task bar, which asks the window manager to activate it. With
# WAY "focus" the main window is given the focus straight, past the window manager (as a program that
# sets the focus itself does): then it is the program alone that brings its about window back.
# Usage: wm_about_minimised.sh NORRICK WM [WAY], where WM is openbox, icewm or fluxbox.
source "$(dirname "$0")/../lib.sh"
wm=${2:?window manager}
way_back=${3:-mouse}
start_x
start_wm "$wm"
start_copy pid
wait_main_window window
wait_framed "$window"

xdotool windowactivate --sync "$window"
xdotool key --delay 150 alt+h a
wait_popup "$pid" "$window" about
[ "$(xdotool getwindowname "$about")" = About ] || fail "the pop-up is '$(xdotool getwindowname "$about")', not the about window"
wait_framed "$about"
for i in $(seq 200); do [ "$(wm_active)" = "$(hex_id "$about")" ] && break; sleep 0.05; done

actions=$(allowed_actions "$about")
offered=$(grep -x '_NET_WM_ACTION_\(MAXIMIZE_HORZ\|MAXIMIZE_VERT\|RESIZE\)' <<<"$actions" || true)
[ "$wm" = openbox ] || offered+=$(grep -x _NET_WM_ACTION_MINIMIZE <<<"$actions" || true)
[ -z "$offered" ] || fail "$wm offers $(tr '\n' ' ' <<<"$offered")on the about window"
owner=$(xprop -id "$about" WM_TRANSIENT_FOR | sed -n 's/.*# //p')
[ "$((owner))" -eq "$window" ] || fail "the about window belongs to window $owner, not to the main window $(hex_id "$window")"

xdotool windowminimize "$about"
# A window manager that minimises does so within moments; this one is given three seconds to.
for i in $(seq 60); do [ "$(icccm_state "$about")" = Iconic ] && break; sleep 0.05; done
echo "asked to minimise: about window $(icccm_state "$about"), main window $(icccm_state "$window")"

if [ "$way_back" = focus ]; then
  [ "$(icccm_state "$about")" = Iconic ] || fail "precondition: $wm did not minimise the about window"
  xdotool windowfocus "$window"
  way="the focus given to the main window"
elif [ "$(icccm_state "$window")" = Iconic ]; then
  # Gone down together: back through the task bar (no --sync: the window must first be mapped again).
  xdotool windowactivate "$window"
  way="the main window activated as from a task bar"
else
  # A click on a part of the main window that the about window's frame does not cover: its lowest rows.
  window_geometry "$about"
  frame_extents "$about"
  about_bottom=$((WIN_Y + WIN_H + FRAME_BOTTOM))
  window_geometry "$window"
  x=$((WIN_X + WIN_W / 2)) y=$((WIN_Y + WIN_H - 8))
  [ "$y" -ge "$about_bottom" ] || fail "precondition: the about window's frame reaches down to $about_bottom, over $x,$y"
  xdotool mousemove "$x" "$y" click 1
  way="a click on the main window"
fi

back() {
  [ "$(icccm_state "$about")" = Normal ] && xwininfo -id "$about" | grep -q IsViewable &&
    [ "$(wm_active)" = "$(hex_id "$about")" ] && wm_above "$about" "$window"
}
for i in $(seq 200); do back && break; sleep 0.05; done
back || fail "after $way the about window is $(icccm_state "$about") and the focus on $(wm_active) (about window $(hex_id "$about"), main window $(hex_id "$window"))"
echo "after $way: the about window is back on top, with the focus"

xdotool key Return
for i in $(seq 200); do xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$about" || break; sleep 0.05; done
xdotool windowactivate --sync "$window"
xdotool key --delay 150 alt+f x
expect_exit_zero "$pid" "File, Exit"
echo "PASS"
