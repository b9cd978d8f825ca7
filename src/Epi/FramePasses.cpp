#include "Epi/FramePasses.h"

#include "Epi/VectorWidth.h"

namespace VoRecon
{
namespace Epi
{
namespace FramePasses
{

namespace
{

// The widest kernels this processor runs, or none: the plain loops below.
Kernels const* WidestKernels()
{
  static Kernels const* const widest =
      VectorWidth::Widest() == VectorWidth::Lanes::Sixteen ? &Detail::SixteenLaneKernels()
      : VectorWidth::Widest() == VectorWidth::Lanes::Eight ? &Detail::EightLaneKernels()
                                                           : nullptr;
  return widest;
}

// The part of count that the vector kernels take; the plain loops take the rest.
std::size_t VectorPart(std::size_t count)
{
  Kernels const* const kernels = WidestKernels();
  return kernels == nullptr ? 0 : count - count % kernels->lanes;
}

inline bool EvenIndex(std::size_t i)
{
  return (i & 2) == 0;
}

// Runs the pass over the frame in runs that each start at readout index 0: with an even number
// of samples every line starts at an even index of the whole frame's pattern, so the frame is
// one run; with an odd number each line is one.
template <typename Pass>
void ByReadoutRuns(float* values, std::size_t samples, std::size_t views, Pass pass)
{
  std::size_t const line = 2 * samples;
  std::size_t const count = line * views;
  std::size_t const run = samples % 2 == 0 ? count : line;
  for (std::size_t start = 0; start < count; start += run)
  {
    pass(values + start, run);
  }
}

}  // namespace

void NegateEven(float* values, std::size_t count)
{
  std::size_t const vector = VectorPart(count);
  if (vector > 0)
  {
    WidestKernels()->negateEven(values, vector);
  }
  for (std::size_t i = vector; i < count; ++i)
  {
    values[i] = EvenIndex(i) ? -values[i] : values[i];
  }
}

void MultiplyBy(float* values, float const* phasors, std::size_t count)
{
  std::size_t const vector = VectorPart(count);
  if (vector > 0)
  {
    WidestKernels()->multiplyBy(values, phasors, vector);
  }
  for (std::size_t i = vector; i < count; i += 2)
  {
    std::complex<float> const z = Product(values[i], values[i + 1], phasors[i], phasors[i + 1]);
    values[i] = z.real();
    values[i + 1] = z.imag();
  }
}

void ChopAndDivide(float* values, std::size_t count, float divisor)
{
  std::size_t const vector = VectorPart(count);
  if (vector > 0)
  {
    WidestKernels()->chopAndDivide(values, vector, divisor);
  }
  for (std::size_t i = vector; i < count; ++i)
  {
    values[i] = ChoppedQuotient(values[i], EvenIndex(i), divisor);
  }
}

void NegateEvenReadout(float* values, std::size_t samples, std::size_t views)
{
  ByReadoutRuns(values, samples, views, [](float* run, std::size_t n) { NegateEven(run, n); });
}

void ChopAndDivideReadout(float* values, std::size_t samples, std::size_t views, float divisor)
{
  ByReadoutRuns(values, samples, views,
                [divisor](float* run, std::size_t n) { ChopAndDivide(run, n, divisor); });
}

}  // namespace FramePasses
}  // namespace Epi
}  // namespace VoRecon
