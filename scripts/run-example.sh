#!/usr/bin/env bash
# The program's main job on a generated example: installs the dependencies, builds the release
# tree and installs the program into a prefix (VO_PREFIX, default build/install), generates a
# small diffusion EPI scan (a Pfile with an integrated reference phase, one T2 and three
# diffusion phases, 3 slices, 4 channels, ramp-sampled readouts and their "vrgf.dat"), runs the
# installed epi-recon on it, reconstructs one exported average with bart (inverse FFT of every
# channel, root sum of squares) and writes it as a PNG.
#   scripts/run-example.sh [OUTPUT_DIRECTORY]      (default: build/example)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_RELEASE_DIR:-$root/build/release}
out=${1:-$root/build/example}
prefix=${VO_PREFIX:-$root/build/install}
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVO_BUILD_TESTS=OFF \
  -DVO_BUILD_BENCH=ON > /dev/null
cmake --build "$build" --target epi-recon make-epi-example -j "$(nproc)"
cmake --install "$build" --prefix "$prefix" > /dev/null
rm -rf "$out"
mkdir -p "$out"
pfile=$("$prefix/bin/make-epi-example" "$out")
"$prefix/bin/epi-recon" --file "$pfile" < /dev/null
average="$out/cfls/P1_S1_Nex0"  # the T2 phase, slice 1, average 0
bart fft -i 3 "$average" "$out/coils" > /dev/null
bart rss 4 "$out/coils" "$out/image" > /dev/null
bart toimg "$out/image" "$out/image.png" > /dev/null
echo
echo "installed programs:        $prefix/bin (epi-recon, make-epi-example)"
echo "Pfile and vrgf.dat:        $(dirname "$pfile")"
echo "reference coefficients:    $out/ref.h5"
echo "exported k-space (cfl):    $out/cfls (P<phase>_S<slice>_Nex<average>, headerIn)"
echo "expected images (cfl):     $out/expected"
echo "slice 1 of the T2 phase:   $out/image.png"
