#!/usr/bin/env bash
# Builds the release preset and prints every performance target as one table:
# times and ratios from the benchmarks (Google Benchmark JSON under
# build/bench/), instruction counts where valgrind's callgrind is installed,
# the target and whether it is met. Drawing and start-up run under an Xvfb
# server of its own with Mesa's software renderer, as the tests do.
# usage: scripts/bench.sh [--quick]   (--quick: one repetition, no callgrind)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/setup.sh
jobs=${VARDELIX_JOBS:-$(nproc)}
echo "bench: building the release preset" >&2
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >build/bench-build.log 2>&1 ||
  { cat build/bench-build.log >&2; echo "bench: the build failed" >&2; exit 1; }

out=build/bench
rm -rf "$out"
mkdir -p "$out"
export VARDELIX_NO_MODAL=1 LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy

# A display of our own, as the test script starts one.
source scripts/xvfb.sh
xvfb_pid=""
trap '[ -z "$xvfb_pid" ] || { kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null; }' EXIT
start_xvfb bench 1280x1024x24 "$out/xvfb.log" || exit 1

repetitions=3
[ $quick -eq 1 ] && repetitions=1

# Every benchmark binary under build/release/bench, each writing its JSON.
for binary in $(find build/release/bench -type f -name '*_bench' -perm -u+x | sort); do
  name=$(basename "$binary")
  echo "bench: running $name" >&2
  "$binary" --benchmark_repetitions=$repetitions --benchmark_out="$out/$name.json" \
    --benchmark_out_format=json >"$out/$name.txt" 2>&1 ||
    echo "bench: $name failed (see $out/$name.txt)" >&2
done

# Instructions of one operation: callgrind counts inside the named function
# only, for one iteration of the benchmark.
count() {
  local binary=$1 filter=$2 function=$3 key=$4 path
  path=$(find build/release/bench -type f -name "$binary" -perm -u+x | head -n 1)
  [ -n "$path" ] || return 0
  valgrind --tool=callgrind --toggle-collect="$function" --callgrind-out-file="$out/$key.callgrind" \
    "$path" --benchmark_filter="^$filter\$" --benchmark_min_time=0.0001 \
    --benchmark_out="$out/$key.iterations.json" --benchmark_out_format=json \
    >"$out/$key.valgrind.txt" 2>&1 || echo "bench: callgrind of $filter failed" >&2
}
if [ $quick -eq 0 ] && command -v valgrind >/dev/null; then
  while read -r binary filter function key; do
    [ -n "$binary" ] || continue
    echo "bench: counting instructions of $filter" >&2
    count "$binary" "$filter" "$function" "$key"
  done < <(python3 bench/report.py --counts)
fi

python3 bench/report.py "$out" | tee "$out/report.md"
