// Element-wise arctangent, sine and cosine over whole arrays, through the vector functions of
// SLEEF: sixteen lanes on a processor with AVX-512, eight with AVX, four (SSE2) otherwise,
// chosen when the program runs. Every element is computed the same way wherever it lies in its
// array (a short tail is padded to a full vector), so a result does not depend on how the work is
// split.
#pragma once

#include <cstddef>

#include "Epi/VectorWidth.h"

namespace VoRecon
{
namespace Epi
{

class BatchTrigonometry
{
public:
  using Lanes = VectorWidth::Lanes;

  // Throws std::invalid_argument for a width that the processor does not run.
  explicit BatchTrigonometry(Lanes lanes = VectorWidth::Widest());

  Lanes Width() const { return myLanes; }

  // angle[i] = atan2(y[i], x[i]) in single precision, within one unit in the last place; the
  // output may be one of the inputs.
  void Atan2(float const* y, float const* x, float* angle, std::size_t count) const;

  // angle[i] = atan2(y[i], x[i]) computed in double precision (within 3.5 units in the last
  // place of a double, some 5e8 times finer than a float's), then rounded to single precision.
  void Atan2ToFloat(double const* y, double const* x, float* angle, std::size_t count) const;

  // sine[i] = sin(angle[i]) and cosine[i] = cos(angle[i]) in single precision, within one
  // unit in the last place; either output may be the input.
  void SinCos(float const* angle, float* sine, float* cosine, std::size_t count) const;

  // The angle brought into [-pi, pi] through its unit phasor: wrapped[i] = atan2(s, c) of the
  // single-precision sine s and cosine c of angle[i], as SinCos gives them, the arctangent
  // computed in double as by Atan2ToFloat and rounded to single precision; the output may be
  // the input.
  void WrapToFloat(float const* angle, float* wrapped, std::size_t count) const;

  // The kernels of one width: whole vectors only (count a multiple of the lane count).
  struct Kernels
  {
    std::size_t lanes;
    void (*atan2f)(float const*, float const*, float*, std::size_t);
    void (*atan2d)(double const*, double const*, float*, std::size_t);
    void (*sincosf)(float const*, float*, float*, std::size_t);
    void (*wrapf)(float const*, float*, std::size_t);
  };

private:
  Lanes myLanes;
  Kernels const* myKernels;
};

namespace Detail
{
// The kernels of each width; the eight- and sixteen-lane ones only exist in units built for AVX
// and AVX-512.
BatchTrigonometry::Kernels const& FourLaneKernels();
BatchTrigonometry::Kernels const& EightLaneKernels();
BatchTrigonometry::Kernels const& SixteenLaneKernels();
}  // namespace Detail

}  // namespace Epi
}  // namespace VoRecon
