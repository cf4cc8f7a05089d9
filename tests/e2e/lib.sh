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

# start_another_x VAR: starts one more X server on a free display (another desktop of the same user) and
# stores its display name, ":N", in VAR; DISPLAY stays as it was.
start_another_x() {
  local file=$work/display-$RANDOM
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$file" 2>>"$work/xvfb.log" &
  started+=($!)
  local i
  for i in $(seq 200); do grep -q '[0-9]' "$file" 2>/dev/null && break; sleep 0.05; done
  local name=":$(tr -d '[:space:]' <"$file")"
  for i in $(seq 100); do DISPLAY=$name xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  DISPLAY=$name xdpyinfo >/dev/null 2>&1 || fail "no second X server on $name"
  printf -v "$1" '%s' "$name"
}

# start_copy VAR: starts one copy of the program in the background and stores its pid in VAR.
start_copy() {
  "$NORRICK" >>"$work/norrick.log" 2>&1 &
  started+=($!)
  printf -v "$1" '%s' "$!"
}

# The visible main windows of the program, one id a line.
main_windows() {
  # Once each: a walk of the window tree while the window manager reparents a window can meet it twice.
  { xdotool search --onlyvisible --name "$WINDOW_NAME" 2>/dev/null || true; } | sort -u
}

# wait_main_window VAR: waits for exactly one visible main window and stores its id in VAR. The bound is
# generous: a loaded machine may take seconds to start a Qt program.
wait_main_window() {
  local i ids
  for i in $(seq 600); do
    ids=$(main_windows)
    if [ -n "$ids" ]; then
      [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "more than one main window: $(tr '\n' ' ' <<<"$ids")"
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

# ---- Under a window manager ----------------------------------------------------------------------------
# A light real window manager (openbox) with a configuration of our own, so that nothing of the machine's
# or the user's desktop set-up changes what the tests see: one desktop, new windows take the focus, Alt+F4
# closes, the title bar's close box closes on a click, a drag on the title bar moves the window and a drag
# on the frame's edges and corners resizes it.
wm_pid=

stop_wm() {
  [ -n "$wm_pid" ] || return 0
  kill -TERM "$wm_pid" 2>/dev/null || true
  # Bounded: a window manager told to end while it still manages a window may not (seen with fluxbox
  # after a failure), and the test must end with its own message, not the runner's timeout.
  local i
  for i in $(seq 60); do kill -0 "$wm_pid" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$wm_pid" 2>/dev/null || true
  wait "$wm_pid" 2>/dev/null || true
}

# The openbox configuration the tests run under.
write_openbox_config() {
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<openbox_menu xmlns="http://openbox.org/3.4/menu"/>\n' \
    >"$work/wm/menu.xml"
  cat >"$work/wm/rc.xml" <<RC
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <theme><name>Clearlooks</name><titleLayout>NLIMC</titleLayout></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse>
    <dragThreshold>1</dragThreshold>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
    </context>
    <context name="BLCorner BRCorner TLCorner TRCorner Top Bottom Left Right">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Resize"/></mousebind>
    </context>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Close">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Click"><action name="Close"/></mousebind>
    </context>
  </mouse>
  <menu><file>$work/wm/menu.xml</file></menu>
</openbox_config>
RC
}

# start_wm [openbox|icewm|fluxbox]: starts that window manager (openbox unless told) on $DISPLAY (after
# start_x) with a private home and configuration, and waits until it manages the screen.
start_wm() {
  local which=${1:-openbox} name
  mkdir -p "$work/wm/config" "$work/wm/cache" "$work/wm/home"
  case $which in
    openbox)
      name='Openbox'
      write_openbox_config
      XDG_CONFIG_HOME=$work/wm/config XDG_CACHE_HOME=$work/wm/cache \
        openbox --sm-disable --config-file "$work/wm/rc.xml" >"$work/wm.log" 2>&1 &
      ;;
    icewm)
      name='IceWM'
      HOME=$work/wm/home XDG_CONFIG_HOME=$work/wm/config icewm >"$work/wm.log" 2>&1 &
      ;;
    fluxbox)
      name='Fluxbox'
      HOME=$work/wm/home XDG_CONFIG_HOME=$work/wm/config fluxbox >"$work/wm.log" 2>&1 &
      ;;
    *) fail "unknown window manager: $which" ;;
  esac
  wm_pid=$!
  trap 'stop_wm; cleanup' EXIT
  local begin i
  begin=$(date +%s%N)
  for i in $(seq 400); do
    wmctrl -m 2>/dev/null | grep -q "^Name: $name" && break
    kill -0 "$wm_pid" 2>/dev/null || fail "the window manager did not start: $(cat "$work/wm.log")"
    sleep 0.05
  done
  wmctrl -m 2>/dev/null | grep -q "^Name: $name" || fail "the window manager did not take the screen"
  echo "$which ready after $((($(date +%s%N) - begin) / 1000000)) ms"
}

