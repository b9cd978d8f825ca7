#pragma once

// Reader of the numpy reference values of the Fourier-transform tests (written by
// make_fft_fixtures.py next to this file) and small helpers shared by those tests.

#include <complex>
#include <string>
#include <vector>

#include "Math/TransformDirection.h"

namespace VoMathTest
{

// Short names of the directions and planning schemes, for tables of cases.
inline constexpr auto Fwd = VoMath::TransformDirection::Forward;
inline constexpr auto Inv = VoMath::TransformDirection::Inverse;
inline constexpr auto Est = VoMath::TransformScheme::Estimate;
inline constexpr auto Msr = VoMath::TransformScheme::Measure;

// The value that the reference files hold for output elements a call must not write.
constexpr double SentinelRe = -999.25;
constexpr double SentinelIm = 999.5;

template <typename T>
T Sentinel()
{
  return T(static_cast<typename T::value_type>(SentinelRe),
           static_cast<typename T::value_type>(SentinelIm));
}

// One line case: transformer length n, input length, output length.
struct LineCase
{
  std::string op;         // plain, weighted-real, weighted-complex, shift
  std::string direction;  // forward, inverse
  int n = 0;
  int inLength = 0;
  int outLength = 0;
  std::vector<std::complex<double>> in;
  std::vector<double> realWeights;
  std::vector<std::complex<double>> complexWeights;
  std::vector<std::complex<double>> out;

  std::string Name() const;
};

// One array case: extents (dimension 0 fastest in in/out) and the transformed dimension,
// -1 for all.
struct ArrayCase
{
  std::string direction;
  std::vector<int> dims;
  int dim = -1;
  std::vector<std::complex<double>> in;
  std::vector<std::complex<double>> out;

  std::string Name() const;
};

// Read the files of this folder; a missing or damaged file fails the calling test.
std::vector<LineCase> LoadLineCases();
std::vector<ArrayCase> LoadArrayCases();

// Largest |a - b| over two sequences of equal length, and the largest |b|.
double MaxDifference(std::vector<std::complex<double>> const& a,
                     std::vector<std::complex<double>> const& b);
double MaxMagnitude(std::vector<std::complex<double>> const& values);

// Plain O(n^2) discrete Fourier transform with the given exponent sign, unnormalised:
// an independent check on FFTW for small lines.
std::vector<std::complex<double>> NaiveDft(std::vector<std::complex<double>> const& x, int sign);

}  // namespace VoMathTest
