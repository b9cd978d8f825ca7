#!/usr/bin/env bash
# Installs the dependencies, builds the test tree and runs every test. The test tree (build
# type Test: -Og, line tables only, Blitz++'s extent checks on) also builds the benchmarks, so
# that they are checked to compile; measure them in the release tree (scripts/bench.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_BUILD_DIR:-$root/build/test}
"$root/scripts/install-deps.sh"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Test -DVO_BUILD_TESTS=ON -DVO_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
