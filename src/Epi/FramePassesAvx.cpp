// The eight-lane kernels of the frame passes. Only this unit (and the trigonometry's) is built
// for AVX (the build gives it -mavx), and nothing calls it on a processor without AVX.
#include "Epi/FramePasses.h"

#include <immintrin.h>

#ifndef __AVX__
#error "this unit is built with -mavx (src/CMakeLists.txt)"
#endif

namespace VoRecon
{
namespace Epi
{
namespace FramePasses
{

namespace
{

void NegateEven8(float* values, std::size_t count)
{
  __m256 const signs = _mm256_set_ps(0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f);
  for (std::size_t i = 0; i < count; i += 8)
  {
    _mm256_storeu_ps(values + i, _mm256_xor_ps(_mm256_loadu_ps(values + i), signs));
  }
}

void MultiplyBy8(float* values, float const* phasors, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 8)
  {
    __m256 const v = _mm256_loadu_ps(values + i);                         // a b
    __m256 const m = _mm256_loadu_ps(phasors + i);                        // c d
    __m256 const swapped = _mm256_permute_ps(v, 0xB1);                    // b a
    __m256 const first = _mm256_mul_ps(v, _mm256_moveldup_ps(m));         // ac bc
    __m256 const second = _mm256_mul_ps(swapped, _mm256_movehdup_ps(m));  // bd ad
    // ac - bd in the real lanes, bc + ad (the same sum as ad + bc) in the imaginary ones.
    _mm256_storeu_ps(values + i, _mm256_addsub_ps(first, second));
  }
}

void ChopAndDivide8(float* values, std::size_t count, float divisor)
{
  __m256 const signs = _mm256_set_ps(1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f);
  __m256 const divisors = _mm256_set1_ps(divisor);
  for (std::size_t i = 0; i < count; i += 8)
  {
    __m256 const v = _mm256_mul_ps(signs, _mm256_loadu_ps(values + i));
    _mm256_storeu_ps(values + i, _mm256_div_ps(v, divisors));
  }
}

}  // namespace

namespace Detail
{

Kernels const& EightLaneKernels()
{
  static Kernels const kernels{8, &NegateEven8, &MultiplyBy8, &ChopAndDivide8};
  return kernels;
}

}  // namespace Detail

}  // namespace FramePasses
}  // namespace Epi
}  // namespace VoRecon
