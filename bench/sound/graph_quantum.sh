#!/usr/bin/env bash
# Whether the program's stream changes the quantum of PipeWire's whole graph as it starts and rests:
# the program on a private PipeWire under Xvfb, beside a plain client (pw-play asking for 1024-frame
# periods, as a browser or a media player would), and PipeWire's profiler telling the graph's period at
# every cycle. Prints, for each stretch (before the program, the program's decks loaded and resting, a
# deck sounding, resting again), the periods the graph ran at and how often; then the breaks in the
# plain client's sound, recorded at the sink, over six more plays (the deck plays digital silence,
# so that the recording holds the plain client's tone alone).
# Run: bench/sound/graph_quantum.sh NORRICK [desktop|vm]
#   desktop: PipeWire's own quantum floor (16 frames), as on a desktop machine;
#   vm: the floor PipeWire sets for itself inside a virtual machine (1024 frames), as on this rig.
source "$(dirname "$0")/../../tests/e2e/lib.sh" "$1"
floor=${2:-desktop}
finder=${3:-$(dirname "$1")/../bench/sound/break_finder}
for tool in pipewire wireplumber pipewire-pulse pw-profiler pw-play sox xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
if [ "$floor" = desktop ]; then
  mkdir -p "$work/.config/pipewire/pipewire.conf.d"
  printf 'context.properties = {\n  default.clock.min-quantum = 16\n  vm.overrides = { default.clock.min-quantum = 16 }\n}\n' \
    >"$work/.config/pipewire/pipewire.conf.d/floor.conf"
fi

start_x
start_pipewire
sleep 1
sox -n -r 48000 -c 2 -b 16 "$work/bed.wav" synth 60 sine 300 vol 0.05
sox -n -r 48000 -c 1 -b 16 "$work/cart.wav" trim 0 3
pw-play --latency=1024 "$work/bed.wav" &
started+=($!)
sleep 1

# profile NAME SECONDS: the graph's periods over the next SECONDS, in frames, with their counts.
profile() {
  (cd "$work" && timeout -s INT "$2" pw-profiler -o "prof-$1.log" >/dev/null 2>&1 || true)
  printf '%-34s' "$1:"
  awk '{ n[int($1 * 48 / 1000 + 0.5)]++ } END { for (q in n) printf " %d frames x%d", q, n[q]; print "" }' \
    "$work/prof-$1.log"
}

profile "plain client alone" 2
start_copy pid
wait_main_window window
xdotool windowfocus --sync "$window" 2>/dev/null || true
window_geometry "$window"
ox=$WIN_X
oy=$((WIN_Y + WIN_H - 397))
xdotool mousemove --sync $((ox + 16 + 243)) $((oy + 20 + 20)) click 1
xdotool mousemove 1023 767
wait_popup "$pid" "$window" chooser
xdotool windowfocus --sync "$chooser"
xdotool type --delay 5 "$work/cart.wav"
xdotool key Return
wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#FFFF00' "deck 1 Ready lamp"
sleep 1
profile "deck loaded, resting" 2
xdotool mousemove --sync $((ox + 16 + 41)) $((oy + 20 + 65)) click 1
profile "deck sounding" 2
wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#FF0000' "deck 1 Stop lamp"
sleep 0.5
profile "resting again" 2

# The plain client's tone recorded at the sink over six plays and rests: the breaks in it, beside the
# moments the deck started and ended (in ms of the recording, roughly: the recorder's own start is the
# zero). The stretch before the first play is the rig's own record.
pw-record --target test_sink -P '{ stream.capture.sink=true }' --rate 48000 --channels 2 --format f32 \
  --latency 10ms "$work/bed-recorded.wav" &
recorder=$!
started+=($recorder)
zero=$(date +%s%N)
mark() { echo "  $1 at $((($(date +%s%N) - zero) / 1000000)) ms"; }
sleep 5
for play in 1 2 3 4 5 6; do
  xdotool mousemove 1023 767
  xdotool mousemove --sync $((ox + 16 + 41)) $((oy + 20 + 65)) click 1
  mark "Play $play"
  wait_pixel $((ox + 16 + 250)) $((oy + 20 + 48)) '#FF0000' "deck 1 Stop lamp"
  mark "end $play"
  sleep 2
done
kill -INT "$recorder"
wait "$recorder" 2>/dev/null || true
echo "breaks in the plain client's tone (ms, frames):"
"$finder" "$work/bed-recorded.wav" 300 | sed 's/^/  /'
grep 'sound output' "$work/norrick.log" || true
