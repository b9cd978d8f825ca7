// The diffusion k-space export of a generated 1 GB diffusion Pfile, timed against the larger
// of two floors measured in the same run:
// - the I/O floor: reading the Pfile sequentially in 1 MiB pieces and writing as many bytes as
//   the export writes, into files of the same sizes (one thread, warm page cache);
// - the compute floor: the readout transforms (inverse and forward) and the regridding matrix
//   product of as many frames as the export corrects, on the export's threads, on frames
//   already in memory.
// The export runs as in the program, with the parameters the EPI control source derives from
// the Pfile's header, on 2 threads and on every processor (one run where these are the same).
// The floors and the export are each timed three times and the shortest time is kept.
// For each it prints the compute floor, the export time, its ratio to the larger floor, the
// integrated reference scan's time alone (the export runs it first) and its share of the
// export, and the export's peak resident memory (VmHWM, reset before the export); then the
// build. The trace stays off the console. The scan: 128 x 128 images
// from 160 ramp-sampled readout samples, 16 channels, 24 slices, an integrated reference phase, 2
// T2 phases and 30 diffusion directions of one average each, 16-bit samples (12,672 frames, 1.05
// GB; 1.6 GB of k-space written).
//
// The files are written into the temporary directory (TMPDIR) and removed at exit.
//   EpiExportBench [--threads N]      (N: that thread count only)

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Arrays/MatrixProduct.h"
#include "BenchBuild.h"
#include "BenchCommandLine.h"
#include "Common/AnonymizationPolicy.h"
#include "Common/Path.h"
#include "Control/ProcessingControl.h"
#include "Legacy/Pfile.h"
#include "Math/BatchTransformer.h"
#include "Math/LinearAlgebra/Lapack.h"
#include "System/Trace/TraceTestSupport.h"
#include "source11/Epi/EpiDiffusionRecon.h"
#include "source11/Epi/EpiProcessingControl.h"
#include "source11/Epi/EpiReferenceScanRecon.h"
#include "support/Pfile/SyntheticEpiScan.h"

