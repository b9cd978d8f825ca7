#!/usr/bin/env bash
# Runs the program on a generated example under a sweep of address-space limits (`ulimit -v`),
# on one processor, and checks that no limit refuses the run where a smaller one completes: a
# run ends complete ("EPI Recon Complete", status 0) or refused (status 1, its last line naming
# the limit; or the loader's status 127 under a limit too small for the libraries); anything
# else (another status, a signal) fails the sweep at once. No timing.
#   bench/memory-limit-sweep.sh [--runs N] [--from KIB --to KIB --step KIB]
#                               [-- make-epi-example options]
# Without --from, it finds the smallest limit that completes (by bisection, to 1000 KiB) and
# runs every limit from it up to 1.25 times it in steps of 1 % of it: each must complete. With
# --from, --to and --step it runs those limits and fails where one refuses after a smaller one
# completed. Each limit of the sweep is run N times (default 3): what the run maps besides its
# checks may come at any instant, before a check or after it. Builds epi-recon and make-epi-example in the release tree (VO_RELEASE_DIR, default
# build/release) and works in a temporary folder under TMPDIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_RELEASE_DIR:-$root/build/release}
from="" to="" step="" runs=3
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --from) from=$2; shift 2 ;;
    --to) to=$2; shift 2 ;;
    --step) step=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "memory-limit-sweep.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] && shift
if [ -n "$from" ] && { [ -z "$to" ] || [ -z "$step" ]; }; then
  echo "memory-limit-sweep.sh: --from needs --to and --step" >&2
  exit 2
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_BUILD_TESTS=OFF \
  -DVO_BUILD_BENCH=ON > /dev/null
cmake --build "$build" --target epi-recon make-epi-example -j "$(nproc)" > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/vo-memory-sweep-XXXXXX")
trap 'rm -rf "$work"' EXIT
pfile=$("$build/bin/make-epi-example" "$work/data" "$@" | tail -n 1)
# The first processor that this shell may run on.
processor=$(taskset -cp $$ | sed -e 's/.*: *//' -e 's/[^0-9].*//')

# Runs the program under the limit (KiB); prints "complete", "refused" or what else happened.
run() {
  rm -rf "$work/data/cfls" "$work/data/ref.h5"
  local output status=0
  output=$(cd "$work/data" && ulimit -v "$1" &&
    exec taskset -c "$processor" "$build/src/epi-recon" --file "$(basename "$pfile")" \
      < /dev/null 2>&1) || status=$?
  local last
  last=$(printf '%s\n' "$output" | tail -n 1)
  if [ "$status" -eq 0 ] && [ "$last" = "EPI Recon Complete" ]; then
    echo complete
  elif [ "$status" -eq 1 ] && [[ "$last" == *"(ulimit -v $1)"* ]]; then
    echo refused
  elif [ "$status" -eq 127 ] && [[ "$last" == *"error while loading shared libraries"* ]]; then
    echo refused  # by the loader: too small for the libraries
  else
    echo "status $status: $last"
  fi
}

# Runs one limit (the given number of times, default once), prints it, and ends the sweep on an
# outcome that is neither; the outcome is "refused" where any run was refused.
outcome=""
check() {
  local times=${2:-1} one
  outcome=complete
  for _ in $(seq "$times"); do
    one=$(run "$1")
    echo "ulimit -v $1: $one"
    if [ "$one" != complete ] && [ "$one" != refused ]; then
      echo "memory-limit-sweep.sh: the run under ulimit -v $1 neither completed nor was refused" >&2
      exit 1
    fi
    [ "$one" = complete ] || outcome=refused
  done
}

echo "example: $pfile; one processor ($processor)"
if [ -z "$from" ]; then
  low=100000 high=4194304
  check "$low"
  [ "$outcome" = refused ] || { echo "no limit refuses the example: nothing to sweep" >&2; exit 1; }
  check "$high"
  [ "$outcome" = complete ] || { echo "the example needs more than $high KiB" >&2; exit 1; }
  while [ $((high - low)) -gt 1000 ]; do
    middle=$(((low + high) / 2))
    check "$middle"
    if [ "$outcome" = complete ]; then high=$middle; else low=$middle; fi
  done
  echo "smallest limit that completes: about $high KiB; sweeping to 1.25 times it"
  refusals=0
  for percent in $(seq 0 25); do
    check $((high + high * percent / 100)) "$runs"
    [ "$outcome" = complete ] || refusals=$((refusals + 1))
  done
  if [ "$refusals" -gt 0 ]; then
    echo "memory-limit-sweep.sh: $refusals limits above one that completes refused the run" >&2
    exit 1
  fi
  echo "every limit from $high to $((high + high / 4)) KiB completes"
else
  completed="" refusals=0
  for limit in $(seq "$from" "$step" "$to"); do
    check "$limit" "$runs"
    if [ "$outcome" = complete ]; then
      completed=${completed:-$limit}
    elif [ -n "$completed" ]; then
      refusals=$((refusals + 1))
    fi
  done
  if [ "$refusals" -gt 0 ]; then
    echo "memory-limit-sweep.sh: $refusals limits above $completed KiB, which completes, refused" >&2
    exit 1
  fi
  echo "no limit from $from to $to KiB refuses the run above one that completes"
fi
