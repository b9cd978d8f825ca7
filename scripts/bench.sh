#!/usr/bin/env bash
# Builds the release tree (build type Release: -O3, NDEBUG, no Blitz++ extent checks; where the
# program and the benchmarks are built) and runs the benchmarks: all of them, or those named.
# Each prints the build it ran in ("build: Release, extent checks off") and its time ratios.
#   scripts/bench.sh [Name ...] [-- benchmark options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_RELEASE_DIR:-$root/build/release}
names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  names+=("$1")
  shift
done
[ $# -gt 0 ] && shift
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_BUILD_TESTS=OFF \
  -DVO_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"
if [ ${#names[@]} -eq 0 ]; then
  for program in "$build"/bench/*; do
    [ -f "$program" ] && [ -x "$program" ] && names+=("$(basename "$program")")
  done
fi
for name in "${names[@]}"; do
  program="$build/bench/$name"
  if [ ! -x "$program" ]; then
    echo "bench.sh: no benchmark program $program" >&2
    exit 1
  fi
  echo "== $name"
  "$program" "$@"
done
