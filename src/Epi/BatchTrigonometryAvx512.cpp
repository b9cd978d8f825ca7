// The sixteen-lane kernels of BatchTrigonometry. Only this unit is built for AVX-512 (the build
// gives it -mavx512f), and nothing calls it on a processor without it: it holds no arithmetic
// of its own, only loads, SLEEF's functions, conversions and stores.
#include "Epi/BatchTrigonometry.h"

#include <sleef.h>

#ifndef __AVX512F__
#error "this unit is built with -mavx512f (src/CMakeLists.txt)"
#endif

namespace VoRecon
{
namespace Epi
{

namespace
{

// Conversions with every lane selected from a defined source: GCC 12's unmasked forms start
// from an undefined register and warn about it.
constexpr __mmask8 AllEight = 0xFF;

inline __m512d Widen(__m256 values)
{
  return _mm512_mask_cvtps_pd(_mm512_setzero_pd(), AllEight, values);
}

inline __m256 Narrow(__m512d values)
{
  return _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), AllEight, values);
}

// The lower (0) or upper (1) eight of sixteen floats.
template <int Which>
inline __m256 HalfOf(__m512 values)
{
  return _mm256_castpd_ps(
      _mm512_mask_extractf64x4_pd(_mm256_setzero_pd(), 0xF, _mm512_castps_pd(values), Which));
}

void Atan2F16(float const* y, float const* x, float* angle, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 16)
  {
    _mm512_storeu_ps(angle + i, Sleef_atan2f16_u10(_mm512_loadu_ps(y + i), _mm512_loadu_ps(x + i)));
  }
}

void Atan2D8(double const* y, double const* x, float* angle, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 8)
  {
    _mm256_storeu_ps(angle + i,
                     Narrow(Sleef_atan2d8_u35(_mm512_loadu_pd(y + i), _mm512_loadu_pd(x + i))));
  }
}

void SinCosF16(float const* angle, float* sine, float* cosine, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 16)
  {
    Sleef___m512_2 const both = Sleef_sincosf16_u10(_mm512_loadu_ps(angle + i));
    _mm512_storeu_ps(sine + i, both.x);
    _mm512_storeu_ps(cosine + i, both.y);
  }
}

void WrapF16(float const* angle, float* wrapped, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 16)
  {
    Sleef___m512_2 const both = Sleef_sincosf16_u10(_mm512_loadu_ps(angle + i));
    __m512d const lowAngle = Sleef_atan2d8_u35(Widen(HalfOf<0>(both.x)), Widen(HalfOf<0>(both.y)));
    __m512d const highAngle = Sleef_atan2d8_u35(Widen(HalfOf<1>(both.x)), Widen(HalfOf<1>(both.y)));
    _mm256_storeu_ps(wrapped + i, Narrow(lowAngle));
    _mm256_storeu_ps(wrapped + i + 8, Narrow(highAngle));
  }
}

}  // namespace

namespace Detail
{

BatchTrigonometry::Kernels const& SixteenLaneKernels()
{
  static BatchTrigonometry::Kernels const kernels{16, &Atan2F16, &Atan2D8, &SinCosF16, &WrapF16};
  return kernels;
}

}  // namespace Detail

}  // namespace Epi
}  // namespace VoRecon
