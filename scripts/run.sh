#!/usr/bin/env bash
# Set up, build, lay out the data files and start the sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p build
if ! { cmake --preset release && cmake --build --preset release -j "$(nproc)"; } >build/release.log 2>&1; then
  cat build/release.log >&2
  echo "run: the build failed" >&2
  exit 1
fi
mkdir -p run
# The data folder is made by our own asset tool; a saved snapshot survives.
build/release/tools/assets/vardelix-assets run
cd run
exec ../build/release/app/vardelix
