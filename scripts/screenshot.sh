#!/usr/bin/env bash
# Takes a screenshot of the real program under its own Xvfb server. With no
# options it makes the README's picture, docs/screenshot.png: the start-up
# scene with a ball built (F8), the push beam held on the figure and the
# overlay's panel open (Tab).
#
# usage: scripts/screenshot.sh [--out FILE] [--size WxH] [--keys "KEY..."]
#                              [--beam] [--no-panel] [--settle SECONDS]
#                              [--program PATH]
#                              [-- VARDELIX-OPTION...]
#
#   --out FILE      where the PNG goes (default docs/screenshot.png)
#   --size WxH      the virtual screen, which the full-screen window covers
#                   (default 960x600)
#   --keys "..."    xdotool key names pressed in turn once the first frame is
#                   drawn (default "F8"), e.g. "F7" or "F8 F9"; KEY*S holds
#                   KEY for S seconds, e.g. "w*0.2" walks forward
#   --beam          hold the left mouse button (the push beam) while settling
#                   and taking the picture (the default)
#   --no-beam       leave the mouse buttons alone
#   --panel         open the overlay's panel (Tab) after the keys (the default)
#   --no-panel      leave it closed; the overlay's corner lines may still show
#   --settle S      seconds the world runs after the keys (default 1.2)
#   --program PATH  the vardelix to run (default build/release/app/vardelix)
#   everything after -- goes to vardelix as it stands, e.g. -- --windowed
#
# Needs Xvfb, xdotool and ImageMagick's import (Debian: xvfb, xdotool,
# imagemagick). The program runs in a scratch data folder filled from the
# build's shipped data, so no saved world of yours is read or changed.
set -euo pipefail
cd "$(dirname "$0")/.."

out=docs/screenshot.png
size=960x600
keys="F8"
beam=1
panel=1
settle=1.2
program=build/release/app/vardelix
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --beam) beam=1; shift ;;
    --no-beam) beam=0; shift ;;
    --panel) panel=1; shift ;;
    --no-panel) panel=0; shift ;;
    --settle) settle=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "screenshot: unknown option '$1' (see the top of $0)" >&2; exit 2 ;;
  esac
done
for tool in Xvfb xdotool import xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "screenshot: no program at $program; build first" >&2; exit 1; }
program=$(realpath "$program")

scratch=$(mktemp -d /tmp/vardelix-shot-XXXXXX)
xvfb_pid=""
child=""
cleanup() {
  [ -n "$child" ] && kill "$child" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

source scripts/xvfb.sh
start_xvfb screenshot "${size}x24" "$scratch/xvfb.log" || exit 1
export LIBGL_ALWAYS_SOFTWARE=1 VARDELIX_NO_MODAL=1 SDL_AUDIODRIVER=dummy
# The panel is the overlay's, whatever the caller's environment says.
[ "$panel" = 1 ] && unset VARDELIX_NO_OVERLAY

"$program" --data-dir "$scratch/world" "$@" >"$scratch/program.log" 2>&1 &
child=$!

wait_for() {
  local what=$1 test=$2
  for _ in $(seq 1 600); do
    eval "$test" && return 0
    kill -0 "$child" 2>/dev/null || { cat "$scratch/program.log" >&2; echo "screenshot: the program ended" >&2; exit 1; }
    sleep 0.1
  done
  echo "screenshot: timed out waiting for $what" >&2
  exit 1
}
wid=""
wait_for "the window" 'wid=$(xdotool search --onlyvisible --pid "$child" --name "^Vardelix$" 2>/dev/null | head -1); [ -n "$wid" ]'
xdotool windowfocus "$wid" 2>/dev/null || true
# The F11 dump is written between frames, so its "clear" line says the main
# loop runs.
debug="$scratch/world/data/debug.txt"
wait_for "the first frame" 'xdotool key F11; sleep 0.2; grep -q "^clear$" "$debug" 2>/dev/null'

for key in $keys; do
  case "$key" in
    *'*'*) xdotool keydown "${key%%\**}"; sleep "${key#*\*}"; xdotool keyup "${key%%\**}" ;;
    *) xdotool key "$key"; sleep 0.1 ;;
  esac
done
# The panel frees the pointer where the look left it, at the view's centre,
# so the beam's button still lands on the world.
[ "$panel" = 1 ] && xdotool key Tab
[ "$beam" = 1 ] && xdotool mousedown 1
sleep "$settle"
mkdir -p "$(dirname "$out")"
import -window "$wid" "$out"
[ "$beam" = 1 ] && xdotool mouseup 1
xdotool key Escape
wait "$child" || true
child=""
echo "screenshot: wrote $out"
