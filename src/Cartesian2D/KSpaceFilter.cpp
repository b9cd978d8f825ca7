/*
 * Builds a complex k-space weighting for the two-dimensional Cartesian reconstruction and applies
 * it. Data keeps one generated filter for each half-pixel-shift sign. It regenerates a filter when
 * the requested shape differs from the cached one, or when the homodyne centre differs from the
 * one recorded at the last generation. GenerateFilter first refuses centres that leave no window.
 * It then has FillWindow place a Fermi window according to the acquisition mode, optionally
 * weights its lines with the Wiener modification, multiplies by a phase pattern and the rational
 * scaling factor, and zeroes the blanked columns at both x ends. Apply multiplies k-space element
 * by element with the cached filter.
 */
#include "Cartesian2D/KSpaceFilter.h"

#include "Arrays/Positions.h"
#include "Arrays/BlockCopy.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "Core/Windows.h"
#include "System/Utilities/CodeLocation.h"

#include <algorithm>
#include <cmath>

namespace VoRecon
{
namespace Cartesian2D
{
namespace
{

typedef std::complex<float> Complex;

// The bound of the logistic exponents of the three-quarter-NEX scale, far below the overflow
// of expf.
float const ScaleExponentBound = 87.0f;

using MDArray::Detail::ZeroBased;

// Keeps a logistic exponent within ±87 so that std::exp of it stays finite in single precision;
// e^87 is about 6e37, below the float maximum.
float Clamped(float value)
{
  if (value < -ScaleExponentBound)
  {
    value = -ScaleExponentBound;
  }
  if (value > ScaleExponentBound)
  {
    value = ScaleExponentBound;
  }
  return value;
}

// Multiplies every element of line j (all x) by factor.
void ScaleLine(blitz::Array<float, 2>& window, int j, float factor)
{
  // Indices run from 0, so callers pass zero-based arrays; line j is the column of constant second
  // index.
  for (int i = 0; i < window.extent(0); ++i)
  {
    window(i, j) = window(i, j) * factor;
  }
}

// A Fermi window of the extents.
blitz::Array<float, 2> FermiWindow(int extent0, int extent1, float radius, float width,
                                   float eccentricity)
{
  // Column-major like the filters, so x (dimension 0) varies fastest.
  blitz::Array<float, 2> window(extent0, extent1, blitz::ColumnMajorArray<2>());
  Windows::Fermi(window, radius, width, eccentricity);
  return window;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

KSpaceFilter::KSpaceFilter(Control::ProcessingControl const& control)
    : myFilter(blitz::ColumnMajorArray<2>()),
      myNegativeShiftFilter(blitz::ColumnMajorArray<2>()),
      myMode(GetMode(control)),
      myFermiWidth(control.Value<float>("FermiWidth")),
      myFermiRadius(control.Value<float>("FermiRadius")),
      myFermiEccentricity(control.Value<float>("FermiEccentricity")),
      myRationalScalingFactor(control.Value<float>("RationalScalingFactor")),
      myFrequencyShift(control.Value<float>("FrequencyShift")),
      myPhaseShift(control.Value<float>("PhaseShift")),
      myTransformXRes(control.Value<int>("TransformXRes")),
      myTransformYRes(control.Value<int>("TransformYRes")),
      myBlankPointsLeft(control.Value<int>("BlankPointsLeft")),
      myBlankPointsRight(control.Value<int>("BlankPointsRight")),
      myHomodyneCenter(control.Value<int>("HomodyneCenter")),
      myFilterHomodyneCenter(0),
      myWienerFilterOffset(control.Value<int>("WienerFilterOffset")),
      myWienerFilterEchoSpacing(control.Value<float>("WienerFilterEchoSpacing")),
      myWienerFilterT2(control.Value<float>("WienerFilterT2")),
      myWienerFilterA(control.Value<float>("WienerFilterA")),
      myWienerFilterB(control.Value<float>("WienerFilterB")),
      myChopX(control.Value<bool>("ChopX")),
      myChopY(control.Value<bool>("ChopY")),
      mySkipFermiFilter(control.Value<bool>("SkipFermiFilter")),
      mySkipPhaseShiftFilter(control.Value<bool>("SkipPhaseShiftFilter")),
      mySkipTransformAndRationalScaling(control.Value<bool>("SkipTransformAndRationalScaling")),
      myWienerFilterEnabled(control.Value<bool>("WienerFilterEnabled"))
{
}

// The Fermi parameters come from the arguments instead of the control; everything else is read as
// in the first constructor. With useRationalScalingFactor false the factor is 1, so the scaling
// step still runs but leaves the weights unchanged.
KSpaceFilter::KSpaceFilter(Control::ProcessingControl const& control, float fermiWidth,
                           float fermiRadius, float fermiEccentricity,
                           bool useRationalScalingFactor)
    : myFilter(blitz::ColumnMajorArray<2>()),
      myNegativeShiftFilter(blitz::ColumnMajorArray<2>()),
      myMode(GetMode(control)),
      myFermiWidth(fermiWidth),
      myFermiRadius(fermiRadius),
      myFermiEccentricity(fermiEccentricity),
      myRationalScalingFactor(
          useRationalScalingFactor ? control.Value<float>("RationalScalingFactor") : 1.0f),
      myFrequencyShift(control.Value<float>("FrequencyShift")),
      myPhaseShift(control.Value<float>("PhaseShift")),
      myTransformXRes(control.Value<int>("TransformXRes")),
      myTransformYRes(control.Value<int>("TransformYRes")),
      myBlankPointsLeft(control.Value<int>("BlankPointsLeft")),
      myBlankPointsRight(control.Value<int>("BlankPointsRight")),
      myHomodyneCenter(control.Value<int>("HomodyneCenter")),
      myFilterHomodyneCenter(0),
      myWienerFilterOffset(control.Value<int>("WienerFilterOffset")),
      myWienerFilterEchoSpacing(control.Value<float>("WienerFilterEchoSpacing")),
      myWienerFilterT2(control.Value<float>("WienerFilterT2")),
      myWienerFilterA(control.Value<float>("WienerFilterA")),
      myWienerFilterB(control.Value<float>("WienerFilterB")),
      myChopX(control.Value<bool>("ChopX")),
      myChopY(control.Value<bool>("ChopY")),
      mySkipFermiFilter(control.Value<bool>("SkipFermiFilter")),
      mySkipPhaseShiftFilter(control.Value<bool>("SkipPhaseShiftFilter")),
      mySkipTransformAndRationalScaling(control.Value<bool>("SkipTransformAndRationalScaling")),
      myWienerFilterEnabled(control.Value<bool>("WienerFilterEnabled"))
{
}

int KSpaceFilter::GetMode(Control::ProcessingControl const& control)
{
  // Flags are read in order and the first true one wins: HalfNex, then HalfEcho, then
  // ThreeQuarterNexData; none set gives FullData.
  if (control.Value<bool>("HalfNex"))
  {
    return HalfNexData;
  }
  if (control.Value<bool>("HalfEcho"))
  {
    return HalfEchoData;
  }
  return control.Value<bool>("ThreeQuarterNexData") ? ThreeQuarterNexData : FullData;
}

// ---------------------------------------------------------------------------------------------
// Cache

blitz::Array<Complex, 2>& KSpaceFilter::Cache(bool negativeHalfPixelShift)
{
  // Separate slots let callers alternate between shift signs without regenerating on each call.
  return negativeHalfPixelShift ? myNegativeShiftFilter : myFilter;
}

blitz::Array<Complex, 2> const& KSpaceFilter::Data(blitz::TinyVector<int, 2> const& shape,
                                                   bool negativeHalfPixelShift)
{
  blitz::Array<Complex, 2>& cache = Cache(negativeHalfPixelShift);
  // A shape change is decided by the two extents alone.
  if (cache.extent(0) != shape(0) || cache.extent(1) != shape(1))
  {
    // Generated into new storage that becomes the cache only when complete, so that a refused
    // generation leaves no filter that looks current.
    blitz::Array<Complex, 2> fresh(shape, blitz::ColumnMajorArray<2>());
    GenerateFilter(fresh, negativeHalfPixelShift);
    cache.reference(fresh);
    // Recorded only after the new filter is complete and in place.
    myFilterHomodyneCenter = myHomodyneCenter;
  }
  else if (myFilterHomodyneCenter != myHomodyneCenter)
  {
    // Same shape but a different centre: the filter is regenerated in place. The refusals in
    // GenerateFilter come before any write, so a refused centre leaves the old weights and the old
    // recorded centre, and the next call tries again.
    GenerateFilter(cache, negativeHalfPixelShift);
    myFilterHomodyneCenter = myHomodyneCenter;
  }
  return cache;
}

void KSpaceFilter::Apply(blitz::Array<Complex, 2>& kspace, bool negativeHalfPixelShift)
{
  blitz::Array<Complex, 2> const filter =
      Data(blitz::TinyVector<int, 2>(kspace.extent(0), kspace.extent(1)), negativeHalfPixelShift);
  blitz::Array<Complex, 2> data = ZeroBased(kspace);
  for (int j = 0; j < data.extent(1); ++j)
  {
    for (int i = 0; i < data.extent(0); ++i)
    {
      Complex const d = data(i, j);
      Complex const f = filter(i, j);
      // The complex product d·f written out, with the filter indexed from zero at the same (i, j);
      // for example d = (1, 2) and f = (0, 1) give (-2, 1).
      data(i, j) = Complex(d.real() * f.real() - d.imag() * f.imag(),
                           d.real() * f.imag() + d.imag() * f.real());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Generation

void KSpaceFilter::FillWindow(blitz::Array<float, 2>& window) const
{
  int const x = window.extent(0);
  int const y = window.extent(1);
  int const center = myHomodyneCenter;
  if (mySkipFermiFilter)
  {
    // Skipping the Fermi filter gives weight 1 everywhere, including positions that a mode window
    // would have left at zero.
    window = 1.0f;
    return;
  }
  switch (myMode)
  {
    case HalfNexData:
    {
      // The first y positions of a symmetric window whose middle lies at the centre line.
      blitz::Array<float, 2> const mode =
          FermiWindow(x, 2 * (y - center), myFermiRadius, myFermiWidth, myFermiEccentricity);
      MDArray::Extract<float, 2>(window, mode, blitz::TinyVector<int, 2>(0, 0));
      break;
    }
    case HalfEchoData:
    {
      // The x positions from the shift on of a symmetric window of the x transform size.
      int const shift = myTransformXRes / 2 - center + 1;
      blitz::Array<float, 2> const mode =
          FermiWindow(myTransformXRes, y, myFermiRadius, myFermiWidth, myFermiEccentricity);
      MDArray::Extract<float, 2>(window, mode, blitz::TinyVector<int, 2>(shift, 0));
      break;
    }
    case ThreeQuarterNexData:
    {
      // A window for 4/3 of the acquired lines: 48 lines give 64, of which the first 48 are kept
      // and then rescaled.
      blitz::Array<float, 2> const mode =
          FermiWindow(x, (4 * y) / 3, myFermiRadius, myFermiWidth, myFermiEccentricity);
      MDArray::Extract<float, 2>(window, blitz::TinyVector<int, 2>(0, 0), mode,
                                 blitz::TinyVector<int, 2>(0, 0));
      ApplyThreeQuarterNexScale(window);
      break;
    }
    default:
      // Full data: the Fermi window over the whole extent.
      Windows::Fermi(window, myFermiRadius, myFermiWidth, myFermiEccentricity);
      break;
  }
}

void KSpaceFilter::GenerateFilter(blitz::Array<Complex, 2>& filter,
                                  bool negativeHalfPixelShift) const
{
  int const x = filter.extent(0);
  int const y = filter.extent(1);
  // Checked before anything is written; a filter with no lines skips the check.
  if (!mySkipFermiFilter && myMode == HalfNexData && myHomodyneCenter >= y && y > 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Homodyne centre leaves no half-NEX filter window. HomodyneCenter[%d] "
                         "filter[%d by %d]",
                         myHomodyneCenter, x, y, false);
  }
  if (!mySkipFermiFilter && myMode == HalfEchoData)
  {
    int const shift = myTransformXRes / 2 - myHomodyneCenter + 1;
    if (shift < 0 || myTransformXRes < 0)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Homodyne centre places the half-echo filter window before its "
                           "start. HomodyneCenter[%d] TransformXRes[%d] filter[%d by %d]",
                           myHomodyneCenter, myTransformXRes, x, y, false);
    }
  }

  // Window positions that the placed mode window does not reach stay zero.
  blitz::Array<float, 2> window(x, y, blitz::ColumnMajorArray<2>());
  window = 0.0f;
  FillWindow(window);
  if (myWienerFilterEnabled)
  {
    // Runs after the mode window, so it scales whatever FillWindow produced, the all-ones window
    // included.
    ApplyWienerFilterModification(window, myWienerFilterOffset, myWienerFilterEchoSpacing,
                                  myWienerFilterT2, myWienerFilterA, myWienerFilterB);
  }

  blitz::Array<Complex, 2> phase(x, y, blitz::ColumnMajorArray<2>());
  if (mySkipPhaseShiftFilter)
  {
    // A unit phase leaves only the real window weights.
    phase = Complex(1.0f, 0.0f);
  }
  else
  {
    phase = Complex(0.0f, 0.0f);
    // Otherwise the phase pattern comes from the shift, chop and transform-size settings and from
    // the shift sign of this cache slot.
    Windows::Shift(phase, myFrequencyShift, myPhaseShift, myChopX, myChopY, myTransformXRes,
                   myTransformYRes, negativeHalfPixelShift);
  }

  blitz::Array<Complex, 2> out = ZeroBased(filter);
  float const s = myRationalScalingFactor;
  for (int j = 0; j < y; ++j)
  {
    for (int i = 0; i < x; ++i)
    {
      float const w = window(i, j);
      Complex const p = phase(i, j);
      // Skipping transform and rational scaling drops only the factor s; window and phase are
      // still combined.
      if (mySkipTransformAndRationalScaling)
      {
        out(i, j) = Complex(w * p.real(), w * p.imag());
      }
      else
      {
        out(i, j) = Complex((w * p.real()) * s, (w * p.imag()) * s);
      }
    }
  }

  // Blanking counts beyond the x extent blank the whole extent.
  int const left = std::min(myBlankPointsLeft, x);
  int const right = std::min(myBlankPointsRight, x);
  // A negative blanking count leaves that side's loop empty, so it blanks nothing. With left +
  // right above x the two ranges overlap and every sample of the line is zeroed.
  for (int j = 0; j < y; ++j)
  {
    for (int i = 0; i < left; ++i)
    {
      out(i, j) = Complex(0.0f, 0.0f);
    }
    for (int i = x - right; i < x; ++i)
    {
      out(i, j) = Complex(0.0f, 0.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Window modifications

void KSpaceFilter::ApplyThreeQuarterNexScale(blitz::Array<float, 2> const& window)
{
  int const n = window.extent(1);
  if (n <= 0)
  {
    return;
  }
  blitz::Array<float, 2> lines = ZeroBased(window);
  // Example n = 48: q = 64, full = 64, c1 = 64 − 2 − 44 = 18, c2 = 44.
  int const q = (4 * n) / 3;
  int const full = 2 * (q / 2);
  float const c1 = static_cast<float>(full - 2 - (n - 4));
  float const c2 = static_cast<float>(n - 4);
  for (int j = 0; j < n; ++j)
  {
    float const m = static_cast<float>(j + 1);
    float const d1 = Clamped((m - c1) * 0.5f);
    float const d2 = Clamped((m - c2) * 0.5f);
    // Each line gets the sum of two falling logistic steps of width 2 around line numbers c1 and
    // c2 (m = j + 1). For n = 48, m = 1 gives about 2, and m = 30 gives about 1 (0.002 + 0.999). m
    // = 48 gives about 0.12, since only the tail of the second step remains.
    float const s = 1.0f / (1.0f + std::exp(d1)) + 1.0f / (1.0f + std::exp(d2));
    ScaleLine(lines, j, s);
  }
}

void KSpaceFilter::ApplyWienerFilterModification(blitz::Array<float, 2> const& window, int offset,
                                                 float echoSpacing, float t2, float a, float b)
{
  int const n = window.extent(1);
  if (n <= 0)
  {
    return;
  }
  blitz::Array<float, 2> lines = ZeroBased(window);
  float const unblended = 1.0f - b;
  for (int v = 0; v < n; ++v)
  {
    int const j = n - 1 - v;
    int const echo = offset + 1 + v;
    float const t = static_cast<float>(echo) * echoSpacing;
    // The exponent is evaluated in double and only the result is rounded to float.
    float const decay =
        static_cast<float>(std::exp(-static_cast<double>(t) / static_cast<double>(t2)));
    // b blends between weight 1 (b = 0) and the term decay / (decay² + a). Example: offset 0,
    // spacing 10, T2 100, a 0.1 and b 0.5 give, for the last line, t = 10 and decay ≈ 0.905. The
    // term is then ≈ 0.905 / 0.919 ≈ 0.985, so the weight is ≈ 0.5 + 0.492 ≈ 0.992.
    float const w = unblended + b * decay / (decay * decay + a);
    ScaleLine(lines, j, w);
  }
}

}  // namespace Cartesian2D
}  // namespace VoRecon
