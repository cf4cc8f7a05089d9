#!/usr/bin/env bash
# A SIGTERM that comes while the program is still starting ends it with exit code 0, as every other way
# out does, and leaves no window behind. The X server is held stopped, so the program is caught in its
# start-up (connecting to the display) when the signal comes; then the server goes on and start-up with it.
source "$(dirname "$0")/../lib.sh"
start_x
trap 'kill -CONT "$xvfb_pid" 2>/dev/null || true; cleanup' EXIT
kill -STOP "$xvfb_pid"
start_copy pid
# Its first socket is the connection to the stopped X server: from then on it waits there.
for i in $(seq 400); do
  find "/proc/$pid/fd" -lname 'socket:*' 2>/dev/null | grep -q . && break
  kill -0 "$pid" 2>/dev/null || fail "the program ended before it reached the display (log: $(cat "$work/norrick.log"))"
  sleep 0.05
done
find "/proc/$pid/fd" -lname 'socket:*' 2>/dev/null | grep -q . || fail "the program never connected to the display"
grep -q '^State:.*[SD]' "/proc/$pid/status" || fail "precondition: the program is not waiting for the display"
kill -TERM "$pid"
kill -CONT "$xvfb_pid"
expect_exit_zero "$pid" "SIGTERM while starting"
[ -z "$(main_windows)" ] || fail "a window is left"
echo "PASS"
