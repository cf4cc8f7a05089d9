#!/usr/bin/env bash
# One copy per desktop: the same user's session on another display (a second X server) runs a copy of
# its own and sees its window there, while a second start on the first display, however DISPLAY spells
# it, still brings the first copy to the front and ends with exit code 0.
source "$(dirname "$0")/../lib.sh"
start_x
first_display=$DISPLAY
start_copy first
wait_main_window window
start_another_x other_display

DISPLAY=$other_display start_copy other
for i in $(seq 200); do
  shown=$(DISPLAY=$other_display main_windows)
  [ -n "$shown" ] && break
  kill -0 "$other" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$other" 2>/dev/null || fail "the copy on the other display ended (log: $(cat "$work/norrick.log"))"
[ -n "$shown" ] || fail "no main window on the other display $other_display"
[ "$(main_windows | wc -l)" -eq 1 ] || fail "main windows on the first display: $(main_windows | tr '\n' ' ')"

# The same display again, spelled with its screen number: that is the first copy's desktop.
DISPLAY=$first_display.0 start_copy again
expect_exit_zero "$again" "second start on the first display"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
kill -0 "$other" 2>/dev/null || fail "the copy on the other display ended"

kill -TERM "$first" "$other"
expect_exit_zero "$first" "first copy on SIGTERM"
expect_exit_zero "$other" "other display's copy on SIGTERM"
echo "PASS"
