#!/usr/bin/env bash
# Set up, build, lay out the data files and start the sandbox.
# usage: scripts/run.sh [VARDELIX-OPTION...]   e.g. scripts/run.sh --windowed
set -euo pipefail
cd "$(dirname "$0")/.."
echo "run: checking the Debian packages"
bash scripts/setup.sh
echo "run: configuring (build/release)"
cmake --preset release >/dev/null
echo "run: building; the first build takes a minute or two"
# CMake's own progress lines; the build log stays in the terminal.
cmake --build --preset release -j "$(nproc)"
mkdir -p run
# The data folder is made by our own asset tool; a saved snapshot survives.
echo "run: writing run/data with vardelix-assets"
build/release/tools/assets/vardelix-assets run
echo "run: starting vardelix $* in run/ (F12 leaves full screen, Escape quits)"
cd run
exec ../build/release/app/vardelix "$@"
