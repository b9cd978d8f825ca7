#pragma once

#include <fftw3.h>

#include <complex>

// Maps an element type onto the FFTW precision that transforms it.

namespace VoMath
{

template <typename T>
struct FftwTraits;

template <>
struct FftwTraits<std::complex<float>>
{
  using PlanType = fftwf_plan;
  using Dims = fftwf_iodim;
};

template <>
struct FftwTraits<std::complex<double>>
{
  using PlanType = fftw_plan;
  using Dims = fftw_iodim;
};

}  // namespace VoMath
