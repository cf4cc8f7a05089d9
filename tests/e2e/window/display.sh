#!/usr/bin/env bash
# The display and the program: the X server killed under the running program ends it with exit code 0,
# as every way out does; started with no display at all (DISPLAY unset, or naming no server) it says so
# plainly on stderr and ends with its own exit code 2, not an abort; so it does when QT_QPA_PLATFORM names a
# platform this system has no plugin for, even with an X server there.
# Usage: display.sh NORRICK CASE, where CASE is server-killed, unset, nothing-there or unknown-platform.
source "$(dirname "$0")/../lib.sh"
case_=${2:?case}
unset QT_QPA_PLATFORM

case $case_ in
  server-killed)
    start_x
    start_copy pid
    wait_main_window window
    kill -TERM "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    expect_exit_zero "$pid" "the X server killed under the program"
    grep -q 'the display went away' "$work/norrick.log" || fail "nothing said on stderr: $(cat "$work/norrick.log")"
    ;;
  unset | nothing-there | unknown-platform)
    case $case_ in
      unset) unset DISPLAY ;;
      nothing-there) export DISPLAY=:$((200 + RANDOM % 100)) ;;
      unknown-platform) start_x && export QT_QPA_PLATFORM=no-such-platform ;;
    esac
    status=0
    "$NORRICK" >"$work/norrick.log" 2>&1 || status=$?
    [ "$status" = 2 ] || fail "exit code $status, not 2 (log: $(cat "$work/norrick.log"))"
    grep -q '^norrick: no display could be opened' "$work/norrick.log" ||
      fail "stderr does not say that no display could be opened: $(cat "$work/norrick.log")"
    grep -qi 'reinstall' "$work/norrick.log" && fail "stderr gives Qt's advice to reinstall: $(cat "$work/norrick.log")"
    if [ "$case_" = unknown-platform ]; then
      grep -q 'no-such-platform' "$work/norrick.log" || fail "stderr does not name the platform: $(cat "$work/norrick.log")"
    fi
    ;;
  *) fail "unknown case: $case_" ;;
esac
cat "$work/norrick.log"
echo "PASS"
