#!/usr/bin/env bash
# Set up, build and run the whole test suite headless.
# The tests that need a window run under an Xvfb server that this script starts
# on a free display and stops again; Mesa's software renderer draws.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

# VARDELIX_JOBS caps the parallel jobs on a shared machine.
jobs=${VARDELIX_JOBS:-$(nproc)}
export VARDELIX_NO_MODAL=1
# The program's overlay (panel, hint, corner lines) stays off in the tests that
# run it and compare what it draws or writes; the overlay's own tests make it.
export VARDELIX_NO_OVERLAY=1
export LIBGL_ALWAYS_SOFTWARE=1
export SDL_AUDIODRIVER=dummy

# A display of our own, on a number the server picks.
source scripts/xvfb.sh
xvfb_pid=""
xvfb_log=$(mktemp /tmp/vardelix-xvfb-XXXXXX.log)
trap '[ -z "$xvfb_pid" ] || { kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; }; rm -f "$xvfb_log"' EXIT
start_xvfb test 1280x1024x24 "$xvfb_log" || exit 1

# Configure and build one preset quietly; show the whole log when it fails.
# Warnings are errors here: the tests are run only on a build that has none.
build() {
  local log="build/$1.log"
  mkdir -p build
  if ! { cmake --preset "$1" -DVARDELIX_WERROR=ON && cmake --build --preset "$1" -j "$jobs"; } \
    >"$log" 2>&1; then
    cat "$log" >&2
    echo "test: the $1 build failed" >&2
    exit 1
  fi
}

# Sanitized build first: memory and undefined-behaviour faults on hostile input
# (models, images, snapshots) fail here. Leak reports from the GL driver are
# not ours, so leak detection stays off.
build asan-ubsan
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan-ubsan -j "$jobs" -LE slow

# Release build last, so the run ends with CTest's summary of the whole suite.
build release
ctest --preset release -j "$jobs"
