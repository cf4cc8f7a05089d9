#!/usr/bin/env bash
# The real program heard through Debian's own screen reader: Orca runs on the program's accessibility
# bus under a window manager, and what it speaks (its debug log's "SPEECH OUTPUT" lines) is the oracle.
# The decks are worked by mouse and by their keys with the focus left where it is; each start and end is
# spoken with the deck's number, and with a modal box open neither a press nor a key does anything.
# Run it under a session bus of its own: dbus-run-session -- bash orca_speech.sh NORRICK
source "$(dirname "$0")/../lib.sh" "$1"
HERE=$(dirname "$0")

need_a11y_bus
[ -x /usr/bin/orca ] || fail "orca is missing (scripts/install-deps)"
export HOME=$work/home GSETTINGS_BACKEND=memory
mkdir -p "$HOME" "$work/orca-prefs"

orca_pid=
stop_rig() {
  # Orca ignores TERM while idle: it is ended by its own pid, with everything in its namespace.
  [ -n "$orca_pid" ] && kill -KILL "$orca_pid" 2>/dev/null || true
  [ -n "$orca_pid" ] && wait "$orca_pid" 2>/dev/null || true
  stop_a11y_bus
  if [ -n "${E2E_KEEP:-}" ]; then cp "$work/orca.log" "$work/norrick.log" "$E2E_KEEP/" 2>/dev/null || true; fi
}
trap 'stop_rig; stop_wm; cleanup' EXIT

start_x
start_wm
trap 'stop_rig; stop_wm; cleanup' EXIT
start_a11y_bus
start_pulse

sox -n -r 48000 -c 1 -b 16 "$work/ident.wav" synth 1.0 sine 500 vol 0.4
sox -n -r 48000 -c 1 -b 16 "$work/bed.wav" synth 1.0 sine 700 vol 0.4

start_copy norrick_pid
wait_main_window win
wait_framed "$win"

# Orca in a PID namespace of its own: its check for another copy, and its --replace, see only itself.
unshare --pid --fork --kill-child --mount-proc /usr/bin/python3 "$HERE/orca_run.py" "$work/orca.log" "$work/orca-prefs" \
  >"$work/orca.out" 2>&1 &
orca_pid=$!

status=0
/usr/bin/python3 "$HERE/orca_speech.py" "$work/orca.log" "$win" "$work/ident.wav" "$work/bed.wav" || status=$?
# 77: Orca itself was overwhelmed (its own queue flooded and pruned); told, and skipped.
[ "$status" -eq 77 ] && exit 77
[ "$status" -eq 0 ] ||
  fail "what Orca spoke was not what the operator must hear (program log: $(tail -n 20 "$work/norrick.log"))"
echo "PASS: Orca told every start and end with the deck's number; nothing got past a modal box"
