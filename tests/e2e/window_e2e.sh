#!/usr/bin/env bash
# Drives the real program under the X server in $DISPLAY: a window covering the
# screen at start, an ordinary 640x480 window at (0, 0) after F12, exit status
# 0 after Escape, and again after the window's close request.
# Usage: window_e2e.sh PROGRAM SEND-CLOSE-REQUEST [ASSET-TOOL]
set -uo pipefail
program=$(realpath "$1")
send_close=$(realpath "$2")
assets=${3:+$(realpath "$3")}

scratch=$(mktemp -d /tmp/vardelix-e2e-XXXXXX)
child=""
cleanup() {
  xdotool keyup F12 2>/dev/null # never leave a key held on the shared display
  if [ -n "$child" ] && kill -0 "$child" 2>/dev/null; then kill -9 "$child" 2>/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "e2e: $*" >&2
  exit 1
}

if [ -n "$assets" ]; then
  "$assets" "$scratch" >/dev/null || fail "the asset tool failed"
else
  mkdir -p "$scratch/data"
fi

start() {
  (cd "$scratch" && VARDELIX_NO_OVERLAY=1 exec "$program") &
  child=$!
}

# "X Y WIDTH HEIGHT" of a window's client area on the screen.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x = $NF} /Absolute upper-left Y:/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'
}

# Waits for a visible window captioned "Vardelix" with the given geometry and
# sets wid to it.
wait_window() {
  local want=$1 deadline=$((SECONDS + 120)) seen="none"
  wid=""
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$child" 2>/dev/null || fail "the program ended while waiting for a '$want' window"
    for id in $(xdotool search --onlyvisible --name '^Vardelix$' 2>/dev/null); do
      seen=$(geometry "$id")
      if [ "$seen" = "$want" ]; then
        wid=$id
        return 0
      fi
    done
    sleep 0.2
  done
  fail "no window 'Vardelix' at '$want' (last seen: $seen)"
}

# Presses Escape on the program's window until the program ends. Holding F12
# under X's key repeat can re-create the window again after the 640x480 one
# showed: an Escape sent to the window going away reaches nobody, so it is sent
# again to the window there now.
escape_until_exit() {
  local deadline=$((SECONDS + 60)) presses=0
  while kill -0 "$child" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    for id in $(xdotool search --onlyvisible --pid "$child" --name '^Vardelix$' 2>/dev/null); do
      xdotool windowfocus "$id" 2>/dev/null
      xdotool key Escape && presses=$((presses + 1))
      break
    done
    for _ in $(seq 1 25); do
      kill -0 "$child" 2>/dev/null || break
      sleep 0.2
    done
  done
  [ $presses -le 1 ] || echo "e2e: Escape was pressed $presses times"
}

# Waits for the program to end and checks its exit status.
wait_exit() {
  local what=$1 deadline=$((SECONDS + 60))
  while kill -0 "$child" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the program did not end after $what"
    sleep 0.2
  done
  wait "$child"
  local status=$?
  child=""
  [ "$status" -eq 0 ] || fail "exit status $status after $what"
}

press() {
  xdotool windowfocus "$wid" 2>/dev/null
  xdotool key "$1" || fail "xdotool could not press $1"
}

# The program acts on F12's byte once the queue is drained: a press and release
# handled in the same drain would leave it clear. Hold the key, as a person
# does, until the new window shows.
hold_until_window() {
  local key=$1 want=$2
  xdotool windowfocus "$wid" 2>/dev/null
  xdotool keydown "$key" || fail "xdotool could not press $key"
  wait_window "$want"
  xdotool keyup "$key"
}

screen=$(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
[ -n "$screen" ] || fail "no X display"

# First run: fullscreen, F12, Escape.
start
wait_window "0 0 $screen"
hold_until_window F12 "0 0 640 480"
escape_until_exit
wait_exit "Escape"
[ -f "$scratch/data/outer.txt" ] || fail "data/outer.txt was not created"
[ -f "$scratch/data/debug.txt" ] || fail "data/debug.txt was not created"

# Second run: ended by the window's close request.
start
wait_window "0 0 $screen"
"$send_close" "$wid" || fail "could not send the close request"
wait_exit "the close request"
echo "e2e: passed"
