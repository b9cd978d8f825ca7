// The eight-lane kernels of BatchTrigonometry. Only this unit is built for AVX (the build gives
// it -mavx), and nothing calls it on a processor without AVX: it holds no arithmetic of its
// own, only loads, SLEEF's functions and stores. SLEEF's unsuffixed functions pick their AVX2
// or AVX variant when first called.
#include "Epi/BatchTrigonometry.h"

#include <sleef.h>

#ifndef __AVX__
#error "this unit is built with -mavx (src/CMakeLists.txt)"
#endif

namespace VoRecon
{
namespace Epi
{

namespace
{

void Atan2F8(float const* y, float const* x, float* angle, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 8)
  {
    _mm256_storeu_ps(angle + i, Sleef_atan2f8_u10(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i)));
  }
}

void Atan2D4(double const* y, double const* x, float* angle, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 4)
  {
    __m128 const rounded =
        _mm256_cvtpd_ps(Sleef_atan2d4_u35(_mm256_loadu_pd(y + i), _mm256_loadu_pd(x + i)));
    _mm_storeu_ps(angle + i, rounded);
  }
}

void SinCosF8(float const* angle, float* sine, float* cosine, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 8)
  {
    Sleef___m256_2 const both = Sleef_sincosf8_u10(_mm256_loadu_ps(angle + i));
    _mm256_storeu_ps(sine + i, both.x);
    _mm256_storeu_ps(cosine + i, both.y);
  }
}

void WrapF8(float const* angle, float* wrapped, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 8)
  {
    Sleef___m256_2 const both = Sleef_sincosf8_u10(_mm256_loadu_ps(angle + i));
    __m256d const lowAngle = Sleef_atan2d4_u35(_mm256_cvtps_pd(_mm256_castps256_ps128(both.x)),
                                               _mm256_cvtps_pd(_mm256_castps256_ps128(both.y)));
    __m256d const highAngle = Sleef_atan2d4_u35(_mm256_cvtps_pd(_mm256_extractf128_ps(both.x, 1)),
                                                _mm256_cvtps_pd(_mm256_extractf128_ps(both.y, 1)));
    _mm_storeu_ps(wrapped + i, _mm256_cvtpd_ps(lowAngle));
    _mm_storeu_ps(wrapped + i + 4, _mm256_cvtpd_ps(highAngle));
  }
}

}  // namespace

namespace Detail
{

BatchTrigonometry::Kernels const& EightLaneKernels()
{
  static BatchTrigonometry::Kernels const kernels{8, &Atan2F8, &Atan2D4, &SinCosF8, &WrapF8};
  return kernels;
}

}  // namespace Detail

}  // namespace Epi
}  // namespace VoRecon
