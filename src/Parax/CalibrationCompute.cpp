// The calibration computations that need no calibration object: normalization, the whole
// calibration of one slice, re-apodization, sensitivity ratios and the virtual coil.
#include "Parax/Calibration.h"

#include <cmath>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Arrays/ComplexToReal.h"
#include "Arrays/Fourier.h"
#include "Common/ReconException.h"
#include "Core/Clipper.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Parax
{

namespace
{

// Single-precision complex samples, the element type of channel images and ratios.
typedef std::complex<float> Complex;

// The smallest value a finished virtual-coil sample keeps; a pixel that is 0 in every channel
// gives a coil of 1e-6 and a ratio of 0.
float const VirtualCoilFloor = 1e-6f;
// The radius of the Fermi apodization that re-apodized data carry.
float const AlternateApodizationRadius = 9.0f;

// The sign pattern of the ratios: -1 where x + y is even, +1 where it is odd.
void NegateEvenPixels(blitz::Array<Complex, 3>& ratios)
{
  for (int c = 0; c < ratios.extent(2); ++c)
  {
    for (int y = 0; y < ratios.extent(1); ++y)
    {
      for (int x = 0; x < ratios.extent(0); ++x)
      {
        // Pixels (0, 0), (2, 0) and (1, 1) change sign; (1, 0) and (0, 1) keep theirs.
        if ((x + y) % 2 == 0)
        {
          ratios(x, y, c) = -ratios(x, y, c);
        }
      }
    }
  }
}

// Each channel's plane is divided element by element by the one coil plane; callers check that the
// x and y extents match.
void DivideByVirtualCoil(blitz::Array<Complex, 3>& ratios, blitz::Array<float, 2> const& coil)
{
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < ratios.extent(2); ++c)
  {
    // The slice is a view, so the writes below land in ratios.
    blitz::Array<Complex, 2> plane = ratios(all, all, c);
    for (int y = 0; y < plane.extent(1); ++y)
    {
      for (int x = 0; x < plane.extent(0); ++x)
      {
        Complex const value = plane(x, y);
        plane(x, y) = Complex(value.real() / coil(x, y), value.imag() / coil(x, y));
      }
    }
  }
}

// The root of the accumulated squared magnitudes, kept away from zero.
void FinishVirtualCoil(blitz::Array<float, 2>& coil)
{
  for (int y = 0; y < coil.extent(1); ++y)
  {
    for (int x = 0; x < coil.extent(0); ++x)
    {
      // Root of the accumulated sum: 9 + 16 = 25 gives 5 for channel values 3 and 4i.
      coil(x, y) = std::sqrt(coil(x, y));
    }
  }
  // The floor is applied to the root, not to the squared sum.
  Clipper::ApplyFloor(coil, VirtualCoilFloor);
}

// Accumulates into the coil without clearing it, so the callers zero it first.
void AddSquaredMagnitudes(blitz::Array<float, 2>& coil, blitz::Array<Complex, 3> const& images)
{
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < images.extent(2); ++c)
  {
    blitz::Array<Complex, 2> const plane = images(all, all, c);
    for (int y = 0; y < coil.extent(1); ++y)
    {
      for (int x = 0; x < coil.extent(0); ++x)
      {
        Complex const v = plane(x, y);
        coil(x, y) += v.real() * v.real() + v.imag() * v.imag();
      }
    }
  }
}

}  // namespace

void Calibration::Normalize(float& mean, float& maximum, float& ratioMean,
                            blitz::Array<float, 3>& virtualCoils,
                            blitz::Array<Complex, 4> const& ratios)
{
  int const nx = virtualCoils.extent(0);
  int const ny = virtualCoils.extent(1);
  int const ns = virtualCoils.extent(2);
  // Every reduction runs in index order, the last index fastest.
  float largest = std::numeric_limits<float>::lowest();
  // The maximum starts at the lowest float, so negative values can win; over an empty array it
  // stays there.
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int s = 0; s < ns; ++s)
      {
        if (virtualCoils(x, y, s) > largest)
        {
          largest = virtualCoils(x, y, s);
        }
      }
  maximum = largest;

  float sum = 0.0f;
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int s = 0; s < ns; ++s)
      {
        sum += virtualCoils(x, y, s);
      }
  // E.g. coils 1, 2, 3 and 6: sum 12, mean 3, and the scaled coils are 1/3, 2/3, 1 and 2.
  float const average = sum / static_cast<float>(nx * ny * ns);
  mean = average;
  // An empty array gives 0 / 0, not a number, which passes the first test; the element count keeps
  // it from the scaling.
  if (average != 0.0f && virtualCoils.numElements() > 0)
  {
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y)
        for (int s = 0; s < ns; ++s)
        {
          virtualCoils(x, y, s) /= average;
        }
  }

  // The magnitude routine fills an output of the input's extents; it does not size it.
  blitz::Array<float, 4> magnitudes(ratios.shape(), blitz::ColumnMajorArray<4>());
  MDArray::ComplexToMagnitude<4>(magnitudes, ratios);
  float magnitudeSum = 0.0f;
  for (int x = 0; x < magnitudes.extent(0); ++x)
    for (int y = 0; y < magnitudes.extent(1); ++y)
      for (int c = 0; c < magnitudes.extent(2); ++c)
        for (int s = 0; s < magnitudes.extent(3); ++s)
        {
          magnitudeSum += magnitudes(x, y, c, s);
        }
  // The average magnitude over all four axes, e.g. 2.5 for the ratios 3 + 4i and 0.
  ratioMean = magnitudeSum / static_cast<float>(magnitudes.extent(0) * magnitudes.extent(1) *
                                                magnitudes.extent(2) * magnitudes.extent(3));
}

