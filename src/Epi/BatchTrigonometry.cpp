/*
 * Holds the four-lane SSE2 kernels and the dispatch shared by all widths. The constructor throws
 * when VectorWidth::Runs rejects the width and otherwise points myKernels at that width's table.
 * Each public method runs the table's kernel over the largest multiple of the lane count. It then
 * runs the kernel once more over the remainder, copied into a zero-filled buffer of one vector.
 * The tables are function-local statics, built on first use.
 */
#include "Epi/BatchTrigonometry.h"

#include <algorithm>
#include <stdexcept>

#include <sleef.h>

namespace VoRecon
{
namespace Epi
{

namespace
{

// SSE2 is part of x86-64: these run on every processor. SLEEF's unsuffixed functions pick
// their SSE2 or SSE4.1 variant when first called.
void Atan2F4(float const* y, float const* x, float* angle, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 4)
  {
    // Loads and stores are unaligned, so the arrays need no particular alignment; count is a
    // multiple of four, as the callers below ensure.
    _mm_storeu_ps(angle + i, Sleef_atan2f4_u10(_mm_loadu_ps(y + i), _mm_loadu_ps(x + i)));
  }
}

void Atan2D2(double const* y, double const* x, float* angle, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 2)
  {
    __m128 const rounded =
        _mm_cvtpd_ps(Sleef_atan2d2_u35(_mm_loadu_pd(y + i), _mm_loadu_pd(x + i)));
    // The two doubles narrow to two floats in the low half, and storel_pi writes just those eight
    // bytes, so angle[i + 2] is not touched.
    _mm_storel_pi(reinterpret_cast<__m64*>(angle + i), rounded);
  }
}

void SinCosF4(float const* angle, float* sine, float* cosine, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 4)
  {
    Sleef___m128_2 const both = Sleef_sincosf4_u10(_mm_loadu_ps(angle + i));
    _mm_storeu_ps(sine + i, both.x);
    _mm_storeu_ps(cosine + i, both.y);
  }
}

void WrapF4(float const* angle, float* wrapped, std::size_t count)
{
  for (std::size_t i = 0; i < count; i += 4)
  {
    Sleef___m128_2 const both = Sleef_sincosf4_u10(_mm_loadu_ps(angle + i));
    // This takes atan2(sine, cosine) of the low two lanes. movehl moves the upper two into place
    // for the second call, and movelh joins the four results in order.
    __m128d const lowAngle = Sleef_atan2d2_u35(_mm_cvtps_pd(both.x), _mm_cvtps_pd(both.y));
    __m128d const highAngle = Sleef_atan2d2_u35(_mm_cvtps_pd(_mm_movehl_ps(both.x, both.x)),
                                                _mm_cvtps_pd(_mm_movehl_ps(both.y, both.y)));
    _mm_storeu_ps(wrapped + i, _mm_movelh_ps(_mm_cvtpd_ps(lowAngle), _mm_cvtpd_ps(highAngle)));
  }
}

// The largest lane count of any kernel: the size of the padded tail.
constexpr std::size_t MaximumLanes = 16;

std::size_t Whole(std::size_t count, std::size_t lanes)
{
  // For example, count 10 with 4 lanes gives 8, leaving a tail of 2.
  return count - count % lanes;
}

}  // namespace

namespace Detail
{

BatchTrigonometry::Kernels const& FourLaneKernels()
{
  // The double kernel takes two lanes at a time; four is a multiple of it.
  static BatchTrigonometry::Kernels const kernels{4, &Atan2F4, &Atan2D2, &SinCosF4, &WrapF4};
  return kernels;
}

}  // namespace Detail

BatchTrigonometry::BatchTrigonometry(Lanes lanes) : myLanes(lanes)
{
  if (!VectorWidth::Runs(lanes))
  {
    throw std::invalid_argument("BatchTrigonometry: this processor has no vectors that wide");
  }
  switch (lanes)
  {
    case Lanes::Sixteen:
      myKernels = &Detail::SixteenLaneKernels();
      break;
    case Lanes::Eight:
      myKernels = &Detail::EightLaneKernels();
      break;
    // Every width other than sixteen and eight lanes gets the SSE2 table.
    default:
      myKernels = &Detail::FourLaneKernels();
      break;
  }
}

namespace
{

// The kernel over the whole vectors, then once over the tail padded to one vector with
// zeros, so that no element's result depends on where it lies in the array.
template <typename In>
void TwoArguments(void (*kernel)(In const*, In const*, float*, std::size_t), std::size_t lanes,
                  In const* y, In const* x, float* angle, std::size_t count)
{
  std::size_t const whole = Whole(count, lanes);
  kernel(y, x, angle, whole);
  if (whole < count)
  {
    // The padded lanes compute atan2(0, 0) on zeros; their results stay in the buffer and are
    // never copied out. MaximumLanes covers the widest table.
    In tailY[MaximumLanes] = {};
    In tailX[MaximumLanes] = {};
    float tailAngle[MaximumLanes];
    // Inputs are copied before the kernel writes, which lets angle be the same array as y or x.
    std::copy(y + whole, y + count, tailY);
    std::copy(x + whole, x + count, tailX);
    kernel(tailY, tailX, tailAngle, lanes);
    std::copy(tailAngle, tailAngle + (count - whole), angle + whole);
  }
}

}  // namespace

void BatchTrigonometry::Atan2(float const* y, float const* x, float* angle, std::size_t count) const
{
  TwoArguments(myKernels->atan2f, myKernels->lanes, y, x, angle, count);
}

void BatchTrigonometry::Atan2ToFloat(double const* y, double const* x, float* angle,
                                     std::size_t count) const
{
  TwoArguments(myKernels->atan2d, myKernels->lanes, y, x, angle, count);
}

void BatchTrigonometry::SinCos(float const* angle, float* sine, float* cosine,
                               std::size_t count) const
{
  std::size_t const whole = Whole(count, myKernels->lanes);
  myKernels->sincosf(angle, sine, cosine, whole);
  if (whole < count)
  {
    float tailAngle[MaximumLanes] = {};
    float tailSine[MaximumLanes];
    float tailCosine[MaximumLanes];
    std::copy(angle + whole, angle + count, tailAngle);
    // With count 10 at four lanes, angles 8 and 9 go into a four-float buffer padded with zeros,
    // and only the first two sines and cosines are copied back.
    myKernels->sincosf(tailAngle, tailSine, tailCosine, myKernels->lanes);
    std::copy(tailSine, tailSine + (count - whole), sine + whole);
    std::copy(tailCosine, tailCosine + (count - whole), cosine + whole);
  }
}

void BatchTrigonometry::WrapToFloat(float const* angle, float* wrapped, std::size_t count) const
{
  std::size_t const whole = Whole(count, myKernels->lanes);
  myKernels->wrapf(angle, wrapped, whole);
  if (whole < count)
  {
    float tailAngle[MaximumLanes] = {};
    float tailWrapped[MaximumLanes];
    std::copy(angle + whole, angle + count, tailAngle);
    myKernels->wrapf(tailAngle, tailWrapped, myKernels->lanes);
    std::copy(tailWrapped, tailWrapped + (count - whole), wrapped + whole);
  }
}

}  // namespace Epi
}  // namespace VoRecon
