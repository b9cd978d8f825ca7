// The complex matrix product at the ramp-sampling shape (a 256 x 160 kernel applied to a
// 160 x 128 frame, single precision), through VoMath::Multiply, through the array product
// MDArray::Multiply that the regridding calls, and through a bare cgemm_ call; prints the
// ratio of each to the bare call, which is the wrappers' overhead.
#include "BenchBuild.h"
#include "Arrays/MatrixProduct.h"
#include "Math/LinearAlgebra/Lapack.h"
#include "Math/LinearAlgebra/Multiply.h"

#include <benchmark/benchmark.h>
#include <blitz/array.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<float>;

int const InterpolatedPoints = 256;  // rows of the kernel and of the product
int const AcquiredPoints = 160;      // columns of the kernel, rows of the frame
int const Views = 128;               // columns of the frame and of the product

struct Operands
{
  std::vector<Complex> kernel, frame, product;

  Operands()
      : kernel(static_cast<std::size_t>(InterpolatedPoints * AcquiredPoints)),
        frame(static_cast<std::size_t>(AcquiredPoints * Views)),
        product(static_cast<std::size_t>(InterpolatedPoints * Views))
  {
    for (std::size_t i = 0; i < kernel.size(); ++i)
    {
      kernel[i] = Complex(std::sin(0.01f * i), std::cos(0.02f * i));
    }
    for (std::size_t i = 0; i < frame.size(); ++i)
    {
      frame[i] = Complex(std::cos(0.03f * i), std::sin(0.05f * i));
    }
  }
};

void SetFlopRate(benchmark::State& state)
{
  // A complex multiply-add is 8 real operations; shown as a rate (GFLOP per second).
  double const flops = 8.0 * InterpolatedPoints * AcquiredPoints * Views;
  state.counters["GFLOP"] =
      benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VoMathMultiply(benchmark::State& state)
{
  Operands operands;
  for (auto _ : state)
  {
    VoMath::Multiply<VoMath::StorageOrder::ColumnMajor, Complex>(
        operands.product.data(), operands.kernel.data(), operands.frame.data(), InterpolatedPoints,
        AcquiredPoints, Views);
    benchmark::DoNotOptimize(operands.product.data());
    benchmark::ClobberMemory();
  }
  SetFlopRate(state);
}
BENCHMARK(BM_VoMathMultiply);

void BM_ArrayMultiply(benchmark::State& state)
{
  Operands operands;
  blitz::GeneralArrayStorage<2> const columnMajor = blitz::ColumnMajorArray<2>();
  blitz::Array<Complex, 2> kernel(operands.kernel.data(),
                                  blitz::shape(InterpolatedPoints, AcquiredPoints),
                                  blitz::neverDeleteData, columnMajor);
  blitz::Array<Complex, 2> frame(operands.frame.data(), blitz::shape(AcquiredPoints, Views),
                                 blitz::neverDeleteData, columnMajor);
  blitz::Array<Complex, 2> product(operands.product.data(), blitz::shape(InterpolatedPoints, Views),
                                   blitz::neverDeleteData, columnMajor);
  for (auto _ : state)
  {
    MDArray::Multiply(product, kernel, frame);
    benchmark::DoNotOptimize(product.data());
    benchmark::ClobberMemory();
  }
  SetFlopRate(state);
}
BENCHMARK(BM_ArrayMultiply);

void BM_BareCgemm(benchmark::State& state)
{
  Operands operands;
  using VoMath::Lapack::complex;
  using VoMath::Lapack::integer;
  char const transa = 'N', transb = 'N';
  integer const m = InterpolatedPoints, k = AcquiredPoints, n = Views;
  complex const alpha{1.0f, 0.0f}, beta{0.0f, 0.0f};
  auto* a = reinterpret_cast<complex const*>(operands.kernel.data());
  auto* b = reinterpret_cast<complex const*>(operands.frame.data());
  auto* c = reinterpret_cast<complex*>(operands.product.data());
  for (auto _ : state)
  {
    VoMath::Lapack::cgemm_(&transa, &transb, &m, &n, &k, &alpha, a, &m, b, &k, &beta, c, &m, 1, 1);
    benchmark::DoNotOptimize(operands.product.data());
    benchmark::ClobberMemory();
  }
  SetFlopRate(state);
}
BENCHMARK(BM_BareCgemm);

// Keeps the fastest time per iteration of every benchmark (over repetitions, if any).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(std::vector<Run> const& runs) override
  {
    for (Run const& run : runs)
    {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0)
      {
        continue;
      }
      std::string const name = run.run_name.function_name;
      double const time = run.GetAdjustedRealTime();
      auto found = fastest_.find(name);
      if (found == fastest_.end() || time < found->second)
      {
        fastest_[name] = time;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(char const* benchmarkName, char const* label) const
  {
    auto const wrapped = fastest_.find(benchmarkName);
    auto const bare = fastest_.find("BM_BareCgemm");
    if (wrapped == fastest_.end() || bare == fastest_.end() || bare->second <= 0.0)
    {
      std::printf("Ratio not available: run both %s and BM_BareCgemm.\n", benchmarkName);
      return;
    }
    std::printf("%s / bare cgemm_ time ratio at %d x %d times %d x %d: %.3f\n", label,
                InterpolatedPoints, AcquiredPoints, AcquiredPoints, Views,
                wrapped->second / bare->second);
  }

private:
  std::map<std::string, double> fastest_;
};
}  // namespace

int main(int argc, char** argv)
{
  // Both candidates run with the library's threading as the system sets it (one thread).
  VoMath::Lapack::InitialiseThreading();
  if (!VoBench::Initialize(&argc, argv))
  {
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  VoBench::PrintBuild();
  reporter.PrintRatio("BM_VoMathMultiply", "VoMath::Multiply");
  reporter.PrintRatio("BM_ArrayMultiply", "MDArray::Multiply");
  benchmark::Shutdown();
  return 0;
}
