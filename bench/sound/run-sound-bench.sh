#!/usr/bin/env bash
# The program on a private desktop sound server (PulseAudio, then PipeWire), beside paplay in the same
# run: CPU while decks are loaded and idle, CPU while three decks play, and breaks in the recorded
# output while the machine is overloaded (twice as many busy loops as cores and a 3 GB write with
# fsync). Prints one figure per line.
# Run: bench/sound/run-sound-bench.sh BUILD_DIR [SECONDS_UNDER_LOAD] [SERVERS...]
# (LOAD_ONLY=1 measures only the breaks under load; DECKS="1 3" says which deck counts to load;
# COST_SECONDS, 20 by default, how long each CPU figure is taken over.)
set -uo pipefail
build=${1:?the build folder}
load_seconds=${2:-60}
shift 2 || shift $#
servers=("$@")
[ ${#servers[@]} -gt 0 ] || servers=(pulseaudio pipewire)
bench=$build/bench/sound/sound_bench
finder=$build/bench/sound/break_finder
work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work HOME=$work PULSE_SERVER=unix:$work/pulse/native
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
export JACK_DEFAULT_SERVER=norrick-none-$$
hz=1000
sox -n -r 44100 -c 2 -e floating-point -b 32 "$work/tone.wav" synth $((load_seconds + 10)) sine $hz vol 0.5
sox -n -r 44100 -c 2 -e floating-point -b 32 "$work/tone3.wav" synth $((load_seconds + 10)) sine $hz vol 0.15
server_pids=()

start_server() {
  server_pids=()
  if [ "$1" = pulseaudio ]; then
    pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
      --load=module-native-protocol-unix \
      --load="module-null-sink sink_name=test_sink rate=48000 channels=2 norewinds=1" \
      --load="module-null-sink sink_name=cmp_sink rate=48000 channels=2 norewinds=1" \
      --load=module-always-sink >/dev/null 2>&1 &
    server_pids+=($!)
  else
    dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >/dev/null 2>&1 &
    pids+=($!)
    sleep 0.2
    for p in pipewire wireplumber pipewire-pulse; do
      $p >/dev/null 2>&1 &
      server_pids+=($!)
      sleep 0.3
    done
  fi
  pids+=("${server_pids[@]}")
  local i
  for i in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  if [ "$1" = pipewire ]; then
    pactl load-module module-null-sink sink_name=test_sink rate=48000 channels=2 >/dev/null
    pactl load-module module-null-sink sink_name=cmp_sink rate=48000 channels=2 >/dev/null
    pactl set-default-sink test_sink
  fi
  sleep 1
}

stop_server() {
  for p in "${server_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${server_pids[@]}"; do while kill -0 "$p" 2>/dev/null; do sleep 0.05; done; done
  pkill -P $$ dbus-daemon 2>/dev/null || true
  sleep 0.5
}

# CPU ticks (utime + stime) of the given processes, threads included.
ticks() {
  local sum=0 p
  for p in "$@"; do
    [ -r "/proc/$p/stat" ] || continue
    sum=$((sum + $(awk '{print $14 + $15}' "/proc/$p/stat")))
  done
  echo "$sum"
}
hertz=$(getconf CLK_TCK)
percent() { awk -v t="$1" -v s="$2" -v h="$hertz" 'BEGIN { printf "%.2f", 100 * t / h / s }'; }

# measure SECONDS PIDS...: prints the CPU percentage of one core they used over SECONDS.
measure() {
  local seconds=$1; shift
  local before after
  before=$(ticks "$@")
  sleep "$seconds"
  after=$(ticks "$@")
  percent $((after - before)) "$seconds"
}

cost_seconds=${COST_SECONDS:-20}

# beside_server PIDS...: once they have settled (2 s), the CPU that PIDS and the server use over
# cost_seconds, as "P %, server S %".
beside_server() {
  sleep 2
  local before_c before_s after_c after_s
  before_c=$(ticks "$@"); before_s=$(ticks "${server_pids[@]}")
  sleep "$cost_seconds"
  after_c=$(ticks "$@"); after_s=$(ticks "${server_pids[@]}")
  echo "$(percent $((after_c - before_c)) "$cost_seconds") %, server $(percent $((after_s - before_s)) "$cost_seconds") %"
}
for server in "${servers[@]}"; do
  command -v "$server" >/dev/null || { echo "$server: not installed"; continue; }
  echo "== $server"
  start_server "$server"
  if [ -z "${LOAD_ONLY:-}" ]; then
  echo "server alone, no client: $(measure $cost_seconds "${server_pids[@]}") % of one core"

  # Three decks loaded, none playing.
  "$bench" 3 $((cost_seconds + 3)) "$work/tone.wav" >"$work/idle.out" 2>"$work/idle.err" &
  prog=$!
  pids+=($prog)
  cost=$(beside_server $prog)
  wait $prog
  echo "three decks loaded, none playing: program $cost"
  grep -m1 'sound output' "$work/idle.err"

  # Three decks playing, then three paplay, on the same server.
  "$bench" 3 $((cost_seconds + 3)) "$work/tone3.wav" play >"$work/play.out" 2>/dev/null &
  prog=$!
  pids+=($prog)
  cost=$(beside_server $prog)
  wait $prog
  echo "three decks playing: program $cost; $(tail -n 1 "$work/play.out")"
  pa=()
  for i in 1 2 3; do paplay --device=cmp_sink "$work/tone3.wav" & pa+=($!); done
  pids+=("${pa[@]}")
  cost=$(beside_server "${pa[@]}")
  kill "${pa[@]}" 2>/dev/null; wait "${pa[@]}" 2>/dev/null
  echo "three paplay: paplay $cost"

  fi
  # Under load: one deck into test_sink and paplay into cmp_sink at the same time, both recorded.
  for decks in ${DECKS:-1 3}; do
    file=$work/tone.wav; [ $decks -eq 3 ] && file=$work/tone3.wav
    parecord --device=test_sink.monitor --rate=48000 --channels=2 --format=float32le --file-format=wav "$work/prog.wav" &
    r1=$!
    parecord --device=cmp_sink.monitor --rate=48000 --channels=2 --format=float32le --file-format=wav "$work/paplay.wav" &
    r2=$!
    pids+=($r1 $r2)
    sleep 0.5
    "$bench" $decks $((load_seconds + 2)) "$file" play >"$work/load.out" 2>/dev/null &
    prog=$!
    pa=()
    for i in $(seq $decks); do paplay --device=cmp_sink "$file" & pa+=($!); done
    pids+=($prog "${pa[@]}")
    sleep 1
    hogs=()
    for i in $(seq $((2 * $(nproc)))); do (while :; do :; done) & hogs+=($!); done
    dd if=/dev/zero of="$work/big" bs=1M count=3072 conv=fsync status=none &
    hogs+=($!)
    pids+=("${hogs[@]}")
    sleep "$load_seconds"
    kill "${hogs[@]}" 2>/dev/null; wait "${hogs[@]}" 2>/dev/null
    rm -f "$work/big"
    kill "${pa[@]}" 2>/dev/null
    wait $prog
    sleep 0.5
    kill -INT $r1 $r2; wait $r1 $r2 2>/dev/null
    # Only what was recorded while the load ran counts: cut both recordings there.
    for f in prog paplay; do
      sox "$work/$f.wav" "$work/$f-cut.wav" trim 1.5 "$load_seconds" 2>/dev/null
    done
    echo "under load, $decks deck(s), ${load_seconds} s: program $("$finder" "$work/prog-cut.wav" $hz | tail -n 1) ($(tail -n 1 "$work/load.out")); paplay $("$finder" "$work/paplay-cut.wav" $hz | tail -n 1)"
    "$finder" "$work/prog-cut.wav" $hz | head -n -1 | head -n 5 | sed 's/^/  program break at ms, frames: /'
  done
  stop_server
done
