// Reading every k-space frame of a synthetic 1 GB Pfile through the Pfile (one positioned read
// per frame, the baseline view dropped, the samples converted to complex float), against
// reading the same data block sequentially in 1 MiB pieces; both from a warm page cache, in
// the same run. The counter "ratio" is the frame time over the sequential time, and the
// program prints it once more at the end.
//
// The file is written into the temporary directory (TMPDIR) and removed at exit.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchBuild.h"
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
    fs::path const directory = fs::temp_directory_path() / fs::unique_path("vopfilebench-%%%%%%");
    fs::create_directories(directory);
    static std::string const remove = directory.string();
    std::atexit(
        []
        {
          boost::system::error_code ignored;
          fs::remove_all(remove, ignored);
        });
    return VoTest::SyntheticPfile(BenchLayout()).Write(directory).at(0);
  }();
  return file;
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

// Reads every frame of the scan as complex float; a checksum of one element per frame.
float ReadEveryFrame(VoRecon::Legacy::Pfile const& scan)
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

double totalRatio = 0.0;
int ratioCount = 0;

void BM_PfileFramesAgainstSequentialRead(benchmark::State& state)
{
  fs::path const& file = BenchFile();
  boost::shared_ptr<VoRecon::Legacy::Pfile> const scan = VoRecon::Legacy::Pfile::Create(
      file, VoRecon::Legacy::Pfile::Single,
      VoRecon::AnonymizationPolicy(VoRecon::AnonymizationPolicy::None, 0, "", ""));
  // Warm the page cache and the frame path once.
  std::uint64_t const bytes = ReadSequentially(file);
  benchmark::DoNotOptimize(ReadEveryFrame(*scan));

  double sequentialSeconds = 0.0;
  double frameSeconds = 0.0;
  for (auto _ : state)
  {
    Clock::time_point const start = Clock::now();
    benchmark::DoNotOptimize(ReadSequentially(file));
    Clock::time_point const middle = Clock::now();
    benchmark::DoNotOptimize(ReadEveryFrame(*scan));
    Clock::time_point const end = Clock::now();
    double const sequential = std::chrono::duration<double>(middle - start).count();
    double const frames = std::chrono::duration<double>(end - middle).count();
    sequentialSeconds += sequential;
    frameSeconds += frames;
    state.SetIterationTime(frames);
  }
  double const ratio = frameSeconds / sequentialSeconds;
  state.counters["sequential_GBps"] =
      benchmark::Counter(static_cast<double>(bytes) * state.iterations() / sequentialSeconds / 1e9);
  state.counters["frames_GBps"] =
      benchmark::Counter(static_cast<double>(bytes) * state.iterations() / frameSeconds / 1e9);
  state.counters["ratio"] = benchmark::Counter(ratio);
  totalRatio += ratio;
  ++ratioCount;
}

BENCHMARK(BM_PfileFramesAgainstSequentialRead)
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
  // The Pfile reads its options from the option store, which needs a command line.
  char const* const program[] = {argv[0]};
  VoSystem::ProgramOptions().SetupCommandLine(1, program);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ratioCount > 0)
  {
    std::printf("Frame reading / sequential reading of the same bytes: %.2f\n",
                totalRatio / ratioCount);
  }
  VoBench::PrintBuild();
  return 0;
}
