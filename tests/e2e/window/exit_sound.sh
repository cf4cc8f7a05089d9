#!/usr/bin/env bash
# Every way out while a deck plays: the sound stops before the main window goes, and nothing of it is
# heard after. The program plays into a private PulseAudio null sink whose monitor is recorded; the
# moment the window leaves the X server is marked in the recording by how much the recorder has written.
# Usage: exit_sound.sh NORRICK WAY [SERVER], where WAY is menu-keys, SIGTERM or close-request (under a
# window manager, as a task bar asks) and SERVER pulseaudio (the default) or pipewire.
source "$(dirname "$0")/../lib.sh"
way=${2:?way out}
SERVER=${3:-pulseaudio}
programs=(pulseaudio)
[ "$SERVER" = pipewire ] && programs=(pipewire wireplumber pipewire-pulse dbus-daemon)
for tool in "${programs[@]}" pactl parecord sox; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done

start_x
[ "$way" = close-request ] && start_wm
if [ "$SERVER" = pipewire ]; then start_pipewire; else start_pulse; fi
sox -n -r 48000 -c 1 -b 16 "$work/long tone.wav" synth 20 sine 440 vol 0.5

start_copy pid
wait_main_window window
client_area "$window"
load_by_typing "$pid" "$window" $((ox + 16 + 243)) $((oy + 20 + 20)) "$work/long tone.wav"  # deck 1's Load
wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#FFFF00' "deck 1 Ready lamp"

parecord --device=test_sink.monitor --rate=48000 --channels=2 --format=s16le --latency-msec=2 \
  --file-format=wav "$work/out.wav" &
recorder=$!
started+=($recorder)
recorded_frames() { echo $((($(stat -c %s "$work/out.wav" 2>/dev/null || echo 44) - 44) / 4)); }
for i in $(seq 100); do [ "$(recorded_frames)" -gt 9600 ] && break; sleep 0.05; done

xdotool mousemove --sync $((ox + 16 + 41)) $((oy + 20 + 65)) click 1  # deck 1's Play
wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#008000' "deck 1 Play lamp"
playing_from=$(recorded_frames)
for i in $(seq 200); do [ "$(recorded_frames)" -gt $((playing_from + 24000)) ] && break; sleep 0.05; done

case $way in
  menu-keys)
    xdotool windowfocus --sync "$window"
    xdotool key --delay 150 alt+f x
    ;;
  SIGTERM) kill -TERM "$pid" ;;
  close-request) wmctrl -i -c "$(hex_id "$window")" ;;
  *) fail "unknown way out: $way" ;;
esac
# The window has gone once the X server no longer knows it.
gone=
for i in $(seq 4000); do
  if ! xwininfo -id "$window" >/dev/null 2>&1; then gone=$(recorded_frames); break; fi
done
[ -n "$gone" ] || fail "$way: the main window did not go"
expect_exit_zero "$pid" "$way"
# Half a second more of the recording, then it ends.
for i in $(seq 200); do [ "$(recorded_frames)" -gt $((gone + 24000)) ] && break; sleep 0.02; done
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true

# The last frame of the recording that sounds: louder than a thousandth of full scale.
last=$(sox "$work/out.wav" -t dat - remix 1 2>/dev/null |
  awk '!/^;/ && ($2 > 0.001 || $2 < -0.001) {t = $1} END {printf "%d", t * 48000}')
[ "$last" -gt "$playing_from" ] || fail "$way: the deck was never heard"
after_ms=$(((last - gone) * 1000 / 48000))
echo "$way: the last sound was heard $after_ms ms after the window had gone (negative: before)"
# The recorder's file lags what it was given by a fragment or two, which makes the window's moment
# look early: 10 ms allows for that, and more was heard after the window had gone.
[ "$after_ms" -le 10 ] || fail "$way: sound was heard for $after_ms ms after the window had gone"
echo "PASS"
