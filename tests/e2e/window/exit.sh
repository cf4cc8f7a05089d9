#!/usr/bin/env bash
# Every way out ends the program with exit code 0 and leaves no process and no window behind.
# Usage: exit.sh NORRICK WAY, where WAY is menu-keys, menu-mouse, SIGTERM, SIGINT or SIGHUP.
source "$(dirname "$0")/../lib.sh"
way=${2:?way out}
start_x
start_copy pid
wait_main_window window

case $way in
  menu-keys)
    xdotool windowfocus --sync "$window"
    xdotool key --delay 150 alt+f x
    ;;
  menu-mouse)
    # "File" is the first item of the menu bar at the window's top-left; its menu holds only "Exit".
    xdotool mousemove --window "$window" 14 8 click 1
    menu=
    for i in $(seq 100); do
      menu=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$window" | head -n 1 || true)
      [ -n "$menu" ] && break
      sleep 0.05
    done
    [ -n "$menu" ] || fail "the File menu did not open"
    window_geometry "$menu"
    xdotool mousemove --window "$menu" 12 $((WIN_H / 2)) click 1
    ;;
  SIGTERM | SIGINT | SIGHUP)
    kill "-${way#SIG}" "$pid"
    ;;
  *) fail "unknown way out: $way" ;;
esac

expect_exit_zero "$pid" "$way"
[ "$(alive_copies)" -eq 0 ] || fail "$way: a process is left"
[ -z "$(main_windows)" ] || fail "$way: a window is left"
echo "PASS"
