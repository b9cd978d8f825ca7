// The sixteen-lane kernels of the frame passes. Only this unit (and the trigonometry's) is built
// for AVX-512 (the build gives it -mavx512f), and nothing calls it on a processor without it.
#include "Epi/FramePasses.h"

#include <immintrin.h>

#ifndef __AVX512F__
#error "this unit is built with -mavx512f (src/CMakeLists.txt)"
#endif

namespace VoRecon
{
namespace Epi
{
namespace FramePasses
{

namespace
{

// Lanes i with (i & 2) == 0, the even readout indices, from the highest lane down.
constexpr int Even = static_cast<int>(0x80000000u);
// The imaginary parts, the odd lanes.
constexpr __mmask16 ImaginaryLanes = 0xAAAA;
// Every lane: the shuffles select each lane from a defined source (GCC 12's unmasked forms start
// from an undefined register and warn about it).
constexpr __mmask16 AllLanes = 0xFFFF;

void NegateEven16(float* values, std::size_t count)
{
  __m512i const signs =
      _mm512_set_epi32(0, 0, Even, Even, 0, 0, Even, Even, 0, 0, Even, Even, 0, 0, Even, Even);
  for (std::size_t i = 0; i < count; i += 16)
  {
    __m512i const v = _mm512_castps_si512(_mm512_loadu_ps(values + i));
    _mm512_storeu_ps(values + i, _mm512_castsi512_ps(_mm512_xor_si512(v, signs)));
  }
}

void MultiplyBy16(float* values, float const* phasors, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 16)
  {
    __m512 const v = _mm512_loadu_ps(values + i);                                           // a b
    __m512 const m = _mm512_loadu_ps(phasors + i);                                          // c d
    __m512 const swapped = _mm512_mask_permute_ps(v, AllLanes, v, 0xB1);                    // b a
    __m512 const first = _mm512_mul_ps(v, _mm512_mask_moveldup_ps(m, AllLanes, m));         // ac bc
    __m512 const second = _mm512_mul_ps(swapped, _mm512_mask_movehdup_ps(m, AllLanes, m));  // bd ad
    // ac - bd in the real lanes, bc + ad (the same sum as ad + bc) in the imaginary ones.
    __m512 const product = _mm512_mask_blend_ps(ImaginaryLanes, _mm512_sub_ps(first, second),
                                                _mm512_add_ps(first, second));
    _mm512_storeu_ps(values + i, product);
  }
}

void ChopAndDivide16(float* values, std::size_t count, float divisor)
{
  __m512 const signs = _mm512_set_ps(1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f,
                                     -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f);
  __m512 const divisors = _mm512_set1_ps(divisor);
  for (std::size_t i = 0; i < count; i += 16)
  {
    __m512 const v = _mm512_mul_ps(signs, _mm512_loadu_ps(values + i));
    _mm512_storeu_ps(values + i, _mm512_div_ps(v, divisors));
  }
}

}  // namespace

namespace Detail
{

Kernels const& SixteenLaneKernels()
{
  static Kernels const kernels{16, &NegateEven16, &MultiplyBy16, &ChopAndDivide16};
  return kernels;
}

}  // namespace Detail

}  // namespace FramePasses
}  // namespace Epi
}  // namespace VoRecon