void Calibration::Compute(blitz::Array<Complex, 3>& sensitivityRatios,
                          blitz::Array<float, 2>& virtualCoil,
                          blitz::Array<Complex, 3> const& channelData,
                          blitz::Array<float, 1> const& channelWeights, int parity)
{
  int const channels = sensitivityRatios.extent(2);
  // One weight per channel, so the weights, images and ratios must share a channel count.
  if (channels != channelData.extent(2) || channels != channelWeights.extent(0))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Channel size mismatch. Channel Weights=%d, Channel Data=%d, Sensitivity Ratios=%d.",
        channelWeights.extent(0), channelData.extent(2), channels, true);
  }
  if (channelData.extent(0) != virtualCoil.extent(0) ||
      channelData.extent(0) != sensitivityRatios.extent(0))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "X-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(0), virtualCoil.extent(0), sensitivityRatios.extent(0), true);
  }
  if (channelData.extent(1) != virtualCoil.extent(1) ||
      channelData.extent(1) != sensitivityRatios.extent(1))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Y-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(1), virtualCoil.extent(1), sensitivityRatios.extent(1), true);
  }

  // Cleared because AddSquaredMagnitudes adds to what is there.
  virtualCoil = 0.0f;
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < channels; ++c)
  {
    blitz::Array<Complex, 2> target = sensitivityRatios(all, all, c);
    blitz::Array<Complex, 2> const source = channelData(all, all, c);
    // Both parts of each sample are divided by this weight, e.g. 4 + 2i by 2 gives 2 + i.
    float const weight = channelWeights(c);
    for (int y = 0; y < target.extent(1); ++y)
    {
      for (int x = 0; x < target.extent(0); ++x)
      {
        Complex const v = source(x, y);
        target(x, y) = Complex(v.real() / weight, v.imag() / weight);
      }
    }
  }
  // The weighted images before any sign change.
  blitz::Array<Complex, 3> weighted(channelData.shape(), blitz::ColumnMajorArray<3>());
  // A separate copy of the weighted images, taken before the in-place sign changes below.
  weighted = sensitivityRatios;

  // Tests the low bit, so -3 counts as odd here, unlike the remainder test in
  // ComputeSensitivityRatios.
  if ((parity & 1) != 0)
  {
    sensitivityRatios = -sensitivityRatios;
  }
  NegateEvenPixels(sensitivityRatios);
  // The coil comes from the weighted copy and is floored before the ratios are divided by it.
  AddSquaredMagnitudes(virtualCoil, weighted);
  FinishVirtualCoil(virtualCoil);
  DivideByVirtualCoil(sensitivityRatios, virtualCoil);
}

