#!/usr/bin/env bash
# Under a window manager a second copy ends with exit code 0 and shows the first copy's most recently
# active window: the main window restored when it was minimised, or the about window or a deck's
# open-file dialog brought to the front over another program's window.
# Usage: wm_second_copy.sh NORRICK CASE, where CASE is minimised, about or open-dialog.
source "$(dirname "$0")/../lib.sh"
case_=${2:?case}
start_x
start_wm
start_copy first
wait_main_window window
xdotool windowactivate --sync "$window"

case $case_ in
  minimised)
    xdotool windowminimize --sync "$window"
    for i in $(seq 200); do [ "$(icccm_state "$window")" = Iconic ] && break; sleep 0.05; done
    [ "$(icccm_state "$window")" = Iconic ] || fail "precondition: the main window is not minimised"
    ;;
  about)
    xdotool key --delay 150 alt+h a
    wait_popup "$first" "$window" popup
    [ "$(xdotool getwindowname "$popup")" = About ] || fail "the pop-up is '$(xdotool getwindowname "$popup")', not the about window"
    close_key=Return  # its OK button; the about window has no Escape
    ;;
  open-dialog)
    # Deck 1's Load button: its panel lies at 16,20 in the client area, the button at 222,8 (43 × 25) in
    # the panel, and the client area is the bottom 397 rows of the window.
    window_geometry "$window"
    xdotool mousemove --sync --window "$window" $((16 + 222 + 21)) $((WIN_H - 397 + 20 + 8 + 12)) click 1
    wait_popup "$first" "$window" popup
    close_key=Escape
    ;;
  *) fail "unknown case: $case_" ;;
esac

if [ "$case_" != minimised ]; then
  cover_screen cover
  for i in $(seq 200); do wm_above "$cover" "$popup" && break; sleep 0.05; done
  wm_above "$cover" "$popup" || fail "precondition: the other program's window is not above the pop-up ($(wm_stacking | tr '\n' ' '))"
fi

begin=$(date +%s%N)
start_copy second
expect_exit_zero "$second" "second copy"
echo "second copy ended after $((($(date +%s%N) - begin) / 1000000)) ms"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"

shown() {
  if [ "$case_" = minimised ]; then
    [ "$(icccm_state "$window")" = Normal ] && ! net_wm_state "$window" | grep -qx _NET_WM_STATE_HIDDEN &&
      window_geometry "$window" && [ "$WIN_STATE" = IsViewable ]
  else
    wm_above "$popup" "$cover"
  fi
}
for i in $(seq 200); do shown && break; sleep 0.05; done
if [ "$case_" = minimised ]; then
  shown || fail "the main window was not restored: WM_STATE $(icccm_state "$window"), _NET_WM_STATE $(net_wm_state "$window" | tr '\n' ' ')"
  echo "main window restored after $((($(date +%s%N) - begin) / 1000000)) ms"
else
  shown || fail "the $case_ window did not come to the front (stacking, bottom first: $(wm_stacking | tr '\n' ' '); pop-up $(hex_id "$popup"), other program $(hex_id "$cover"))"
  echo "$case_ window in front after $((($(date +%s%N) - begin) / 1000000)) ms; focus on $(wm_active) (pop-up $(hex_id "$popup"))"
fi
[ "$(main_windows | wc -l)" -eq 1 ] || fail "main windows now: $(main_windows | tr '\n' ' ')"

# Close the pop-up, then leave by File, Exit.
close_popup() {
  xdotool windowactivate --sync "$1"
  xdotool key "$2"
  for i in $(seq 200); do xdotool search --onlyvisible --pid "$first" 2>/dev/null | grep -qx "$1" || return 0; sleep 0.05; done
  fail "$3 did not close"
}
if [ "$case_" != minimised ]; then
  close_popup "$popup" "$close_key" "the $case_ window"
  if [ "$case_" = open-dialog ]; then
    # Cancel on a deck that never had a file: the error box tells that there was nothing to open.
    wait_popup "$first" "$window" error_box
    close_popup "$error_box" Return "the error box"
  fi
fi
xdotool windowactivate --sync "$window"
xdotool key --delay 150 alt+f x
expect_exit_zero "$first" "File, Exit"
echo "PASS"
