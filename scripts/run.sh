#!/usr/bin/env bash
# Set up, build, lay out the data files and start the sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
mkdir -p run
# The data folder is made by our own asset tool; a saved snapshot survives.
build/release/tools/assets/vardelix-assets run
cd run
exec ../build/release/app/vardelix