# A window id as the X tools print it (xdotool gives decimal ids, xprop and wmctrl hex).
hex_id() { printf '0x%x' "$1"; }

# The managed windows in stacking order, bottom first, as the window manager tells it.
wm_stacking() {
  xprop -root _NET_CLIENT_LIST_STACKING | sed -n 's/.*# //p' | tr ',' '\n' | while read -r id; do
    [ -n "$id" ] && hex_id "$id" && echo
  done
}

# wm_above A B: window A lies above window B.
wm_above() {
  wm_stacking | awk -v a="$(hex_id "$1")" -v b="$(hex_id "$2")" '$1 == a {ia = NR} $1 == b {ib = NR} END {exit !(ia && ib && ia > ib)}'
}

# The window that has the focus, as the window manager tells it.
wm_active() { xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# //p' | cut -d, -f1; }

# A window's ICCCM state: Normal, Iconic or Withdrawn.
icccm_state() { xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/ {print $3}'; }

# A window's _NET_WM_STATE atoms, one a line.
net_wm_state() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | sed -n 's/.*= //p' | tr ',' '\n' | tr -d ' '; }

# The actions the window manager allows on a window, one atom a line.
allowed_actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | sed -n 's/.*= //p' | tr ',' '\n' | tr -d ' '; }

# wait_framed WINDOW: waits until the window manager has framed the window (it tells the frame's extents).
wait_framed() {
  local i
  for i in $(seq 600); do
    [ -n "$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p')" ] && return 0
    sleep 0.05
  done
  fail "the window manager did not frame window $1"
}

# wait_geometry WINDOW TEST [ARGS...]: waits (ten seconds at most) until the command TEST ARGS holds of
# the window's geometry, read into WIN_* by window_geometry before each try; false when it never does.
wait_geometry() {
  local window=$1 i
  shift
  for i in $(seq 200); do
    window_geometry "$window"
    "$@" && return 0
    sleep 0.05
  done
  return 1
}
# Tests for wait_geometry.
stands_at() { [ "$WIN_X" -eq "$1" ] && [ "$WIN_Y" -eq "$2" ]; }
moved_from() { ! stands_at "$1" "$2"; }
sized() { [ "$WIN_W" -eq "$1" ] && [ "$WIN_H" -eq "$2" ]; }
larger_than() { [ "$WIN_W" -gt "$1" ] && [ "$WIN_H" -gt "$2" ]; }

# wait_at WINDOW X Y: waits until the window stands at X,Y; wait_moved WINDOW X Y: until it no longer does.
wait_at() { wait_geometry "$1" stands_at "$2" "$3"; }
wait_moved() { wait_geometry "$1" moved_from "$2" "$3"; }

