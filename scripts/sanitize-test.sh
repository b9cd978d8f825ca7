#!/usr/bin/env bash
# Installs the dependencies, builds the sanitizer tree (clang-14 with AddressSanitizer and
# UndefinedBehaviorSanitizer; the libraries also instrumented for libFuzzer; every unit
# compiled alone) and runs the test suite in it: every test program, and per fuzz harness its
# regression inputs and a fuzzing run of a few seconds. The first sanitizer report ends a
# test, which then fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_SANITIZE_BUILD_DIR:-$root/build/sanitize}
"$root/scripts/install-deps.sh"
jobs=$(nproc)
# Every unit is compiled alone here (VO_UNITY_BUILD=OFF), and the tests run on that code: a
# unit that compiles only within its batch of the test tree, or a call that a batch-mate's
# overload takes, shows in this tree.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Test -DVO_BUILD_TESTS=ON \
  -DVO_SANITIZE=ON -DVO_UNITY_BUILD=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build" -j "$jobs"
cd "$build"
# The sanitizers' settings of CMakeLists.txt (VO_SANITIZER_ENVIRONMENT), for every test.
supp=$root/tests/sanitizers
export ASAN_OPTIONS=detect_leaks=1:strict_memcmp=0
export LSAN_OPTIONS=suppressions=$supp/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp
ctest --output-on-failure -j "$jobs" --timeout 900
