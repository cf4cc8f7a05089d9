#!/usr/bin/env bash
# The operator's program, under Xvfb and playing into a private PulseAudio null sink, with deck 1
# loaded from a file share (a FUSE file system of the test's own) and playing. The share stops
# answering; once deck 1's reader is held in it, File, Exit must end the program within a few
# seconds, with exit code 0, although that reader never comes back from the share.
source "$(dirname "$0")/../lib.sh" "$1"
SHARE=${2:?the stalling_share program}

start_share_rig "$SHARE" 20

start_copy norrick_pid
wait_main_window win
client_area "$win"
# Deck 1: its panel at 16,20; Load at 243,20, Play at 41,65 and a point of the lamp at 250,48 within it.
load_by_typing "$norrick_pid" "$win" $((ox + 16 + 243)) $((oy + 20 + 20)) "$work/share/cart.wav"
wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#FFFF00' "deck 1 Ready lamp"
xdotool mousemove --sync $((ox + 16 + 41)) $((oy + 20 + 65)) click 1
xdotool mousemove 1023 767  # off the button, whose hint would be a pop-up too
wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#008000' "deck 1 Play lamp"

share_stall
for i in $(seq 200); do [ "$(share_held)" -gt 0 ] && break; sleep 0.05; done
[ "$(share_held)" -gt 0 ] || fail "deck 1's reader never reached the share"

# File, Exit, with the reader held in the share; the share answers again only after the bound.
# Typed as a person types, into the main window with the focus: the menu's shortcut works only in
# the active window.
xdotool windowfocus --sync "$win"
xdotool key alt+f
wait_popup "$norrick_pid" "$win" menu
xdotool key x
begin=$(date +%s%N)
wait_exit "$norrick_pid" 8 exit_code
took=$((($(date +%s%N) - begin) / 1000000))
[ "$(share_held)" -gt 0 ] || fail "the share answered meanwhile"
share_answer
[ "$exit_code" = 0 ] || fail "File, Exit with a reader held in the share: exit code $exit_code (log: $(cat "$work/norrick.log"))"
echo "PASS: the program ended with exit code 0, $took ms after File, Exit, while its reader was held in the share"
