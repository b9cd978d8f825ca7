// The system's Fourier transforms against a bare FFTW plan on the same data, for the line
// lengths and plane sizes of MR images. The last lines printed are the ratios
// system / FFTW of the time per transform.
//
// Line: a transformer's in-place Execute (copy in, execute, copy out) against executing a
// plan made once on the data. Plane: the in-place 2-D Fft, which plans with Estimate on
// every call, against executing a 2-D plan made once.
#include "BenchBuild.h"
#include "Math/Fft.h"
#include "Math/Transformer.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

using Complex = std::complex<float>;

std::vector<Complex> MakeData(std::size_t count)
{
  std::vector<Complex> data(count);
  for (std::size_t k = 0; k < count; ++k)
  {
    data[k] = Complex(std::sin(0.37f * k), std::cos(0.11f * k));
  }
  return data;
}

fftwf_complex* AsFftw(std::vector<Complex>& data)
{
  return reinterpret_cast<fftwf_complex*>(data.data());
}

void SystemLine(benchmark::State& state)
{
  int const n = static_cast<int>(state.range(0));
  VoMath::Transformer<VoMath::TransformDirection::Forward, Complex,
                      VoMath::TransformScheme::Estimate, Complex> const transformer(n);
  std::vector<Complex> data = MakeData(static_cast<std::size_t>(n));
  for (auto _ : state)
  {
    transformer.Execute(data.data());
    benchmark::DoNotOptimize(data.data());
  }
}

void FftwLine(benchmark::State& state)
{
  int const n = static_cast<int>(state.range(0));
  std::vector<Complex> data = MakeData(static_cast<std::size_t>(n));
  fftwf_plan plan = fftwf_plan_dft_1d(n, AsFftw(data), AsFftw(data), FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : state)
  {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data.data());
  }
  fftwf_destroy_plan(plan);
}

void SystemPlane(benchmark::State& state)
{
  int const n = static_cast<int>(state.range(0));
  std::vector<Complex> data = MakeData(static_cast<std::size_t>(n) * n);
  int const dims[2] = {n, n};
  int const strides[2] = {1, n};
  for (auto _ : state)
  {
    VoMath::Fft<Complex>(data.data(), 2, dims, strides);
    benchmark::DoNotOptimize(data.data());
  }
}

void FftwPlane(benchmark::State& state)
{
  int const n = static_cast<int>(state.range(0));
  std::vector<Complex> data = MakeData(static_cast<std::size_t>(n) * n);
  fftwf_plan plan =
      fftwf_plan_dft_2d(n, n, AsFftw(data), AsFftw(data), FFTW_FORWARD, FFTW_ESTIMATE);
  for (auto _ : state)
  {
    fftwf_execute(plan);
    benchmark::DoNotOptimize(data.data());
  }
  fftwf_destroy_plan(plan);
}

BENCHMARK(SystemLine)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(FftwLine)->Arg(128)->Arg(256)->Arg(512);
BENCHMARK(SystemPlane)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwPlane)->Arg(128)->Arg(256)->Arg(512)->Unit(benchmark::kMicrosecond);

// Prints the usual table and remembers the time per iteration of every run, in seconds.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(std::vector<Run> const& runs) override
  {
    ConsoleReporter::ReportRuns(runs);
    for (Run const& run : runs)
    {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
      {
        mySeconds[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }

  void PrintRatios() const
  {
    for (auto const& entry : mySeconds)
    {
      std::string const& name = entry.first;
      for (char const* kind : {"Line", "Plane"})
      {
        std::string const system = std::string("System") + kind;
        if (name.rfind(system + "/", 0) != 0)
        {
          continue;
        }
        std::string const size = name.substr(system.size() + 1);
        auto const bare = mySeconds.find(std::string("Fftw") + kind + "/" + size);
        if (bare != mySeconds.end() && bare->second > 0.0)
        {
          std::printf("ratio system/FFTW %-5s %4s%s: %.3f\n", kind, size.c_str(),
                      std::string(kind) == "Plane" ? "^2" : "  ", entry.second / bare->second);
        }
      }
    }
  }

private:
  std::map<std::string, double> mySeconds;
};

}  // namespace

int main(int argc, char** argv)
{
  if (!VoBench::Initialize(&argc, argv))
  {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  VoBench::PrintBuild();
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
