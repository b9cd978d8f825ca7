#!/usr/bin/env bash
# Installs the dependencies, builds everything with the tests and runs them all.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_BUILD_DIR:-$root/build/test}
"$root/scripts/install-deps.sh"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVO_BUILD_TESTS=ON -DVO_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
