// EPI phase correction plus ramp-sampling regridding of one frame (160 readout samples by 128
// views, regridded onto 256 points) against its floor: the bare library calls of the same
// work on the same shapes (an inverse and a forward FFTW execution along the readout of plans
// made once, and one cgemm_). The two are timed alternately in one loop, so that a noisy
// machine slows both alike; the last line printed is the ratio system / floor.
//
// The parts of the system are timed alone as well: the phase-correction map, the correction
// (map, transforms and products) and the regridding.
#include "BenchBuild.h"
#include "Cartesian2D/RampSamplingKernel.h"
#include "Cartesian2D/RampSamplingPlugin.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Epi/NearestNeighborStaticPhaseCorrectionPlugin.h"
#include "Math/LinearAlgebra/Lapack.h"

#include <benchmark/benchmark.h>
#include <blitz/array.h>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using Complex = std::complex<float>;
using Frame = blitz::Array<Complex, 2>;
using Clock = std::chrono::steady_clock;

int const AcquiredPoints = 160;      // readout samples of the frame
int const Views = 128;               // views of the frame
int const InterpolatedPoints = 256;  // regridded readout points

Frame MakeFrame()
{
  Frame frame(AcquiredPoints, Views, blitz::ColumnMajorArray<2>());
  for (int v = 0; v < Views; ++v)
  {
    for (int x = 0; x < AcquiredPoints; ++x)
    {
      frame(x, v) = Complex(std::sin(0.37f * x + v), std::cos(0.11f * x * (v % 7)));
    }
  }
  return frame;
}

blitz::Array<float, 1> Coefficients(float scale)
{
  blitz::Array<float, 1> values(Views);
  for (int v = 0; v < Views; ++v)
  {
    values(v) = scale * (v % 2 == 0 ? -1.0f : 1.0f) * (1.0f + 0.001f * v);
  }
  return values;
}

// The system's objects: the correction plugin and the regridding plugin with a kernel read
// from a "vrgf.dat" written for the benchmark.
struct System
{
  boost::shared_ptr<VoRecon::Control::ProcessingControl> control;
  boost::filesystem::path directory;
  boost::shared_ptr<VoRecon::RampSamplingKernel> kernel;
  boost::shared_ptr<VoRecon::Epi::NearestNeighborStaticPhaseCorrectionPlugin> correction;
  boost::shared_ptr<VoRecon::RampSamplingPlugin> regridding;
  Frame frame = MakeFrame();
  blitz::Array<float, 1> linear = Coefficients(0.01f);
  blitz::Array<float, 1> constant = Coefficients(0.4f);

  System()
      : control(VoRecon::Control::ProcessingControl::Create()),
        directory(boost::filesystem::temp_directory_path() /
                  boost::filesystem::unique_path("vo-bench-%%%%%%"))
  {
    using VoRecon::Control::Param;
    control->Add(boost::make_shared<Param>("ApplyLinearPhaseCorrection", true));
    control->Add(boost::make_shared<Param>("ApplyConstantPhaseCorrection", true));
    control->Add(boost::make_shared<Param>("ApplyPhaseCorrectionWeight", false));
    control->Add(boost::make_shared<Param>("UseProjectionViewForPhaseCorrection", false));
    control->Add(boost::make_shared<Param>("AcquiredXRes", AcquiredPoints));
    control->Add(boost::make_shared<Param>("AcquiredYRes", Views));
    control->Add(boost::make_shared<Param>("VrgfInterpolatedXRes", InterpolatedPoints));
    control->Add(boost::make_shared<Param>("RampSamplingEnabled", true));

    boost::filesystem::create_directories(directory);
    std::vector<float> weights(static_cast<std::size_t>(InterpolatedPoints * AcquiredPoints));
    for (std::size_t i = 0; i < weights.size(); ++i)
    {
      weights[i] = std::sin(0.01f * static_cast<float>(i));
    }
    boost::filesystem::path const file = directory / "vrgf.dat";
    std::ofstream(file.string(), std::ios::binary)
        .write(reinterpret_cast<char const*>(weights.data()),
               static_cast<std::streamsize>(weights.size() * sizeof(float)));
    kernel = boost::make_shared<VoRecon::RampSamplingKernel>(*control, file);
    correction =
        boost::make_shared<VoRecon::Epi::NearestNeighborStaticPhaseCorrectionPlugin>(*control);
    regridding = boost::make_shared<VoRecon::RampSamplingPlugin>(kernel, *control);
  }

  ~System()
  {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(directory, ignored);
  }

  Frame const& Run()
  {
    correction->ApplyPhaseCorrection(frame, linear, constant);
    return regridding->ApplyRampSampling(frame);
  }
};

// The bare calls: two plans made once on the floor's own frame, and the product.
struct Floor
{
  Frame frame = MakeFrame();
  Frame kernel{InterpolatedPoints, AcquiredPoints, blitz::ColumnMajorArray<2>()};
  Frame product{InterpolatedPoints, Views, blitz::ColumnMajorArray<2>()};
  fftwf_plan inverse;
  fftwf_plan forward;

