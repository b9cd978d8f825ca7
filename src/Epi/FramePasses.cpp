#include "Epi/FramePasses.h"

namespace VoRecon
{
namespace Epi
{
namespace FramePasses
{

namespace
{

// The widest kernels this processor runs, or none: the plain loops below.
Kernels const* Widest()
{
  // The compiler's checks include the system's support for the wide registers.
  static Kernels const* const widest = __builtin_cpu_supports("avx512f")
                                           ? &Detail::SixteenLaneKernels()
                                       : __builtin_cpu_supports("avx") ? &Detail::EightLaneKernels()
                                                                       : nullptr;
  return widest;
}

// The part of count that the vector kernels take; the plain loops take the rest.
std::size_t VectorPart(std::size_t count)
{
  Kernels const* const kernels = Widest();
  return kernels == nullptr ? 0 : count - count % kernels->lanes;
}

inline bool EvenIndex(std::size_t i)
{
  return (i & 2) == 0;
}

}  // namespace

void NegateEven(float* values, std::size_t count)
{
  std::size_t const vector = VectorPart(count);
  if (vector > 0)
  {
    Widest()->negateEven(values, vector);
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
    Widest()->multiplyBy(values, phasors, vector);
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
    Widest()->chopAndDivide(values, vector, divisor);
  }
  for (std::size_t i = vector; i < count; ++i)
  {
    values[i] = ChoppedQuotient(values[i], EvenIndex(i), divisor);
  }
}

}  // namespace FramePasses
}  // namespace Epi
}  // namespace VoRecon