void Calibration::GenerateAlternatelyApodizedCalData(blitz::Array<Complex, 3>& apodizedCalData,
                                                     blitz::Array<Complex, 3> const& calData,
                                                     float radius, float width)
{
  int const nx = calData.extent(0);
  int const ny = calData.extent(1);
  int const channels = calData.extent(2);
  // Centre of the window: nx = 64 gives 32, and nx = 5 gives 2.
  int const cx = nx / 2;
  int const cy = ny / 2;
  blitz::Array<float, 2> window(nx, ny, blitz::ColumnMajorArray<2>());
  if (apodizedCalData.extent(0) != nx || apodizedCalData.extent(1) != ny ||
      apodizedCalData.extent(2) != channels)
  {
    // Resized only on a mismatch; an output of matching extents is overwritten in place.
    apodizedCalData.resize(calData.shape());
  }
  for (int x = 0; x < nx; ++x)
  {
    for (int y = 0; y < ny; ++y)
    {
      int const d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      float const r = std::sqrt(static_cast<float>(d2));
      float const e1 = std::exp((r - radius) / width);
      float const e2 = std::exp((r - AlternateApodizationRadius) / width);
      // Removes the Fermi factor of the given radius and applies one of radius 9: radius 12, width
      // 2 and r = 9 give (1 + 0.22) / (1 + 1) ≈ 0.61, and a radius of 9 gives 1 at every r.
      double const q = (1.0 + static_cast<double>(e1)) / (1.0 + static_cast<double>(e2));
      // A quotient beyond the float range is refused; one that is not a number passes.
      window(x, y) = boost::numeric_cast<float>(q);
    }
  }
  // Nothing to transform in an empty plane; the output has still been resized.
  if (nx == 0 || ny == 0)
  {
    return;
  }

  // The divisor applied after the inverse transform, e.g. 4096 for a 64 by 64 plane.
  float const count = static_cast<float>(nx * ny);
  blitz::Array<Complex, 2> plane(nx, ny, blitz::ColumnMajorArray<2>());
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < channels; ++c)
  {
    // Each channel is copied into the contiguous plane that the transforms change in place.
    plane = calData(all, all, c);
    MDArray::Fourier::Fft<float, 2>(plane);
    for (int y = 0; y < ny; ++y)
    {
      for (int x = 0; x < nx; ++x)
      {
        Complex const v = plane(x, y);
        plane(x, y) = Complex(v.real() * window(x, y), v.imag() * window(x, y));
      }
    }
    MDArray::Fourier::Ifft<float, 2>(plane);
    for (int y = 0; y < ny; ++y)
    {
      for (int x = 0; x < nx; ++x)
      {
        Complex const v = plane(x, y);
        plane(x, y) = Complex(v.real() / count, v.imag() / count);
      }
    }
    // A view of the output's channel c, so the assignment fills apodizedCalData.
    blitz::Array<Complex, 2> target = apodizedCalData(all, all, c);
    target = plane;
  }
}

void Calibration::ComputeSensitivityRatios(blitz::Array<Complex, 3>& sensitivityRatios,
                                           blitz::Array<float, 2> const& virtualCoil,
                                           blitz::Array<Complex, 3> const& channelData, int parity)
{
  if (sensitivityRatios.extent(2) != channelData.extent(2))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Channel size mismatch. Channel Data=%d, Sensitivity Ratios=%d.",
                         channelData.extent(2), sensitivityRatios.extent(2), true);
  }
  if (channelData.extent(0) != virtualCoil.extent(0) ||
      channelData.extent(0) != sensitivityRatios.extent(0))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "X-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(0), virtualCoil.extent(0), sensitivityRatios.extent(0), true);
  }
  if (channelData.extent(1) != virtualCoil.extent(1) ||
      channelData.extent(1) != sensitivityRatios.extent(1))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Y-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(1), virtualCoil.extent(1), sensitivityRatios.extent(1), true);
  }
  // The ratios start as a copy of the channel images, which stay unchanged.
  sensitivityRatios = channelData;
  // Only a positive odd parity: the remainder of a negative odd value is -1.
  if (parity % 2 == 1)
  {
    sensitivityRatios = -sensitivityRatios;
  }
  // The coil is used as given, with no floor here; one from ComputeVirtualCoil is at least 1e-6.
  NegateEvenPixels(sensitivityRatios);
  DivideByVirtualCoil(sensitivityRatios, virtualCoil);
}

void Calibration::ComputeVirtualCoil(blitz::Array<float, 2>& virtualCoil,
                                     blitz::Array<Complex, 3> const& channelData)
{
  if (channelData.extent(0) != virtualCoil.extent(0))
  {
    throw ReconException(VO_CODE_LOCATION, "X-Res size mismatch. Channel Data=%d, Virtual Coil=%d.",
                         channelData.extent(0), virtualCoil.extent(0), true);
  }
  if (channelData.extent(1) != virtualCoil.extent(1))
  {
    throw ReconException(VO_CODE_LOCATION, "Y-Res size mismatch. Channel Data=%d, Virtual Coil=%d.",
                         channelData.extent(1), virtualCoil.extent(1), true);
  }
  virtualCoil = 0.0f;
  // No channel count is checked: with no channels the sum stays 0 and every sample ends at 1e-6.
  AddSquaredMagnitudes(virtualCoil, channelData);
  FinishVirtualCoil(virtualCoil);
}

}  // namespace Parax
}  // namespace VoRecon
