#!/usr/bin/env bash
# The operator's program, under Xvfb, with deck 1's chooser showing the folder that holds a file
# share's mount point (a FUSE file system of the test's own). The share stops answering and a file
# written into that folder makes Qt's chooser list it again, its file-information thread now held in
# the share. The chooser is cancelled; then the program is ended (File, Exit, or SIGTERM as a
# session's end sends it) and must end within a few seconds, with exit code 0, although that thread
# never comes back from the share.
source "$(dirname "$0")/../lib.sh" "$1"
SHARE=${2:?the stalling_share program}
HOW=${3:?menu or term}

start_share_rig "$SHARE" 1

start_copy norrick_pid
wait_main_window win
client_area "$win"
# Deck 1: its panel at 16,20; Load at 243,20 within it.
xdotool mousemove --sync $((ox + 16 + 243)) $((oy + 20 + 20)) click 1
wait_popup "$norrick_pid" "$win" chooser
xdotool windowfocus --sync "$chooser"
# The folder that holds the share's mount point, typed and opened; Qt lists it while the share answers.
xdotool type --delay 5 "$work/"
xdotool key Return
sleep 1

share_stall
touch "$work/recorded.wav"
for i in $(seq 200); do [ "$(share_held)" -gt 0 ] && break; sleep 0.05; done
[ "$(share_held)" -gt 0 ] || fail "the chooser never looked into the share"

# Cancel: the first Escape may close only the completion list.
for i in 1 2 3; do
  xdotool search --onlyvisible --pid "$norrick_pid" 2>/dev/null | grep -qx "$chooser" || break
  xdotool windowfocus "$chooser" 2>/dev/null || true
  xdotool key Escape
  sleep 0.3
done
! xdotool search --onlyvisible --pid "$norrick_pid" 2>/dev/null | grep -qx "$chooser" || fail "the chooser did not close"
# Cancel on a deck that holds no file yet loads nothing, and the error box says so: OK.
wait_popup "$norrick_pid" "$win" box
xdotool windowfocus --sync "$box"
xdotool key Return
for i in $(seq 100); do xdotool search --onlyvisible --pid "$norrick_pid" 2>/dev/null | grep -qx "$box" || break; sleep 0.05; done

if [ "$HOW" = menu ]; then
  xdotool windowfocus --sync "$win"
  xdotool key alt+f
  wait_popup "$norrick_pid" "$win" menu
  xdotool key x
else
  kill -TERM "$norrick_pid"
fi
begin=$(date +%s%N)
wait_exit "$norrick_pid" 8 exit_code
took=$((($(date +%s%N) - begin) / 1000000))
[ "$(share_held)" -gt 0 ] || fail "the share answered meanwhile"
share_answer
[ "$exit_code" = 0 ] || fail "end ($HOW) with the chooser's thread held in the share: exit code $exit_code (log: $(cat "$work/norrick.log"))"
echo "PASS: the program ended ($HOW) with exit code 0, $took ms after it was told to, while its chooser's thread was held in the share"
