#pragma once

// Template arguments shared by every Fourier transform: the sign of the exponent and how
// hard the FFTW planner looks for a fast plan. The numbers are fixed: callers pass them on.

namespace VoMath
{

enum class TransformDirection : int
{
  Forward = 4230,  // exponent -2*pi*i*j*k/n
  Inverse = 8742   // exponent +2*pi*i*j*k/n, never divided by n
};

enum class TransformScheme : int
{
  Measure = 9832,  // trial transforms on the planning array, which is overwritten
  Estimate = 3909  // heuristics only, the planning array is left alone
};

// The FFTW sign of a direction.
constexpr int FftwSign(TransformDirection direction)
{
  return direction == TransformDirection::Forward ? -1 : +1;
}

// The FFTW planner flags of a scheme (FFTW_MEASURE is 0, FFTW_ESTIMATE is 1 << 6); no other
// flag is ever passed.
constexpr unsigned FftwFlags(TransformScheme scheme)
{
  return scheme == TransformScheme::Measure ? 0u : 64u;
}

}  // namespace VoMath