  Floor()
  {
    for (int j = 0; j < AcquiredPoints; ++j)
    {
      for (int i = 0; i < InterpolatedPoints; ++i)
      {
        kernel(i, j) = Complex(std::sin(0.01f * (i * AcquiredPoints + j)), 0.0f);
      }
    }
    auto* data = reinterpret_cast<fftwf_complex*>(frame.data());
    int const n = AcquiredPoints;
    inverse = fftwf_plan_many_dft(1, &n, Views, data, nullptr, 1, n, data, nullptr, 1, n,
                                  FFTW_BACKWARD, FFTW_ESTIMATE);
    forward = fftwf_plan_many_dft(1, &n, Views, data, nullptr, 1, n, data, nullptr, 1, n,
                                  FFTW_FORWARD, FFTW_ESTIMATE);
  }

  ~Floor()
  {
    fftwf_destroy_plan(inverse);
    fftwf_destroy_plan(forward);
  }

  void Run()
  {
    Transforms();
    Product();
  }

  void Transforms()
  {
    fftwf_execute(inverse);
    fftwf_execute(forward);
  }

  void Product()
  {
    using VoMath::Lapack::complex;
    using VoMath::Lapack::integer;
    char const none = 'N';
    integer const m = InterpolatedPoints, k = AcquiredPoints, n = Views;
    complex const alpha{1.0f, 0.0f}, beta{0.0f, 0.0f};
    VoMath::Lapack::cgemm_(&none, &none, &m, &n, &k, &alpha,
                           reinterpret_cast<complex const*>(kernel.data()), &m,
                           reinterpret_cast<complex const*>(frame.data()), &k, &beta,
                           reinterpret_cast<complex*>(product.data()), &m, 1, 1);
  }
};

double Seconds(Clock::duration d)
{
  return std::chrono::duration<double>(d).count();
}

double ourRatio = 0.0;

// One iteration runs the system and then the floor; the reported time is the system's.
void SystemAgainstFloor(benchmark::State& state)
{
  System system;
  Floor floor;
  double systemSeconds = 0.0;
  double floorSeconds = 0.0;
  for (auto _ : state)
  {
    Clock::time_point const start = Clock::now();
    benchmark::DoNotOptimize(system.Run().data());
    Clock::time_point const middle = Clock::now();
    floor.Run();
    benchmark::DoNotOptimize(floor.product.data());
    benchmark::ClobberMemory();
    Clock::time_point const end = Clock::now();
    systemSeconds += Seconds(middle - start);
    floorSeconds += Seconds(end - middle);
    state.SetIterationTime(Seconds(middle - start));
  }
  double const iterations = static_cast<double>(state.iterations());
  state.counters["system_us"] = 1e6 * systemSeconds / iterations;
  state.counters["floor_us"] = 1e6 * floorSeconds / iterations;
  state.counters["ratio"] = systemSeconds / floorSeconds;
  ourRatio = systemSeconds / floorSeconds;
}
BENCHMARK(SystemAgainstFloor)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void PhaseCorrectionMap(benchmark::State& state)
{
  System system;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(
        system.correction->ComputePhaseCorrectionMapFromCoefficients(system.linear, system.constant)
            .data());
  }
}
BENCHMARK(PhaseCorrectionMap)->Unit(benchmark::kMicrosecond);

void PhaseCorrection(benchmark::State& state)
{
  System system;
  for (auto _ : state)
  {
    system.correction->ApplyPhaseCorrection(system.frame, system.linear, system.constant);
    benchmark::DoNotOptimize(system.frame.data());
  }
}
BENCHMARK(PhaseCorrection)->Unit(benchmark::kMicrosecond);

void Regridding(benchmark::State& state)
{
  System system;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(system.regridding->ApplyRampSampling(system.frame).data());
  }
}
BENCHMARK(Regridding)->Unit(benchmark::kMicrosecond);

void FloorTransforms(benchmark::State& state)
{
  Floor floor;
  for (auto _ : state)
  {
    floor.Transforms();
    benchmark::DoNotOptimize(floor.frame.data());
  }
}
BENCHMARK(FloorTransforms)->Unit(benchmark::kMicrosecond);

void FloorProduct(benchmark::State& state)
{
  Floor floor;
  for (auto _ : state)
  {
    floor.Product();
    benchmark::DoNotOptimize(floor.product.data());
  }
}
BENCHMARK(FloorProduct)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
  // The system's threading for the products (one thread), for both candidates.
  VoMath::Lapack::InitialiseThreading();
  if (!VoBench::Initialize(&argc, argv))
  {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  if (ourRatio > 0.0)
  {
    std::printf("ratio system/floor (phase correction + regridding, %d x %d -> %d): %.3f\n",
                AcquiredPoints, Views, InterpolatedPoints, ourRatio);
  }
  VoBench::PrintBuild();
  benchmark::Shutdown();
  return 0;
}