# wait_still WINDOW: waits (five seconds at most) until the window stands still, two readings 0.1 s
# apart agreeing; sets WIN_X, WIN_Y, WIN_W and WIN_H.
wait_still() {
  local i x y
  window_geometry "$1"
  for i in $(seq 50); do
    x=$WIN_X y=$WIN_Y
    sleep 0.1
    window_geometry "$1"
    [ "$WIN_X" -eq "$x" ] && [ "$WIN_Y" -eq "$y" ] && return 0
  done
  return 1
}

# A window's frame extents: sets FRAME_LEFT, FRAME_RIGHT, FRAME_TOP and FRAME_BOTTOM.
frame_extents() {
  local extents
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ' ')
  [ -n "$extents" ] || fail "the window manager tells no frame for window $1"
  IFS=, read -r FRAME_LEFT FRAME_RIGHT FRAME_TOP FRAME_BOTTOM <<<"$extents"
}

# menu_bar_height WINDOW: the height of the menu bar at the top of the main window. The client area begins
# with the frame's light top edge, the first white row at the empty right end of the menu bar.
menu_bar_height() {
  import -window "$1" "$work/menu-bar.png"
  local y pixel
  for y in $(seq 0 60); do
    pixel=$(convert "$work/menu-bar.png" -format "%[pixel:p{340,$y}]" info:)
    if [ "$pixel" = "srgb(255,255,255)" ] || [ "$pixel" = white ]; then
      echo "$y"
      return 0
    fi
  done
  fail "no menu bar found above the client area"
}

# wait_popup PID MAIN VAR: waits for a visible window of the program other than its main window MAIN and
# stores its id in VAR.
wait_popup() {
  local i id
  for i in $(seq 600); do
    id=$(xdotool search --onlyvisible --pid "$1" 2>/dev/null | grep -vx "$2" | head -n 1 || true)
    if [ -n "$id" ]; then
      printf -v "$3" '%s' "$id"
      return 0
    fi
    sleep 0.05
  done
  fail "no window of the program but its main window appeared (waited for: $3)"
}

# ---- The decks worked by mouse and keys ---------------------------------------------------------------
# client_area WINDOW: gives the main window the focus and sets ox and oy to its client area's top left
# corner (the client area, 350 x 397, lies below the menu bar, at the bottom of the window).
client_area() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  window_geometry "$1"
  ox=$WIN_X
  oy=$((WIN_Y + WIN_H - 397))
}

# load_by_typing PID WINDOW X Y PATH: clicks the Load button at X,Y and, in the chooser that opens with
# its name field focused, types the file's full path and confirms it.
load_by_typing() {
  local chooser
  xdotool mousemove --sync "$3" "$4" click 1
  xdotool mousemove 1023 767  # off the button, whose hint would be a pop-up too
  wait_popup "$1" "$2" chooser
  xdotool windowfocus --sync "$chooser"
  xdotool type --delay 5 "$5"
  xdotool key Return
}

# cover_screen VAR: opens another program's window over the whole screen and stores its id in VAR.
cover_screen() {
  xmessage -geometry 1024x768+0+0 -name cover "another program" 2>/dev/null &
  started+=($!)
  local i id=
  for i in $(seq 200); do
    id=$(xdotool search --onlyvisible --classname '^cover$' 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && wm_stacking | grep -qx "$(hex_id "$id")" && break
    id=
    sleep 0.05
  done
  [ -n "$id" ] || fail "the covering window did not appear"
  printf -v "$1" '%s' "$id"
}

# ---- On an accessibility bus, as a screen reader's desktop runs ------------------------------------------
# The test runs under a session bus of its own (dbus-run-session); start_a11y_bus starts the accessibility
# bus on it and switches accessibility on, as a screen reader does when it starts; stop_a11y_bus ends it.
launcher_pid=

# need_a11y_bus: what a screen-reader test needs before it starts anything.
need_a11y_bus() {
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this under dbus-run-session"
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing (scripts/install-deps)"
  [ -x /usr/libexec/at-spi-bus-launcher ] || fail "at-spi2-core is missing (scripts/install-deps)"
}

start_a11y_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/a11y-bus.log" 2>&1 &
  launcher_pid=$!
  local i
  for i in $(seq 200); do
    # Asked without waking the bus's own activation, which would start a second launcher.
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && break
    sleep 0.05
  done
  # --print-reply makes it a method call; without it dbus-send sends a signal, which sets nothing.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null ||
    fail "the accessibility bus did not start: $(cat "$work/a11y-bus.log")"
}