namespace
{

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;
using Complex = std::complex<float>;

double Seconds(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

unsigned int Processors()
{
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
  {
    return static_cast<unsigned int>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

VoTest::EpiScanSpec BenchSpec()
{
  VoTest::EpiScanSpec spec;
  spec.xRes = 128;
  spec.yRes = 128;
  spec.acquiredXRes = 160;
  spec.slices = 24;
  spec.channels = 16;
  spec.integratedReference = true;
  spec.t2Phases = 2;
  spec.t2Nexes = 1;
  spec.directions = 30;
  spec.nexTable = {1};
  spec.channelErrors = false;
  return spec;
}

// User and system time of the whole process.
double CpuSeconds()
{
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The peak resident memory of the process in kB, and its reset.
long StatusKilobytes(char const* key)
{
  std::ifstream status("/proc/self/status");
  std::size_t const length = std::strlen(key);
  for (std::string line; std::getline(status, line);)
  {
    if (line.compare(0, length, key) == 0)
    {
      return std::atol(line.c_str() + length);
    }
  }
  return -1;
}

long PeakResidentKilobytes()
{
  return StatusKilobytes("VmHWM:");
}

void ResetPeakResident()
{
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Reads the file in 1 MiB pieces and writes `files` files of `fileBytes` bytes each.
double IoFloor(fs::path const& pfile, fs::path const& directory, int files, std::size_t fileBytes)
{
  fs::create_directories(directory);
  std::vector<char> buffer(1 << 20);
  Clock::time_point const start = Clock::now();
  int const in = ::open(pfile.c_str(), O_RDONLY);
  if (in < 0)
  {
    throw std::runtime_error("cannot open " + pfile.string());
  }
  while (::read(in, buffer.data(), buffer.size()) > 0)
  {
  }
  ::close(in);
  std::vector<char> data(fileBytes, 1);
  for (int f = 0; f < files; ++f)
  {
    std::string const name = (directory / ("floor" + std::to_string(f) + ".cfl")).string();
    int const out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::write(out, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
    {
      throw std::runtime_error("cannot write " + name);
    }
    ::close(out);
  }
  double const seconds = Seconds(start);
  fs::remove_all(directory);
  return seconds;
}

// The transforms and products of `frames` frames on `threads` threads.
double ComputeFloor(blitz::Array<float, 2> const& kernel, int acquired, int views, int frames,
                    unsigned int threads)
{
  VoMath::Lapack::InitialiseThreading();
  blitz::Array<Complex, 2> matrix(kernel.extent(0), kernel.extent(1), blitz::ColumnMajorArray<2>());
  for (int i = 0; i < kernel.extent(0); ++i)
  {
    for (int j = 0; j < kernel.extent(1); ++j)
    {
      matrix(i, j) = Complex(kernel(i, j), 0.0f);
    }
  }
  using Inverse = VoMath::BatchTransformer<VoMath::TransformDirection::Inverse, Complex>;
  using Forward = VoMath::BatchTransformer<VoMath::TransformDirection::Forward, Complex>;
  std::vector<std::unique_ptr<Inverse>> inverse;
  std::vector<std::unique_ptr<Forward>> forward;
  for (unsigned int t = 0; t < threads; ++t)
  {
    inverse.emplace_back(new Inverse(acquired, views));
    forward.emplace_back(new Forward(acquired, views));
  }
  Clock::time_point const start = Clock::now();
  std::vector<std::thread> team;
  for (unsigned int t = 0; t < threads; ++t)
  {
    team.emplace_back(
        [&, t]
        {
          blitz::Array<Complex, 2> frame(acquired, views, blitz::ColumnMajorArray<2>());
          frame = Complex(1.0f, 0.5f);
          blitz::Array<Complex, 2> regridded(matrix.extent(0), views, blitz::ColumnMajorArray<2>());
          for (int f = static_cast<int>(t); f < frames; f += static_cast<int>(threads))
          {
            inverse[t]->Execute(frame.data());
            forward[t]->Execute(frame.data());
            frame *= 1.0f / acquired;
            MDArray::Multiply<Complex>(regridded, matrix, frame);
          }
        });
  }
  for (std::thread& thread : team)
  {
    thread.join();
  }
  return Seconds(start);
}

// The thread counts of one run: 2 and every processor (one run where these are the same), or
// the one asked for.
std::vector<unsigned int> ThreadCounts(unsigned int asked)
{
  if (asked > 0)
  {
    return {asked};
  }
  unsigned int const all = Processors();
  std::vector<unsigned int> counts{std::min(2u, all)};
  if (all > counts.front())
  {
    counts.push_back(all);
  }
  return counts;
}

// The median of the reference scan alone, run three times: one run is short enough for a
// busy machine to move it.
double ReferenceSeconds(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile,
                        VoRecon::Control::ProcessingControl const& control, unsigned int threads)
{
  std::vector<double> seconds;
  for (int run = 0; run < 3; ++run)
  {
    Clock::time_point const start = Clock::now();
    VoRecon::Epi::EpiReferenceScanRecon(pfile, control, threads);
    seconds.push_back(Seconds(start));
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[1];
}

// The floors and the export are each timed this many times and the shortest time kept, so
// that a moment of load elsewhere on the machine moves neither.
constexpr int Repeats = 3;

struct ExportRun
{
  unsigned int threads = 0;
  double compute = 0.0;
  double reference = 0.0;
  double seconds = 0.0;
  double cpu = 0.0;
  long before = 0;
  long peak = 0;
};

}  // namespace

int main(int argc, char** argv)
{
  unsigned int asked = 0;
  for (int i = 1; i + 1 < argc; ++i)
  {
    if (std::strcmp(argv[i], "--threads") == 0)
    {
      asked = static_cast<unsigned int>(std::atoi(argv[i + 1]));
    }
  }
  VoBench::SetUpCommandLineWithEmptyTmp(argv[0], "voepiexportbench");

  fs::path const directory = VoBench::TemporaryDirectoryRemovedAtExit("voepiexport");

  VoTest::EpiScanSpec const spec = BenchSpec();
  Clock::time_point const made = Clock::now();
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const pfilePath = scan.Write(directory);
  std::printf("generated %s (%.2f GB) in %.1f s\n", pfilePath.filename().c_str(),
              fs::file_size(pfilePath) / 1e9, Seconds(made));

  int averages = 0;
  for (int p = scan.FirstImagePhase(); p < scan.Phases(); ++p)
  {
    averages += scan.Averages(p) * spec.slices;
  }
  std::size_t const averageBytes =
      std::size_t(spec.xRes) * spec.yRes * spec.channels * sizeof(Complex);
  int const frames = averages * spec.channels;

  double io = IoFloor(pfilePath, directory / "floor", averages, averageBytes);
  for (int again = 1; again < Repeats; ++again)
  {
    io = std::min(io, IoFloor(pfilePath, directory / "floor", averages, averageBytes));
  }

  VoRecon::Path::Initialize();
  VoRecon::Path::InputAppData(directory, VoSystem::SetPathOption::NoCheck);
  VoRecon::Path::OutputAppData(directory, VoSystem::SetPathOption::NoCheck);
  std::vector<ExportRun> runs;
  for (unsigned int threads : ThreadCounts(asked))
  {
    ExportRun run;
    run.threads = threads;
    run.compute = ComputeFloor(scan.Kernel(), scan.AcquiredXRes(), spec.yRes, frames, threads);
    for (int again = 1; again < Repeats; ++again)
    {
      run.compute = std::min(run.compute, ComputeFloor(scan.Kernel(), scan.AcquiredXRes(),
                                                       spec.yRes, frames, threads));
    }
    VoRecon::AnonymizationPolicy const policy(VoRecon::AnonymizationPolicy::Mode::None, 1, "", "");
    boost::shared_ptr<VoRecon::Legacy::Pfile> const pfile =
        VoRecon::Legacy::Pfile::Create(pfilePath, VoRecon::Legacy::Pfile::AllNoException, policy);
    {
      // The progress lines are kept out of the measurement's output (the worker threads write
      // them as well, so the capture's buffer is a locked one).
      VoSystemTest::CoutCapture progress;
      // The parameters as the program derives them from the Pfile's header.
      boost::shared_ptr<VoRecon::Control::ProcessingControl> const control =
          VoRecon::Epi::MakeEpiProcessingControl(*pfile);
      run.reference = ReferenceSeconds(pfile, *control, threads);
      for (int attempt = 0; attempt < Repeats; ++attempt)
      {
        // Every export starts as the first: no reference file, no k-space files.
        fs::remove_all(directory / "cfls");
        fs::remove(directory / "ref.h5");
        if (attempt == 0)
        {
          ResetPeakResident();
          run.before = StatusKilobytes("VmRSS:");
        }
        double const cpuBefore = CpuSeconds();
        Clock::time_point const start = Clock::now();
        VoRecon::Epi::EpiDiffusionRecon(pfile, *control,
                                        VoRecon::Epi::DiffusionExportSettings{threads});
        double const seconds = Seconds(start);
        if (attempt == 0 || seconds < run.seconds)
        {
          run.seconds = seconds;
          run.cpu = CpuSeconds() - cpuBefore;
        }
        if (attempt == 0)
        {
          run.peak = PeakResidentKilobytes();
        }
      }
    }
    fs::remove_all(directory / "cfls");
    fs::remove(directory / "ref.h5");
    runs.push_back(run);
  }

  std::printf("frames %d, averages %d\n", frames, averages);
  std::printf("io floor %.3f s\n", io);
  for (ExportRun const& run : runs)
  {
    double const floor = std::max(io, run.compute);
    std::printf(
        "threads %u: compute floor %.3f s, export %.3f s (each the best of %d), ratio %.2f\n",
        run.threads, run.compute, run.seconds, Repeats, run.seconds / floor);
    std::printf(
        "threads %u: the integrated reference scan alone %.3f s (median of 3), %.1f %% of the "
        "export\n",
        run.threads, run.reference, 100.0 * run.reference / run.seconds);
    std::printf("threads %u: export processor time %.3f s (%.1f processors busy on average)\n",
                run.threads, run.cpu, run.cpu / run.seconds);
    std::printf(
        "threads %u: resident memory %.1f MB before the first export (the generator's frames "
        "included), peak %.1f MB during it\n",
        run.threads, run.before / 1024.0, run.peak / 1024.0);
  }
  VoBench::PrintBuild();
  return 0;
}
