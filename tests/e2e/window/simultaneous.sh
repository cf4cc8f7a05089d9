#!/usr/bin/env bash
# Several copies started at the same moment leave exactly one running; the others end with exit code 0.
source "$(dirname "$0")/../lib.sh"
start_x
copies=5
for round in 1 2 3; do
  pids=()
  for i in $(seq "$copies"); do
    start_copy pid
    pids+=("$pid")
  done
  wait_main_window window
  # Every copy but one ends by itself.
  survivor=
  for i in $(seq 400); do
    alive=()
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
    [ "${#alive[@]}" -le 1 ] && break
    sleep 0.05
  done
  [ "${#alive[@]}" -eq 1 ] || fail "round $round: ${#alive[@]} copies running"
  survivor=${alive[0]}
  for pid in "${pids[@]}"; do
    [ "$pid" = "$survivor" ] || expect_exit_zero "$pid" "round $round: copy that gave way"
  done
  [ "$(main_windows | wc -l)" -eq 1 ] || fail "round $round: main windows: $(main_windows | tr '\n' ' ')"
  kill -TERM "$survivor"
  expect_exit_zero "$survivor" "round $round: survivor on SIGTERM"
done
echo "PASS"
