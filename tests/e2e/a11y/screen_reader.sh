#!/usr/bin/env bash
# The real program under Xvfb on an accessibility bus of its own, read and worked by a screen-reader
# client (screen_reader.py) over AT-SPI, playing into a private PulseAudio null sink that is recorded:
# the deck that the client loads and plays through the buttons' press actions must be heard.
# Run it under a session bus of its own: dbus-run-session -- bash screen_reader.sh NORRICK SEGMENTS
source "$(dirname "$0")/../lib.sh" "$1"
SEGMENTS=${2:?the sound_segments tool}
PROBE=$(dirname "$0")/screen_reader.py

need_a11y_bus
export HOME=$work
trap 'stop_a11y_bus; cleanup' EXIT

start_x
start_a11y_bus
start_pulse

# One second of a steady tone.
sox -n -r 48000 -c 1 -b 16 "$work/station ident.wav" synth 1.0 sine 500 vol 0.4

start_copy norrick_pid
wait_main_window win

parecord --device=test_sink.monitor --rate=48000 --channels=2 --file-format=wav "$work/out.wav" &
recorder=$!
started+=($recorder)

/usr/bin/python3 "$PROBE" "$work/station ident.wav" "$win" || fail "the screen reader's run failed (log: $(cat "$work/norrick.log"))"
expect_exit_zero "$norrick_pid" "File, Exit through the menu item's action"
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true

# The deck played its sound: one second of tone heard (a loaded machine's server may drop a period).
segments=$("$SEGMENTS" "$work/out.wav")
echo "sounding stretches (start ms, end ms, rms): $segments"
heard=$(awk '{ total += $2 - $1 } END { print total + 0 }' <<<"$segments")
[ "$heard" -ge 900 ] && [ "$heard" -le 1100 ] || fail "heard $heard ms of sound, not the file's 1,000"
echo "PASS: read and played through the accessibility interface; heard $heard ms"
