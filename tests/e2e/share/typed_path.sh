#!/usr/bin/env bash
# The operator's program, under Xvfb, with a file share (a FUSE file system of the test's own) that
# has stopped answering. The path of a file on it is typed into deck 1's chooser key by key: the
# window goes on answering and, 2 s after the key that reached the share, the error box says that the
# share's folder did not answer; Open on that path is refused with the same box; then a local file's
# path typed instead loads (deck 1's lamp turns yellow), and File, Exit ends the program with code 0.
source "$(dirname "$0")/../lib.sh" "$1"
SHARE=${2:?the stalling_share program}

start_share_rig "$SHARE" 1
sox -n -r 48000 -c 2 -b 16 "$work/local.wav" synth 1 sine 440 vol 0.2

start_copy norrick_pid
wait_main_window win
client_area "$win"
share_stall
# Deck 1: its panel at 16,20; Load at 243,20 and a point of the lamp at 250,48 within it.
xdotool mousemove --sync $((ox + 16 + 243)) $((oy + 20 + 20)) click 1
wait_popup "$norrick_pid" "$win" chooser
xdotool windowfocus --sync "$chooser"
xdotool type --delay 20 "$work/share/cart.wav"

# The error box: a window of the program that is neither the main window nor the chooser.
other_window() {
  xdotool search --onlyvisible --pid "$norrick_pid" 2>/dev/null | grep -vx "$win" | grep -vx "$chooser" | head -n 1 || true
}
wait_box() {
  local i
  box=
  for i in $(seq 160); do box=$(other_window); [ -n "$box" ] && return 0; sleep 0.05; done
  fail "$1"
}
dismiss_box() {
  xdotool windowfocus --sync "$box"
  xdotool key Return
  local i
  for i in $(seq 100); do [ -z "$(other_window)" ] && return 0; sleep 0.05; done
  fail "the error box did not close"
}
wait_box "no error box within 8 s of typing a path on the stalled share (the window waits in the share?)"
[ "$(xdotool getwindowname "$box")" = "Norrick " ] || fail "another window than the error box: $(xdotool getwindowname "$box")"
dismiss_box

xdotool windowfocus --sync "$chooser"
xdotool key Return
wait_box "Open on the silent path was neither refused nor told"
dismiss_box
xdotool search --onlyvisible --pid "$norrick_pid" | grep -qx "$chooser" || fail "Open on the silent path closed the chooser"

xdotool windowfocus --sync "$chooser"
xdotool key ctrl+a
xdotool type --delay 5 "$work/local.wav"
xdotool key Return
wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#FFFF00' "deck 1 Ready lamp after the local path"
[ "$(share_held)" -gt 0 ] || fail "the share answered meanwhile"

xdotool windowfocus --sync "$win"
xdotool key alt+f
wait_popup "$norrick_pid" "$win" menu
xdotool key x
wait_exit "$norrick_pid" 8 exit_code
share_answer
[ "$exit_code" = 0 ] || fail "File, Exit: exit code $exit_code (log: $(cat "$work/norrick.log"))"
echo "PASS: typing a path on the stalled share was told, Open on it refused, a local path loaded, and the program ended with exit code 0"
