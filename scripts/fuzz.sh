#!/usr/bin/env bash
# Long fuzzing runs of the harnesses of the sanitizer tree (built by scripts/sanitize-test.sh),
# two harnesses at a time, each for SECONDS. Under OUTPUT, per harness: corpus/ (kept from run
# to run, started from the harness's own seeds), artifacts/, one log per run and seconds.txt
# (one line per run: start time and seconds run). A run ends at its first fault; the input
# that found it is copied to fuzz/regressions/<harness>/ with a one-line note beside it (the
# sanitizer's summary line), to be checked in once the fault is mended.
#
#   scripts/fuzz.sh SECONDS [OUTPUT] [HARNESS...]     default OUTPUT: build/fuzz-runs
#   scripts/fuzz.sh --status [OUTPUT]                 hours run, corpus size, faults kept
#
# In the background, going on after the shell ends:
#   mkdir -p fuzz-runs && nohup scripts/fuzz.sh 3600 fuzz-runs > fuzz-runs/fuzz.log 2>&1 &
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${VO_SANITIZE_BUILD_DIR:-$root/build/sanitize}/fuzz
supp=$root/tests/sanitizers
# As the sanitizer tree's tests run (CMakeLists.txt says why strict_memcmp is off).
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_memcmp=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$supp/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp}

status() {
  local out=$1
  printf '%-24s %8s %8s %7s\n' harness hours corpus faults
  for dir in "$out"/*/; do
    [ -f "$dir/seconds.txt" ] || continue
    local name seconds corpus faults
    name=$(basename "$dir")
    seconds=$(awk '{s += $2} END {print s + 0}' "$dir/seconds.txt")
    corpus=$(find "$dir/corpus" -type f | wc -l)
    faults=$(find "$dir/artifacts" -type f | wc -l)
    awk -v n="$name" -v s="$seconds" -v c="$corpus" -v f="$faults" \
      'BEGIN {printf "%-24s %8.2f %8d %7d\n", n, s / 3600, c, f}'
  done
}

run_one() {
  local seconds=$1 out=$2 harness=$3
  local dir=$out/$harness
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [ -z "$(ls -A "$dir/corpus")" ]; then
    "$bin/$harness" -vo_seeds="$dir/corpus" > /dev/null
  fi
  local start end log
  start=$(date +%s)
  log=$dir/run-$start.log
  "$bin/$harness" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
    "$dir/corpus" > "$log" 2>&1 || true
  end=$(date +%s)
  echo "$start $((end - start))" >> "$dir/seconds.txt"
  local kept=$root/fuzz/regressions/$harness artifact name note
  for artifact in "$dir"/artifacts/*; do
    [ -f "$artifact" ] || continue
    name=$(basename "$artifact")
    [ -f "$kept/$name" ] && continue
    mkdir -p "$kept"
    cp "$artifact" "$kept/$name"
    note=$(grep -m1 -E 'SUMMARY: |ERROR: libFuzzer: |ERROR: AddressSanitizer: ' "$log" || true)
    echo "${note:-see $log}" > "$kept/$name.note"
    echo "$harness: kept $name: ${note:-see $log}"
  done
  echo "$harness: ran $((end - start)) s"
}

if [ "${1:-}" = "--status" ]; then
  status "${2:-$root/build/fuzz-runs}"
  exit 0
fi
if [ "${1:-}" = "--one" ]; then
  run_one "$2" "$3" "$4"
  exit 0
fi
seconds=${1:?usage: fuzz.sh SECONDS [OUTPUT] [HARNESS...]}
out=${2:-$root/build/fuzz-runs}
shift $(( $# >= 2 ? 2 : 1 ))
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for harness in "$bin"/*Fuzz; do harnesses+=("$(basename "$harness")"); done
fi
mkdir -p "$out"
printf '%s\n' "${harnesses[@]}" | xargs -P 2 -I{} "$0" --one "$seconds" "$out" {}
status "$out"
