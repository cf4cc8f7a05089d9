# Sourced by the end-to-end scripts: a private PulseAudio with one null sink, "test_sink", whose
# monitor the script records. Needs the script's $work folder, its `started` list of pids to end and
# its `fail` function; PULSE_SERVER must already point into $work.
start_pulse() {
  pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n --use-pid-file=no \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=test_sink rate=48000 channels=2 norewinds=1" \
    --load=module-always-sink >"$work/pulse.log" 2>&1 &
  started+=($!)
  local i
  for i in $(seq 100); do pactl info >/dev/null 2>&1 && return 0; sleep 0.05; done
  fail "the private sound server did not start: $(cat "$work/pulse.log")"
}
