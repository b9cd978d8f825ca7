// Reading every k-space frame of a synthetic 1 GB Pfile through the Pfile (one positioned read
// per frame, the baseline view dropped, the samples converted to complex float), against
// reading the same data block sequentially in 1 MiB pieces; both from a warm page cache, in
// the same run. Two ways of taking the frames: a new array returned per frame, and one array
// kept by the caller and filled frame after frame. The counter "ratio" is the frame time over
// the sequential time, and the program prints it once more at the end for each way.
//
// The file is written into the temporary directory (TMPDIR) and removed at exit. The program
// prints no trace lines: the option files it is given exist and are empty.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchBuild.h"
#include "BenchCommandLine.h"
#include <boost/filesystem.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Legacy/Pfile.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/Pfile/SyntheticPfile.h"

namespace
{

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t HeaderBytes = 219828;

// 32 channels x 254 slices of 256 points x 129 views (16-bit): 8128 frames, 1.07 GB.
VoTest::PfileLayout BenchLayout()
{
  VoTest::PfileLayout layout;
  layout.xRes = 256;
  layout.yRes = 129;
  layout.channels = 32;
  layout.slicesPerPass = 254;
  layout.sampleBits = 16;
  return layout;
}

fs::path const& BenchFile()
{
  static fs::path const file = []
  {
    fs::path const directory = VoBench::TemporaryDirectoryRemovedAtExit("vopfilebench");
    return VoTest::SyntheticPfile(BenchLayout()).Write(directory).at(0);
  }();
  return file;
}

// The processor time of the calling thread, in seconds.
double ThreadCpuSeconds()
{
  timespec now;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Reads the data block from start to end in 1 MiB pieces; the bytes read.
std::uint64_t ReadSequentially(fs::path const& file)
{
  int const descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
  {
    throw std::runtime_error("cannot open " + file.string());
  }
  std::vector<char> piece(1 << 20);
  std::uint64_t total = 0;
  ::lseek(descriptor, static_cast<off_t>(HeaderBytes), SEEK_SET);
  for (ssize_t count; (count = ::read(descriptor, piece.data(), piece.size())) > 0;)
  {
    total += static_cast<std::uint64_t>(count);
    benchmark::DoNotOptimize(piece.data());
  }
  ::close(descriptor);
  return total;
}

// Reads every frame of the scan as complex float, each into a new array; a checksum of one
// element per frame.
float ReturnEveryFrame(VoRecon::Legacy::Pfile const& scan)
{
  float sum = 0.0f;
  for (int slice = 0; slice < scan.SliceCount(); ++slice)
  {
    for (int channel = 0; channel < scan.ChannelCount(); ++channel)
    {
      blitz::Array<std::complex<float>, 2> const frame =
          scan.KSpaceData<float>(slice, 0, channel, 0);
      sum += frame(0, 0).real();
    }
  }
  return sum;
}

// The same, every frame into one kept array.
float FillEveryFrame(VoRecon::Legacy::Pfile const& scan)
{
  float sum = 0.0f;
  blitz::Array<std::complex<float>, 2> frame;
  for (int slice = 0; slice < scan.SliceCount(); ++slice)
  {
    for (int channel = 0; channel < scan.ChannelCount(); ++channel)
    {
      scan.KSpaceData<float>(slice, 0, channel, 0, frame);
      sum += frame(0, 0).real();
    }
  }
  return sum;
}

struct Way
{
  char const* name;
  float (*read)(VoRecon::Legacy::Pfile const&);
  double totalRatio;
  int ratioCount;
};

Way ways[] = {{"frames returned", ReturnEveryFrame, 0.0, 0},
              {"frames into a kept array", FillEveryFrame, 0.0, 0}};

void BM_PfileFramesAgainstSequentialRead(benchmark::State& state)
{
  Way& way = ways[state.range(0)];
  state.SetLabel(way.name);
  fs::path const& file = BenchFile();
  boost::shared_ptr<VoRecon::Legacy::Pfile> const scan = VoRecon::Legacy::Pfile::Create(
      file, VoRecon::Legacy::Pfile::Single,
      VoRecon::AnonymizationPolicy(VoRecon::AnonymizationPolicy::None, 0, "", ""));
  // Warm the page cache and the frame path once.
  std::uint64_t const bytes = ReadSequentially(file);
  benchmark::DoNotOptimize(way.read(*scan));

  double sequentialSeconds = 0.0;
  double frameSeconds = 0.0;
  double sequentialCpu = 0.0;
  double frameCpu = 0.0;
  for (auto _ : state)
  {
    Clock::time_point const start = Clock::now();
    double const cpuStart = ThreadCpuSeconds();
    benchmark::DoNotOptimize(ReadSequentially(file));
    Clock::time_point const middle = Clock::now();
    double const cpuMiddle = ThreadCpuSeconds();
    benchmark::DoNotOptimize(way.read(*scan));
    Clock::time_point const end = Clock::now();
    double const cpuEnd = ThreadCpuSeconds();
    double const sequential = std::chrono::duration<double>(middle - start).count();
    double const frames = std::chrono::duration<double>(end - middle).count();
    sequentialSeconds += sequential;
    frameSeconds += frames;
    sequentialCpu += cpuMiddle - cpuStart;
    frameCpu += cpuEnd - cpuMiddle;
    state.SetIterationTime(frames);
  }
  double const ratio = frameSeconds / sequentialSeconds;
  state.counters["sequential_GBps"] =
      benchmark::Counter(static_cast<double>(bytes) * state.iterations() / sequentialSeconds / 1e9);
  state.counters["frames_GBps"] =
      benchmark::Counter(static_cast<double>(bytes) * state.iterations() / frameSeconds / 1e9);
  state.counters["ratio"] = benchmark::Counter(ratio);
  // The same ratio of the thread's processor time (user and system), which a loaded machine
  // disturbs less than the elapsed time.
  state.counters["cpu_ratio"] = benchmark::Counter(frameCpu / sequentialCpu);
  way.totalRatio += ratio;
  ++way.ratioCount;
}

BENCHMARK(BM_PfileFramesAgainstSequentialRead)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  if (!VoBench::Initialize(&argc, argv))
  {
    return 1;
  }
  // The Pfile reads its options from the option store, which needs a command line. The option
  // files are given as the empty /dev/null: a missing one would be a trace line.
  char const* const commandLine[] = {
      argv[0], "--VoSystem.SystemOptions=/dev/null", "--VoSystem.SystemPlatformOptions=/dev/null",
      "--VoRecon.QuorvantaOptions=/dev/null", "--VoRecon.QuorvantaPlatformOptions=/dev/null"};
  VoSystem::ProgramOptions().SetupCommandLine(5, commandLine);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (Way const& way : ways)
  {
    if (way.ratioCount > 0)
    {
      std::printf("Frame reading (%s) / sequential reading of the same bytes: %.2f\n", way.name,
                  way.totalRatio / way.ratioCount);
    }
  }
  VoBench::PrintBuild();
  return 0;
}
