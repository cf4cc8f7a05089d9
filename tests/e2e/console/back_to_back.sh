#!/usr/bin/env bash
# An operator's run of the real program under Xvfb, playing into a private sound server's null sink
# (PulseAudio, or PipeWire with its PulseAudio service, as the third argument says):
# Load three files by typing their paths, tick both chain boxes, press Play on deck 1. The recording
# must hold the three sounds one after another with no silence between them, and the lamps must go
# yellow, green and red on screen.
source "$(dirname "$0")/../lib.sh" "$1"
SEGMENTS=${2:?the sound_segments tool}
SERVER=${3:-pulseaudio}

programs=(pulseaudio)
[ "$SERVER" = pipewire ] && programs=(pipewire wireplumber pipewire-pulse dbus-daemon)
for tool in "${programs[@]}" pactl parecord; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

click_at() {
  xdotool mousemove --sync "$1" "$2" click 1
}

start_x
if [ "$SERVER" = pipewire ]; then start_pipewire; else start_pulse; fi

# Three tones of their own loudness: 0.6 s, 0.5 s and 0.4 s.
sox -n -r 48000 -c 1 -b 16 "$work/deck one.wav" synth 0.6 sine 400 vol 0.2
sox -n -r 48000 -c 1 -b 16 "$work/deck two.wav" synth 0.5 sine 600 vol 0.4
sox -n -r 48000 -c 1 -b 16 "$work/deck three.wav" synth 0.4 sine 800 vol 0.6

start_copy norrick_pid
wait_main_window win
client_area "$win"

# Where the decks' controls stand in the client area: panel origin plus the control's centre.
panel_x=(16 16 14); panel_y=(20 133 248)
load_dx=(243 243 245); load_dy=(20 20 22)
# a point of the lamp face clear of its rings and its caption
lamp_dx=(250 248 250); lamp_dy=(48 46 48)
chain_dx=(0 224 224); chain_dy=(0 60 62)
play_dx=41; play_dy=65

for d in 0 1 2; do
  names=("deck one" "deck two" "deck three")
  load_by_typing "$norrick_pid" "$win" $((ox + panel_x[d] + load_dx[d])) $((oy + panel_y[d] + load_dy[d])) \
    "$work/${names[d]}.wav"
  wait_pixel $((ox + panel_x[d] + lamp_dx[d])) $((oy + panel_y[d] + lamp_dy[d])) '#FFFF00' "deck $((d + 1)) Ready lamp"
done

for d in 1 2; do
  click_at $((ox + panel_x[d] + chain_dx[d])) $((oy + panel_y[d] + chain_dy[d]))
done

# A short fragment: what the recorder holds back when it is told to stop is lost.
parecord --device=test_sink.monitor --rate=48000 --channels=2 --latency-msec=10 --file-format=wav "$work/out.wav" &
recorder=$!
started+=($recorder)
wait_recording test_sink.monitor
# A tenth of a second of the silence before Play on record (48 kHz, two 16-bit channels).
wait_grown "$work/out.wav" 19200 || fail "the recorder recorded nothing"

click_at $((ox + panel_x[0] + play_dx)) $((oy + panel_y[0] + play_dy))
xdotool mousemove 1023 767  # off the button, whose hint would be a pop-up too
wait_pixel $((ox + panel_x[0] + lamp_dx[0])) $((oy + panel_y[0] + lamp_dy[0])) '#008000' "deck 1 Play lamp"
wait_pixel $((ox + panel_x[2] + lamp_dx[2])) $((oy + panel_y[2] + lamp_dy[2])) '#008000' "deck 3 Play lamp"
import -window "$win" "$work/playing.png" 2>/dev/null || true
for d in 0 1 2; do
  wait_pixel $((ox + panel_x[d] + lamp_dx[d])) $((oy + panel_y[d] + lamp_dy[d])) '#FF0000' "deck $((d + 1)) Stop lamp"
done
# Half a second of the silence after the last sound on record.
wait_grown "$work/out.wav" 96000 || fail "the recorder stopped recording"
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true

# File, Exit.
# Typed as a person types, into the main window with the focus: the menu's shortcut works only in
# the active window.
xdotool windowfocus --sync "$win"
xdotool key alt+f
wait_popup "$norrick_pid" "$win" menu
xdotool key x
expect_exit_zero "$norrick_pid" "File, Exit"

segments=$("$SEGMENTS" "$work/out.wav")
echo "sounding stretches (start ms, end ms, rms):"
echo "$segments"
# Drop the 5 ms windows that straddle a change of tone; what is left must be the three sounds.
main=$(awk '$2 - $1 >= 50' <<<"$segments")
[ "$(wc -l <<<"$main")" -eq 3 ] || fail "expected three sounds, heard: $main"
first=$(head -n 1 <<<"$segments" | awk '{print $1}')
last=$(tail -n 1 <<<"$segments" | awk '{print $2}')
# Every stretch starts where the one before ended: no silence between the sounds.
awk 'NR > 1 && $1 != end { print "gap before " $1 " ms"; bad = 1 } { end = $2 } END { exit bad }' <<<"$segments" ||
  fail "silence between the sounds"
total=$((last - first))
[ "$total" -ge 1480 ] && [ "$total" -le 1520 ] || fail "the three sounds lasted $total ms, not 1,500"
read -r l1 l2 l3 <<<"$(awk '{printf "%s ", $3}' <<<"$main")"
awk -v a="$l1" -v b="$l2" -v c="$l3" 'BEGIN { exit !(a < b && b < c) }' || fail "the sounds came in the wrong order: $l1 $l2 $l3"
echo "PASS: three decks back to back, $total ms without a gap"
