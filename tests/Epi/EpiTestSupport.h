// Small array builders and synthetic EPI frames shared by the EPI tests.
#pragma once

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include <blitz/array.h>

namespace EpiTest
{

using Complex = std::complex<float>;
using Frame = blitz::Array<Complex, 2>;

inline blitz::Array<float, 1> Vector(std::vector<float> const& values)
{
  blitz::Array<float, 1> a(static_cast<int>(values.size()));
  for (int i = 0; i < a.extent(0); ++i)
  {
    a(i) = values[static_cast<std::size_t>(i)];
  }
  return a;
}

inline Frame ColumnMajorFrame(int samples, int views)
{
  Frame frame(samples, views, blitz::ColumnMajorArray<2>());
  frame = Complex(0.0f, 0.0f);
  return frame;
}

// Equal bit for bit: zeros of either sign and NaNs told apart.
inline bool SameBits(float a, float b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// +1 for an even view (or shot group), -1 for an odd one.
inline float Parity(int index)
{
  return index % 2 == 0 ? 1.0f : -1.0f;
}

// A smooth, positive readout profile (an object's projection) centred in the field of view.
inline float Profile(int x, int samples)
{
  double const p = (x - samples / 2) / (0.3 * samples);
  return static_cast<float>(std::exp(-p * p) * (1.0 + 0.3 * std::cos(0.2 * x)));
}

// A reference frame whose views (in shot groups of `shots`) carry the alternating phase
// error exp(i sigma (a x' + b)), sigma = +1 on even groups, about x' = x - X/2.
inline Frame ReferenceFrame(int samples, int views, int shots, float a, float b)
{
  Frame frame = ColumnMajorFrame(samples, views);
  for (int v = 0; v < views; ++v)
  {
    float const sigma = Parity(shots > 1 ? v / shots : v);
    for (int x = 0; x < samples; ++x)
    {
      float const theta = sigma * (a * static_cast<float>(x - samples / 2) + b);
      frame(x, v) = Profile(x, samples) * Complex(std::cos(theta), std::sin(theta));
    }
  }
  return frame;
}

}  // namespace EpiTest
