#!/usr/bin/env bash
# A second copy ends with exit code 0, shows nothing, and brings the first copy's window to the front.
source "$(dirname "$0")/../lib.sh"
start_x
start_copy first
wait_main_window window

# Another window covers the first copy's, so that coming to the front shows in the stacking order.
xmessage -geometry 1024x768+0+0 -name cover "covering the first copy" 2>/dev/null &
started+=($!)
for i in $(seq 100); do
  cover=$(xdotool search --onlyvisible --classname '^cover$' 2>/dev/null | head -n 1 || true)
  [ -n "$cover" ] && break
  sleep 0.05
done
[ -n "$cover" ] || fail "the covering window did not appear"
above() { stacking_order | awk -v a="$(printf '0x%x' "$1")" -v b="$(printf '0x%x' "$2")" '$1 == a {ia = NR} $1 == b {ib = NR} END {exit !(ia > ib)}'; }
above "$cover" "$window" || fail "precondition: the covering window is not above the main window"

begin=$(date +%s%N)
start_copy second
expect_exit_zero "$second" "second copy"
echo "second copy ended after $((($(date +%s%N) - begin) / 1000000)) ms"

kill -0 "$first" 2>/dev/null || fail "the first copy ended"
for i in $(seq 100); do above "$window" "$cover" && break; sleep 0.05; done
above "$window" "$cover" || fail "the first copy's window did not come to the front"
[ "$(main_windows | wc -l)" -eq 1 ] || fail "main windows now: $(main_windows | tr '\n' ' ')"
echo "PASS"
