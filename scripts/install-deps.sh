#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the project needs.
set -euo pipefail
packages=(
  cmake pkg-config g++ make ninja-build ccache clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  libblitz0-dev libboost-all-dev libfftw3-dev
  # BLAS, CBLAS and LAPACK: OpenBLAS's sequential build, which starts no thread (linked by its
  # own folder, cmake/Dependencies.cmake)
  libopenblas-serial-dev
  libhdf5-dev hdf5-tools libdcmtk-dev dcmtk dicom3tools libjsoncpp-dev
  bart libbart-dev libpng-dev
  libsleef-dev  # vectorised sine, cosine and arctangent of the phase-correction estimate
  libxxhash-dev  # XXH3-128, the digest of a ScanArchive in the export folder's record
  xxhash  # xxhsum, the outside reader of that digest in the tests
  exfat-fuse exfatprogs  # an exFAT file system through FUSE on a loop device, for a test as root
  python3 python3-numpy python3-h5py python3-pydicom
  openssl  # certificates for the TLS tests of the DICOM sender
  universal-ctags  # reads the declarations of the sources for the test of the batch rules
  # The sanitizer tree (scripts/sanitize-test.sh): clang, its sanitizer and libFuzzer
  # runtimes (only recommended by clang, and recommends are not installed), its OpenMP
  # runtime, the symbolizer of the reports and the linker.
  clang-14 libclang-rt-14-dev libomp-14-dev llvm-14 lld-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
