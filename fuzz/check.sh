#!/usr/bin/env bash
# The test of one fuzz harness: every input kept under its regression folder (each once
# found a fault; the ".note" files beside them say which) runs once, then the harness fuzzes
# for a few seconds from its own seeds (a fixed seed and a fixed number of runs, so that the
# run repeats on any machine that is fast enough; a slower one stops at the time limit).
# Usage: check.sh HARNESS REGRESSION_DIR WORK_DIR SECONDS
set -euo pipefail
harness=$1 regressions=$2 work=$3 seconds=$4
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus"
inputs=()
if [ -d "$regressions" ]; then
  for input in "$regressions"/*; do
    case "$input" in *.note) ;; *) [ -f "$input" ] && inputs+=("$input") ;; esac
  done
fi
# The same limits in both runs: an input kept for an allocation above the malloc limit fails
# again when the fault comes back. An input still running after five minutes hangs (the last
# guard of the tests: a slow input on a loaded machine is no fault).
limits=(-timeout=300 -rss_limit_mb=2560 -malloc_limit_mb=1024)
if [ ${#inputs[@]} -gt 0 ]; then
  echo "== ${#inputs[@]} regression inputs"
  "$harness" "${limits[@]}" "${inputs[@]}"
fi
"$harness" -vo_seeds="$work/seeds"
if [ "$seconds" = 0 ]; then
  echo "== seeds only (VO_FUZZ_SMOKE_SECONDS is 0)"
  "$harness" "${limits[@]}" "$work/seeds"/*
  exit 0
fi
echo "== fuzzing for $seconds s"
"$harness" -seed=1 -runs=2000 -max_total_time="$seconds" "${limits[@]}" \
  -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$work/seeds"
