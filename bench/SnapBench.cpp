// The cost of a debug snapshot write that is switched off, against a bare flag test that
// guards nothing: both should take the same, a fraction of a nanosecond, since a snapshot
// that is off returns after testing its flag (the write is inlined: its loop compiles to
// one compare and branch, the same as the baseline's). The construction of a switched-off snapshot
// (one switch lookup and one path composition) is measured too.
//
// The benchmark sets the program's command line up with a fresh, empty temporary
// directory, so no switch file is found and every snapshot is off.
#include "BenchBuild.h"
#include "BenchCommandLine.h"
#include "Hdf5/Snap.h"

#include <benchmark/benchmark.h>
#include <blitz/array.h>

#include <complex>
#include <string>

namespace
{

// Once per process: the option store with a private temporary directory, left empty.
void SetUpOnce()
{
  VoBench::SetUpCommandLineWithEmptyTmp("SnapBench", "vosnapbench");
}

blitz::Array<std::complex<float>, 2> Frame()
{
  blitz::Array<std::complex<float>, 2> frame(128, 128, blitz::ColumnMajorArray<2>());
  frame = std::complex<float>(1, 2);
  return frame;
}

void BM_DisabledSnapWrite(benchmark::State& state)
{
  SetUpOnce();
  VoHdf5::Snap const snap("EpiScanArchiveRehearsal.h5", "EpiScanArchiveReherasalDebug");
  if (snap.Enabled())
  {
    state.SkipWithError("the snapshot is switched on");
    return;
  }
  blitz::Array<std::complex<float>, 2> const frame = Frame();
  std::string const path("slice0/phase0/allRawData");
  for (auto _ : state)
  {
    snap.Write(frame, path);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DisabledSnapWrite);

// The baseline: the same loop around a test of a flag that is false.
void BM_FlagTest(benchmark::State& state)
{
  bool volatile flag = false;
  blitz::Array<std::complex<float>, 2> frame = Frame();
  for (auto _ : state)
  {
    if (flag)
    {
      frame(0, 0) += 1.f;
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlagTest);

void BM_DisabledSnapConstruction(benchmark::State& state)
{
  SetUpOnce();
  for (auto _ : state)
  {
    VoHdf5::Snap snap("compressionSnap.h5", "Compression");
    benchmark::DoNotOptimize(snap.Enabled());
  }
}
BENCHMARK(BM_DisabledSnapConstruction);

}  // namespace

int main(int argc, char** argv)
{
  return VoBench::RunAll(argc, argv);
}
