#!/usr/bin/env bash
# The operator's program, under Xvfb, playing through a JACK server (jackd with its dummy driver) while
# the desktop's sound server (a private PulseAudio) runs too. The JACK server is killed under the
# playing deck: its lamp turns red and one error box says the output has gone. The next Play answers
# at once and plays through the desktop's server, and SIGTERM then ends the program within a few
# seconds with exit code 0 (the JACK client library never returns from a stop on a dead server).

# A JACK server killed with SIGKILL leaves its entry in JACK's registry in /dev/shm, which holds eight
# servers for the whole machine: the test runs in a mount namespace of its own, on a /dev/shm of its
# own, so that nothing of the killed server outlives it.
if [ -z "${NORRICK_OWN_SHM:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null ||
    { echo "SKIP: no mount namespace of the test's own for JACK's registry"; exit 0; }
  exec env NORRICK_OWN_SHM=1 unshare --mount --propagation private -- bash "$0" "$@"
fi
mount -t tmpfs -o mode=1777 norrick-shm /dev/shm || { echo "SKIP: no /dev/shm of the test's own"; exit 0; }
# The chooser keeps watching the folders of the path typed into it, and the program's window handles
# each change there: away from /tmp, where builds come and go by the thousand, the clicks measured
# below are the program's own time.
[ -w /var/tmp ] && export TMPDIR=/var/tmp
source "$(dirname "$0")/../lib.sh" "$1"

command -v pulseaudio >/dev/null || { echo "SKIP: pulseaudio is not installed"; exit 0; }
command -v jackd >/dev/null || { echo "SKIP: jackd is not installed"; exit 0; }
command -v jack_lsp >/dev/null || { echo "SKIP: jack_lsp is not installed"; exit 0; }

# A JACK server of the test's own name, so that no other JACK user on the machine is disturbed.
export JACK_DEFAULT_SERVER=norrick-e2e-$$
export JACK_NO_AUDIO_RESERVATION=1
export JACK_NO_START_SERVER=1
start_jack() {
  jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
  jack_pid=$!
  started+=($jack_pid)
  local i
  for i in $(seq 200); do
    jack_lsp 2>/dev/null | grep -q system:playback_1 && return 0
    kill -0 "$jack_pid" 2>/dev/null || { echo "SKIP: jackd did not start here: $(cat "$work/jack.log")"; exit 0; }
    sleep 0.05
  done
  echo "SKIP: jackd did not come up within 10 s: $(cat "$work/jack.log")"
  exit 0
}
# Whether the program has a stream on the desktop's server.
plays_on_pulse() { pactl list short sink-inputs 2>/dev/null | grep -q .; }

start_x
start_pulse
start_jack
sox -n -r 48000 -c 2 -b 16 "$work/cart.wav" synth 30 sine 440 vol 0.2

start_copy norrick_pid
wait_main_window win
client_area "$win"
# Deck 1: its panel at 16,20; Load at 243,20, Play at 41,65, Stop at 105,65 and a point of the lamp at
# 250,48 within it.
lamp_x=$((ox + 16 + 250))
lamp_y=$((oy + 20 + 48))
load_by_typing "$norrick_pid" "$win" $((ox + 16 + 243)) $((oy + 20 + 20)) "$work/cart.wav"
wait_pixel "$lamp_x" "$lamp_y" '#FFFF00' "deck 1 Ready lamp"
xdotool mousemove --sync $((ox + 16 + 41)) $((oy + 20 + 65)) click 1
wait_pixel "$lamp_x" "$lamp_y" '#008000' "deck 1 Play lamp"
for i in $(seq 100); do jack_lsp 2>/dev/null | grep -q ':out_0$' && break; sleep 0.05; done
jack_lsp 2>/dev/null | grep -q ':out_0$' || fail "the program does not play through JACK (log: $(cat "$work/norrick.log"))"
plays_on_pulse && fail "the program plays on the desktop's server although JACK runs"

kill -KILL "$jack_pid"
wait "$jack_pid" 2>/dev/null || true
wait_pixel "$lamp_x" "$lamp_y" '#FF0000' "deck 1 Stop lamp after the JACK server was killed"
# The error box: captioned with the application title.
error_boxes() { xdotool search --all --onlyvisible --pid "$norrick_pid" --name '^Norrick $' 2>/dev/null || true; }
for i in $(seq 200); do [ -n "$(error_boxes)" ] && break; sleep 0.05; done
box=$(error_boxes | head -n 1)
[ -n "$box" ] || fail "no error box after the JACK server was killed"
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
for i in $(seq 200); do [ -z "$(error_boxes)" ] && break; sleep 0.05; done
[ -z "$(error_boxes)" ] || fail "the error box did not close"

# The next Play: at once, on whatever output is there now.
xdotool windowfocus --sync "$win" 2>/dev/null || true
# The pointer still stands on Play: a synced move there would wait for a motion that never comes.
begin=$(date +%s%N)
xdotool click 1
wait_pixel "$lamp_x" "$lamp_y" '#008000' "deck 1 Play lamp after Play on the desktop's server"
took=$((($(date +%s%N) - begin) / 1000000))
for i in $(seq 100); do plays_on_pulse && break; sleep 0.05; done
plays_on_pulse || fail "the Play after the JACK server went does not play on the desktop's server (log: $(cat "$work/norrick.log"))"
[ -z "$(error_boxes)" ] || fail "an error box came with the Play after the JACK server went (log: $(cat "$work/norrick.log"))"
echo "the Play after the JACK server was killed turned the lamp green $took ms after the click, on the desktop's server"

# SIGTERM: the program ends, although the stream it had on JACK never stopped.
kill -TERM "$norrick_pid"
begin=$(date +%s%N)
wait_exit "$norrick_pid" 8 exit_code
took=$((($(date +%s%N) - begin) / 1000000))
[ "$exit_code" = 0 ] || fail "SIGTERM after the JACK server was killed: exit code $exit_code after $took ms (log: $(cat "$work/norrick.log"))"
echo "PASS: the program played on the desktop's server after JACK was killed and ended with exit code 0, $took ms after SIGTERM"
