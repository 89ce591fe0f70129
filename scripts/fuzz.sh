#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset: clang, libFuzzer, ASan, UBSan),
# runs each for the given seconds (30 by default) from its seeds, then every
# saved regression input. Fails when a target finds a fault or a regression
# input fails again; what a target found is kept in build/fuzz/findings/.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# Targets: ms3d_read ms3d_place tga_decode bmp_decode jpeg_decode snapshot_run
# (all by default). The seeds are fuzz/corpus/<target>/; the real files of
# ../shared/corpus/ are read too when that folder is there. What a run adds
# to the corpus stays in build/fuzz/corpus/<target>/ for the next run.
# VARDELIX_FUZZ_JOBS=N runs N fuzzing processes per target (1 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-30}
[ $# -gt 0 ] && shift
all=(ms3d_read ms3d_place tga_decode bmp_decode jpeg_decode snapshot_run)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
jobs=${VARDELIX_FUZZ_JOBS:-1}

bash scripts/setup.sh

log=build/fuzz.log
mkdir -p build
if ! { cmake --preset fuzz && cmake --build --preset fuzz -j "${VARDELIX_JOBS:-$(nproc)}"; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "fuzz: the fuzz build failed" >&2
  exit 1
fi

# The real files each target also starts from, when the shared folder is there.
shared_for() {
  case $1 in
    ms3d_*) echo ms3d ;;
    tga_decode) echo tga ;;
    bmp_decode) echo bmp ;;
    jpeg_decode) echo jpeg ;;
  esac
}

# Snapshots of a few hundred particles run to about 100 KB. A TGA's header
# alone makes its picture as large as it likes, and a run-length one is
# decoded whole from a few KB, so its inputs stay short: the decoder's edge
# cases are within a small picture's bytes.
max_len_for() {
  case $1 in
    snapshot_run) echo 131072 ;;
    tga_decode) echo 16384 ;;
    *) echo 65536 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Materials write their log beside the working folder's data/: none here.
work=build/fuzz/run
mkdir -p "$work"

failed=()
summary=()
for t in "${targets[@]}"; do
  binary=$root/build/fuzz/fuzz/fuzz_$t
  [ -x "$binary" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  corpus=$root/build/fuzz/corpus/$t
  findings=$root/build/fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  seeds=("$root/fuzz/corpus/$t")
  shared=$(shared_for "$t")
  if [ -n "$shared" ] && [ -d "$root/../shared/corpus/$shared" ]; then
    seeds+=("$root/../shared/corpus/$shared")
  fi
  runlog=$root/build/fuzz/$t.log
  echo "fuzz: $t for ${seconds}s"
  status=0
  if [ "$jobs" -gt 1 ]; then
    (cd "$work" && "$binary" -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" \
      -rss_limit_mb=2048 -timeout=20 -max_len="$(max_len_for "$t")" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "${seeds[@]}") >"$runlog" 2>&1 || status=$?
    cat "$work"/fuzz-*.log >>"$runlog" 2>/dev/null || true
    rm -f "$work"/fuzz-*.log
  else
    (cd "$work" && "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=20 \
      -max_len="$(max_len_for "$t")" -print_final_stats=1 -artifact_prefix="$findings/" \
      "$corpus" "${seeds[@]}") >"$runlog" 2>&1 || status=$?
  fi
  runs=$(grep -h 'stat::number_of_executed_units' "$runlog" | awk '{s += $2} END {print s + 0}')
  if [ "$status" -ne 0 ]; then
    grep -E 'ERROR|SUMMARY|fuzz:|Test unit written' "$runlog" >&2 || tail -20 "$runlog" >&2
    failed+=("$t")
    summary+=("$t: FOUND A FAULT after $runs runs (see $runlog and $findings)")
  else
    summary+=("$t: $runs runs, nothing found")
  fi

  # Every input that once failed must pass now.
  regressions=$root/fuzz/regressions/$t
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if (cd "$work" && "$binary" -rss_limit_mb=2048 -timeout=20 "$regressions"/*) \
      >"$root/build/fuzz/$t.regressions.log" 2>&1; then
      summary+=("$t: $(ls "$regressions" | wc -l) regression inputs pass")
    else
      grep -E 'ERROR|SUMMARY|fuzz:|Running:' "$root/build/fuzz/$t.regressions.log" >&2 || true
      failed+=("$t regressions")
      summary+=("$t: a regression input FAILS (see build/fuzz/$t.regressions.log)")
    fi
  fi
done

printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
