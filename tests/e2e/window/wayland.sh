#!/usr/bin/env bash
# In a Wayland session (a real headless weston, as Debian ships it, with the Qt Wayland plugin
# installed), set up as KDE's is (XDG_SESSION_TYPE=wayland): where XWayland is there the program runs
# through it, as an X client that asks to open centred and keeps to one copy on that display; where only
# Wayland is there it runs on Wayland and says on stderr what it cannot do there. Either way it ends with
# exit code 0, also when the compositor goes away under it (wayland-killed), where it says so and
# closes its players first.
# Usage: wayland.sh NORRICK CASE, where CASE is xwayland, wayland-only or wayland-killed.
source "$(dirname "$0")/../lib.sh"
case_=${2:?case}
unset QT_QPA_PLATFORM DISPLAY
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE

socket=norrick-e2e
args=(--backend=headless-backend.so --socket="$socket" --width=1024 --height=768 --idle-time=0 --log="$work/weston.log")
[ "$case_" = xwayland ] && args+=(--xwayland)
weston "${args[@]}" >"$work/weston.out" 2>&1 &
started+=($!)
weston_pid=$!
for i in $(seq 200); do
  [ -S "$XDG_RUNTIME_DIR/$socket" ] && { [ "$case_" != xwayland ] || grep -q 'xserver listening on display' "$work/weston.log"; } && break
  kill -0 "$weston_pid" 2>/dev/null || fail "weston did not start: $(cat "$work/weston.out" "$work/weston.log")"
  sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] || fail "weston did not open its socket"
export WAYLAND_DISPLAY=$socket

case $case_ in
  xwayland)
    export DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n 1)
    [ -n "$DISPLAY" ] || fail "weston named no XWayland display"
    start_copy pid
    wait_main_window window
    # Placing is the compositor's to do; what the program asks for is the centre of the screen.
    hints=$(xprop -id "$window" WM_NORMAL_HINTS)
    size=$(sed -n 's/.*specified size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints" | head -n 1)
    at=$(sed -n 's/.*specified location: \([0-9]*\), \([0-9]*\).*/\1 \2/p' <<<"$hints" | head -n 1)
    read -r w h <<<"$size"
    read -r x y <<<"$at"
    [ -n "$x" ] && [ "$x" -eq $(((1024 - w) / 2)) ] && [ "$y" -eq $(((768 - h) / 2)) ] ||
      fail "the window does not ask to open centred: $(tr '\n\t' '  ' <<<"$hints")"
    echo "an X client on XWayland's $DISPLAY, asking for $x,$y ($w x $h)"
    start_copy second
    expect_exit_zero "$second" "second copy"
    [ "$(main_windows | wc -l)" -eq 1 ] || fail "main windows: $(main_windows | tr '\n' ' ')"
    ;;
  wayland-only | wayland-killed)
    # Qt's Wayland plugin and libwayland leave allocations behind at exit, some from a plugin already
    # unloaded, which no suppression can name; under LeakSanitizer they are not this program's to mend.
    export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0"
    start_copy pid
    for i in $(seq 200); do
      grep -q 'runs on Wayland' "$work/norrick.log" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null || fail "the program ended (log: $(cat "$work/norrick.log"))"
    grep -q '^norrick: .*runs on Wayland.*cannot bring this one to the front' "$work/norrick.log" ||
      fail "stderr does not say what Wayland does not allow: $(cat "$work/norrick.log")"
    # No X tools to see the window by: the program is up once its main window keeps to one copy (its
    # single-instance socket is there), which it does only once its display platform has started.
    for i in $(seq 600); do
      compgen -G "$XDG_RUNTIME_DIR/norrick-instances/*.sock" >/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    compgen -G "$XDG_RUNTIME_DIR/norrick-instances/*.sock" >/dev/null ||
      fail "the program never kept to one copy (log: $(cat "$work/norrick.log"))"
    ;;
  *) fail "unknown case: $case_" ;;
esac
if [ "$case_" = wayland-killed ]; then
  kill -KILL "$weston_pid"
  expect_exit_zero "$pid" "the compositor killed under the program"
  grep -q 'the display went away; the players are closed' "$work/norrick.log" ||
    fail "the players were not closed, or nothing was said: $(cat "$work/norrick.log")"
else
  kill -TERM "$pid"
  expect_exit_zero "$pid" "SIGTERM"
fi
cat "$work/norrick.log"
echo "PASS"
