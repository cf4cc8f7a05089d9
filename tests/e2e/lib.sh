# Shared by the end-to-end tests: each test sources this with the program's path as $1. It gets its own
# X server on a free display, its own runtime folder, and everything it started is ended on any exit.
set -euo pipefail

NORRICK=${1:?the norrick binary}
WINDOW_NAME='^"Norrick" by Velmar$'

work=$(mktemp -d "${TMPDIR:-/tmp}/norrick-e2e-XXXXXX")
chmod 700 "$work"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

started=()   # every process this test started, ended on exit
xvfb_pid=

cleanup() {
  local pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Starts Xvfb on the first free display; it tells the number itself.
start_x() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local i
  for i in $(seq 200); do
    grep -q '[0-9]' "$work/display" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.05
  done
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
  for i in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  fail "no X server on $DISPLAY"
}

# start_copy VAR: starts one copy of the program in the background and stores its pid in VAR.
start_copy() {
  "$NORRICK" >>"$work/norrick.log" 2>&1 &
  started+=($!)
  printf -v "$1" '%s' "$!"
}

# The visible main windows of the program, one id a line.
main_windows() {
  xdotool search --onlyvisible --name "$WINDOW_NAME" 2>/dev/null || true
}

# wait_main_window VAR: waits for exactly one visible main window and stores its id in VAR.
wait_main_window() {
  local i ids
  for i in $(seq 200); do
    ids=$(main_windows)
    if [ -n "$ids" ]; then
      [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "more than one main window: $ids"
      printf -v "$1" '%s' "$ids"
      return 0
    fi
    sleep 0.05
  done
  fail "no visible window named '\"Norrick\" by Velmar' (log: $(cat "$work/norrick.log"))"
}

# wait_exit PID SECONDS VAR: waits for a child to end and stores its exit code in VAR ("timeout" when it
# is still running after SECONDS).
wait_exit() {
  local pid=$1 limit=$2 i
  for i in $(seq $((limit * 20))); do
    if ! kill -0 "$pid" 2>/dev/null; then
      local status=0
      wait "$pid" || status=$?
      printf -v "$3" '%s' "$status"
      return 0
    fi
    sleep 0.05
  done
  printf -v "$3" '%s' timeout
}

# expect_exit_zero PID WHAT: the process ends within a generous bound, with exit code 0.
expect_exit_zero() {
  local exit_code
  wait_exit "$1" 20 exit_code
  [ "$exit_code" = 0 ] || fail "$2: exit code $exit_code (log: $(cat "$work/norrick.log"))"
}

# A window's geometry as reported by the X server: sets WIN_X, WIN_Y, WIN_W, WIN_H and WIN_STATE.
window_geometry() {
  local info
  info=$(xwininfo -id "$1")
  WIN_X=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
  WIN_Y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
  WIN_W=$(awk '/Width:/ {print $2}' <<<"$info")
  WIN_H=$(awk '/Height:/ {print $2}' <<<"$info")
  WIN_STATE=$(awk '/Map State:/ {print $3}' <<<"$info")
}

# The top-level windows in stacking order, bottom first (xwininfo lists the topmost first).
stacking_order() {
  xwininfo -root -children | awk '/^ +0x[0-9a-f]+/ {print $1}' | tac
}

# The program's processes still alive among those this test started.
alive_copies() {
  local pid n=0
  for pid in "${started[@]}"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done
  echo "$n"
}