stop_a11y_bus() {
  # TERM, not KILL: the launcher takes the accessibility bus and its registry down with it.
  [ -n "$launcher_pid" ] && kill -TERM "$launcher_pid" 2>/dev/null || true
  [ -n "$launcher_pid" ] && wait "$launcher_pid" 2>/dev/null || true
}

# A private PulseAudio with one null sink, "test_sink", whose monitor the test records; PULSE_SERVER
# must already point into $work.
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

# PipeWire as Debian's desktops run it: the graph, its session manager and its PulseAudio service on a
# session bus of their own (which the program does not see), with a null sink, "test_sink", as the
# default; PULSE_SERVER or XDG_RUNTIME_DIR must already point into $work.
start_pipewire() {
  local bus=unix:path=$XDG_RUNTIME_DIR/bus p i
  HOME=$work dbus-daemon --session --nofork --address="$bus" >"$work/bus.log" 2>&1 &
  started+=($!)
  for i in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/bus" ] && break; sleep 0.05; done
  [ -S "$XDG_RUNTIME_DIR/bus" ] || fail "the private session bus did not start: $(cat "$work/bus.log")"
  HOME=$work DBUS_SESSION_BUS_ADDRESS=$bus pipewire >"$work/pipewire.log" 2>&1 &
  started+=($!)
  # The session manager and the PulseAudio service both connect to the graph's socket.
  for i in $(seq 200); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
  [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || fail "the private PipeWire did not start: $(cat "$work/pipewire.log")"
  HOME=$work DBUS_SESSION_BUS_ADDRESS=$bus wireplumber >"$work/wireplumber.log" 2>&1 &
  started+=($!)
  # The PulseAudio service: started again once if it has ended without answering (seen once in a
  # busy full run), and told with its own words if it still does not answer.
  local try pulse
  for try in 1 2; do
    HOME=$work DBUS_SESSION_BUS_ADDRESS=$bus pipewire-pulse >>"$work/pipewire-pulse.log" 2>&1 &
    pulse=$!
    started+=($pulse)
    for i in $(seq 200); do
      pactl info >/dev/null 2>&1 && break 2
      kill -0 "$pulse" 2>/dev/null || break
      sleep 0.05
    done
    kill "$pulse" 2>/dev/null || true
    echo "pipewire-pulse did not answer (try $try): $(cat "$work/pipewire-pulse.log")"
  done
  pactl info >/dev/null 2>&1 || fail "PipeWire's PulseAudio service did not answer: $(cat "$work/pipewire-pulse.log")"
  pactl load-module module-null-sink sink_name=test_sink rate=48000 channels=2 >/dev/null ||
    fail "PipeWire did not make the null sink"
  # The default is kept by the session manager, which may come up after the sink: asked until it holds.
  for i in $(seq 200); do
    pactl set-default-sink test_sink 2>/dev/null || true
    pactl info | grep -q 'Default Sink: test_sink' && return 0
    sleep 0.05
  done
  fail "the private PipeWire server did not take test_sink as its default: $(cat "$work/wireplumber.log")"
}

# start_share PROGRAM: a file share of the test's own (the stalling_share program, a FUSE file system)
# serving $work/backing at $work/share; every request to it waits while $work/control/stall exists
# (share_stall, share_answer), and share_held tells how many wait. Skips the test where FUSE cannot
# be mounted.
start_share() {
  [ -w /dev/fuse ] || { echo "SKIP: no /dev/fuse to mount the share with"; exit 0; }
  mkdir -p "$work/backing" "$work/share" "$work/control"
  "$1" "$work/backing" "$work/control" "$work/share" -o auto_unmount >"$work/share.log" 2>&1 &
  share_pid=$!
  started+=($share_pid)
  # Nothing may wait in the share when the test ends, whatever ended it, and the share is gone before
  # the test's folder is removed.
  trap 'share_answer; stop_share; cleanup' EXIT
  local i
  for i in $(seq 200); do mountpoint -q "$work/share" && return 0; sleep 0.05; done
  echo "SKIP: the FUSE file system could not be mounted here: $(cat "$work/share.log")"
  exit 0
}
# Ends the share and waits (five seconds at most) until it is unmounted; a mount left over is detached.
stop_share() {
  local i
  kill -TERM "$share_pid" 2>/dev/null || true
  for i in $(seq 100); do mountpoint -q "$work/share" || return 0; sleep 0.05; done
  umount -l "$work/share" 2>/dev/null || true
}
# start_share_rig SHARE SECONDS: the share scripts' rig: Xvfb, a private PulseAudio, the share
# (SHARE, the stalling_share program) and on it cart.wav, a tone of SECONDS; skips without PulseAudio.
start_share_rig() {
  command -v pulseaudio >/dev/null || { echo "SKIP: pulseaudio is not installed"; exit 0; }
  start_x
  start_pulse
  start_share "$1"
  sox -n -r 48000 -c 2 -b 16 "$work/backing/cart.wav" synth "$2" sine 440 vol 0.2
}
share_stall() { touch "$work/control/stall"; }
share_answer() { rm -f "$work/control/stall"; }
share_held() { awk '{print $1}' "$work/control/held" 2>/dev/null || echo 0; }

# wait_grown FILE BYTES: waits (ten seconds at most) until FILE has grown by BYTES from its size now.
wait_grown() {
  local from i
  from=$(stat -c %s "$1" 2>/dev/null || echo 0)
  for i in $(seq 200); do
    [ $(($(stat -c %s "$1" 2>/dev/null || echo 0) - from)) -ge "$2" ] && return 0
    sleep 0.05
  done
  return 1
}

# wait_recording SOURCE: waits until a recorder's stream from the sound server's SOURCE is running.
wait_recording() {
  local i index
  index=$(pactl list short sources | awk -v s="$1" '$2 == s {print $1}')
  for i in $(seq 200); do
    pactl list short source-outputs 2>/dev/null | awk -v i="$index" '$2 == i {found = 1} END {exit !found}' && return 0
    sleep 0.05
  done
  fail "no recorder came up on $1"
}

# wait_picture_still WINDOW FILE: waits (ten seconds at most) until two pictures of the window taken one
# after the other are the same, so that no paint is under way, and leaves the last one in FILE.
wait_picture_still() {
  local i
  import -window "$1" "$2"
  for i in $(seq 100); do
    import -window "$1" "$work/still-next.png"
    if [ "$(compare -metric AE "$2" "$work/still-next.png" null: 2>&1 || true)" = 0 ]; then
      mv "$work/still-next.png" "$2"
      return 0
    fi
    mv "$work/still-next.png" "$2"
  done
  fail "the window kept changing"
}

# The colour of one screen pixel, as #RRGGBB.
pixel() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-Fa-f]\{6\}' | head -n 1
}

# wait_pixel X Y COLOUR WHAT: waits up to five seconds for a pixel to show a colour.
wait_pixel() {
  local i seen
  for i in $(seq 100); do
    seen=$(pixel "$1" "$2")
    [ "${seen^^}" = "${3^^}" ] && return 0
    sleep 0.05
  done
  import -window root "${E2E_KEEP:-$work}/screen.png" 2>/dev/null || true
  fail "$4: pixel $1,$2 is $seen, not $3"
}
