#!/usr/bin/python3
"""Build-time figures from a build directory's .ninja_log.

Prints the CPU total (the sum of every build step's duration) and the wall time (first
step's start to last step's end), then the split between libraries, test programs and
benchmarks and the slowest steps. For figures a new user would see, measure a clean build
with ccache off, pinned to two cores:

    cmake -S . -B build/timing -G Ninja -DVO_BUILD_TESTS=ON -DVO_BUILD_BENCH=ON
    CCACHE_DISABLE=1 taskset -c 0,1 ninja -C build/timing -j 2
    scripts/build-times.py build/timing

Usage: build-times.py BUILD_DIR [--top N]
"""

import argparse
import os
import sys


def read_log(path):
    """The steps of the last build of every output: {(start, end, hash): [outputs]}."""
    latest = {}
    with open(path, encoding="utf-8") as log:
        header = log.readline().strip()
        if not header.startswith("# ninja log v"):
            raise ValueError(f"{path}: not a ninja log (first line {header!r})")
        for number, line in enumerate(log, start=2):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                raise ValueError(f"{path}:{number}: expected 5 tab-separated fields")
            start, end, _, output, command_hash = fields
            # A later line for the same output replaces the earlier one (a rebuild).
            latest[output] = (int(start), int(end), command_hash)
    steps = {}
    for output, key in latest.items():
        # A command with several outputs has one line per output: count it once.
        steps.setdefault(key, []).append(output)
    return steps


def category(outputs):
    name = min(outputs)
    if name.startswith("tests/"):
        return "test programs"
    if name.startswith("bench/"):
        return "benchmarks"
    if name.startswith("src/"):
        return "libraries"
    return "other"


def minutes(milliseconds):
    return milliseconds / 60000.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--top", type=int, default=10, help="slowest steps to list")
    arguments = parser.parse_args()

    path = os.path.join(arguments.build_dir, ".ninja_log")
    try:
        steps = read_log(path)
    except (OSError, ValueError) as error:
        print(f"build-times: {error}", file=sys.stderr)
        return 1
    if not steps:
        print(f"build-times: {path}: no build steps", file=sys.stderr)
        return 1

    cpu = sum(end - start for start, end, _ in steps)
    wall = max(end for _, end, _ in steps) - min(start for start, _, _ in steps)
    print(f"CPU total: {minutes(cpu):.1f} min over {len(steps)} steps")
    print(f"wall time: {minutes(wall):.1f} min")

    totals = {}
    for key, outputs in steps.items():
        group = category(outputs)
        totals[group] = totals.get(group, 0) + key[1] - key[0]
    for group in sorted(totals, key=totals.get, reverse=True):
        print(f"  {group}: {minutes(totals[group]):.1f} min")

    if arguments.top > 0:
        print(f"slowest {arguments.top} steps:")
        slowest = sorted(steps.items(), key=lambda item: item[0][0] - item[0][1])
        for (start, end, _), outputs in slowest[: arguments.top]:
            print(f"  {(end - start) / 1000.0:6.1f} s  {min(outputs)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
