#!/usr/bin/env bash
# The operator's program, under Xvfb and playing into a private PulseAudio null sink, with deck 1
# loaded from a file share (a FUSE file system of the test's own) through the chooser and playing.
# The share stops answering 1 s after Play, and meanwhile folders change beside the ones the chooser
# went through to the share (as downloads land and temporary files go on any desktop). The deck plays
# what it had read ahead, runs dry, and its lamp turns red with one error box, as for any stalled share.
# The window thread never waits in the share: the hidden chooser, which had listed those folders, does
# not follow their changes back to its chosen file there.
# Usage: stalled_lamp.sh NORRICK STALLING_SHARE
outer=$(mktemp -d "${TMPDIR:-/tmp}/norrick-e2e-lamp-XXXXXX")
# The test's folder lies inside a folder of its own, whose other entries the test changes.
TMPDIR=$outer source "$(dirname "$0")/../lib.sh" "$1"
SHARE=${2:?the stalling_share program}
# The library's clean-up, whichever exit runs it, takes the outer folder too.
eval "library_$(declare -f cleanup)"
cleanup() {
  library_cleanup
  rm -rf "$outer"
}

start_share_rig "$SHARE" 20
# Listed before the test's own folder, so that their going shifts the rows above the chosen file.
asides=()
for i in 1 2 3 4 5 6; do asides+=("$(mktemp -d "$outer/0-aside-XXXXXX")"); done

start_copy norrick_pid
wait_main_window win
client_area "$win"
# Deck 1: its panel at 16,20; Load at 243,20, Play at 41,65 and a point of the lamp at 250,48 within it.
lamp_x=$((ox + 16 + 250))
lamp_y=$((oy + 20 + 48))
xdotool mousemove --sync $((ox + 16 + 243)) $((oy + 20 + 20)) click 1
wait_popup "$norrick_pid" "$win" chooser
xdotool windowfocus --sync "$chooser"
# Typed a folder at a time, as a person looks for the file: the chooser lists each folder on the way.
for part in "$outer/" "${work#"$outer/"}/" share/ cart.wav; do
  xdotool type --delay 5 "$part"
  sleep 0.3
done
xdotool key Return
wait_pixel "$lamp_x" "$lamp_y" '#FFFF00' "deck 1 Ready lamp"
xdotool mousemove --sync $((ox + 16 + 41)) $((oy + 20 + 65)) click 1
played=$(date +%s%N)
xdotool mousemove 1023 767  # off the button, whose hint would be a pop-up too
wait_pixel "$lamp_x" "$lamp_y" '#008000' "deck 1 Play lamp"

while [ $((($(date +%s%N) - played) / 1000000)) -lt 1000 ]; do sleep 0.01; done
share_stall
stalled=$(date +%s%N)
for a in "${asides[@]}"; do
  sleep 0.3
  rmdir "$a"
done

# The deck holds 1.5 to 2 s read ahead and ends after 2 s dry; a window that waits in the share never
# turns the lamp. The bound only tells the one from the other.
error_boxes() { xdotool search --all --onlyvisible --pid "$norrick_pid" --name '^Norrick $' 2>/dev/null || true; }
red=
for i in $(seq 150); do
  seen=$(pixel "$lamp_x" "$lamp_y")
  if [ "${seen^^}" = '#FF0000' ]; then
    red=$((($(date +%s%N) - stalled) / 1000000))
    break
  fi
  sleep 0.1
done
# Where the window thread waits, should it wait: the kernel's wait channel of the program's main thread.
window_waits() { cat "/proc/$norrick_pid/task/$norrick_pid/wchan" 2>/dev/null || echo "?"; }
[ -n "$red" ] || fail "deck 1's lamp stayed green 15 s after its share stopped answering (the window thread waits in: $(window_waits); requests held by the share: $(share_held))"
for i in $(seq 200); do [ -n "$(error_boxes)" ] && break; sleep 0.05; done
[ "$(error_boxes | wc -l)" = 1 ] || fail "not one error box after the stalled deck's lamp turned red: $(error_boxes | wc -l)"
[ "$(share_held)" -gt 0 ] || fail "the share answered meanwhile"
share_answer
echo "PASS: deck 1's lamp turned red with one error box $red ms after its share stopped answering, with folders changing beside the chooser's"
