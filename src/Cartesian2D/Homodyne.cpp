#include "Cartesian2D/Homodyne.h"

#include "Arrays/Positions.h"
#include "Arrays/BlockCopy.h"
#include "Arrays/Clip.h"
#include "Arrays/ComplexToReal.h"
#include "Common/ReconException.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace VoRecon
{
namespace Cartesian2D
{
namespace
{

typedef std::complex<float> Complex;

// Added to the real part of the low-pass value so that a zero low-pass value never gives a
// zero denominator.
float const PhaseConstant = 1.0e-6f;

// The bound of the exponent of a transition: far below the overflow of expf, so that a curve
// never reaches 0.
float const ExponentBound = 87.0f;

using MDArray::Detail::ZeroBased;

// Filter positions are sums of ints that wrap around like 32-bit machine integers rather than
// overflow.
int Wrapped(long long value)
{
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

// A fresh transition curve of n elements.
blitz::Array<float, 1> Curve(int n, int position, int transitionWidth)
{
  blitz::Array<float, 1> curve(n);
  Homodyne::GenerateExponential(curve, position, transitionWidth);
  return curve;
}

// The real part of the high-pass value turned by minus the phase of the low-pass value, with
// m the magnitude of the low-pass value: high * m * conj(low') / |low'|^2, low' being the
// low-pass value with the constant added to its real part. Single precision, textbook
// complex arithmetic, in this order.
float CorrectedReal(Complex high, Complex low, float m)
{
  float const c = low.real() + PhaseConstant;
  float const d = low.imag();
  float const s = c * c + d * d;
  float const qr = (m * c) / s;
  float const qi = (-(m * d)) / s;
  return high.real() * qr - high.imag() * qi;
}

// The number of acquired samples that a line placed at the offset puts on a work line of n
// samples.
long long PlacedCount(long long offset, int kSpaceLength, int lineSize)
{
  return std::min(kSpaceLength - std::max(-offset, 0LL), lineSize - std::max(offset, 0LL));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

int Homodyne::ValidLineSize(int lineSize)
{
  if (lineSize < 1)
  {
    throw ReconException(VO_CODE_LOCATION, "Line size must be at least 1. Line size[%d]", lineSize,
                         true);
  }
  return lineSize;
}

Homodyne::Homodyne(Mode mode, int center, int transitionWidth, int windowWidth, int lineSize,
                   int iterations)
    : myForwardTransformer(ValidLineSize(lineSize)),
      myInverseTransformer(lineSize),
      myHighPassLine(lineSize),
      myLowPassLine(lineSize),
      myHighPassFilter(),
      myLowPassFilter(),
      myMergeWindow(lineSize),
      myMagnitudeLine(lineSize),
      myLineRange(0, 0, 1),
      myKSpaceRange(0, 0, 1),
      myFilterRange(0, 0, 1),
      myImageRange(0, 0, 1),
      myOutputRange(0, 0, 1),
      myMode(mode),
      myLineSize(lineSize),
      myCenter(center),
      myFilterCenter(0),
      myTransitionWidth(transitionWidth),
      myWindowWidth(windowWidth),
      myIterations(iterations),
      myFiltersMade(false)
{
}

// ---------------------------------------------------------------------------------------------
// Transition curve and filters

void Homodyne::GenerateExponential(blitz::Array<float, 1>& curve, int center, int transitionWidth)
{
  if (transitionWidth == 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Transition width cannot be zero.", true);
  }
  int const first = curve.lbound(0);
  int const last = curve.ubound(0);
  float const shift = static_cast<float>(center);
  float const width = static_cast<float>(transitionWidth);
  // Whole-line steps, each rounded to float; the position of index i is i + 1.
  for (int i = first; i <= last; ++i)
  {
    curve(i) = static_cast<float>(static_cast<long long>(i) + 1);
  }
  for (int i = first; i <= last; ++i)
  {
    curve(i) = curve(i) - shift;
  }
  for (int i = first; i <= last; ++i)
  {
    curve(i) = curve(i) / width;
  }
  MDArray::Clip<float, 1>(curve, -ExponentBound, ExponentBound);
  for (int i = first; i <= last; ++i)
  {
    curve(i) = expf(curve(i));
  }
  for (int i = first; i <= last; ++i)
  {
    curve(i) = curve(i) + 1.0f;
  }
  for (int i = first; i <= last; ++i)
  {
    curve(i) = 1.0f / curve(i);
  }
}

void Homodyne::GenerateHalfEchoFilters(blitz::Array<float, 1>& highPassFilter,
                                       blitz::Array<float, 1>& lowPassFilter,
                                       blitz::Array<float, 1>& mergeWindow, int center,
                                       int transitionWidth, int windowWidth)
{
  int const n = highPassFilter.extent(0);
  if (lowPassFilter.extent(0) != n || mergeWindow.extent(0) != n)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "High and low-pass filters must be same size as merge window. HP[%d], "
                         "LP[%d], Window[%d]",
                         n, lowPassFilter.extent(0), mergeWindow.extent(0), true);
  }
  // The first transition; when both would meet in the middle, the first moves one sample on.
  int first = Wrapped(n / 2 - static_cast<long long>(center) + windowWidth);
  if (static_cast<long long>(first) == n - static_cast<long long>(first))
  {
    first = Wrapped(first + 1LL);
  }
  blitz::Array<float, 1> const rising = Curve(n, first, transitionWidth);
  blitz::Array<float, 1> const falling =
      Curve(n, Wrapped(n - static_cast<long long>(first)), transitionWidth);

  blitz::Array<float, 1> high = ZeroBased(highPassFilter);
  blitz::Array<float, 1> low = ZeroBased(lowPassFilter);
  for (int i = 0; i < n; ++i)
  {
    low(i) = falling(i) - rising(i);
  }
  for (int i = 0; i < n; ++i)
  {
    high(i) = (2.0f - rising(i)) - falling(i);
  }
  // The window rises four samples after the first transition.
  blitz::Array<float, 1> const merge = Curve(n, Wrapped(first + 4LL), transitionWidth);
  blitz::Array<float, 1> window = ZeroBased(mergeWindow);
  for (int i = 0; i < n; ++i)
  {
    window(i) = 1.0f - merge(i);
  }
}

void Homodyne::GenerateHalfNexFilters(blitz::Array<float, 1>& highPassFilter,
                                      blitz::Array<float, 1>& lowPassFilter,
                                      blitz::Array<float, 1>& mergeWindow, int center,
                                      int transitionWidth)
{
  int const n = highPassFilter.extent(0);
  int const m = mergeWindow.extent(0);
  if (lowPassFilter.extent(0) != n)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "High and low-pass filters not the same size. HP[%d], LP[%d]", n,
                         lowPassFilter.extent(0), true);
  }
  if (m < n)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Merge window must be at least the size of the high and low-pass "
                         "filters. Window[%d], Filters[%d]",
                         m, lowPassFilter.extent(0), true);
  }
  // Centre-to-edge distance of the acquired line.
  long long const edge = n - static_cast<long long>(center);
  if (edge < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Center to edge distance cannot be greater than filter size. "
                         "Center[%d], Filters[%d]",
                         center, n, true);
  }
  long long const width = transitionWidth;
  blitz::Array<float, 1> const first =
      Curve(n, Wrapped(n - 2LL * center + 2 * width), transitionWidth);
  blitz::Array<float, 1> const second = Curve(n, Wrapped(n - 2 * width), transitionWidth);

  blitz::Array<float, 1> low = ZeroBased(lowPassFilter);
  blitz::Array<float, 1> high = ZeroBased(highPassFilter);
  for (int i = 0; i < n; ++i)
  {
    low(i) = second(i) - first(i);
  }
  for (int i = 0; i < n; ++i)
  {
    high(i) = first(i) + second(i);
  }
  // The second curve goes where the line reconstruction puts the acquired samples: its index
  // `edge` on the middle of the window.
  blitz::Array<float, 1> window = ZeroBased(mergeWindow);
  window = 0.0f;
  long long const shift = m / 2 - edge;
  long long const windowStart = std::max(shift, 0LL);
  long long const curveStart = std::max(-shift, 0LL);
  if (windowStart < m && curveStart < n)
  {
    MDArray::Extract<float, 1>(window, blitz::TinyVector<int, 1>(static_cast<int>(windowStart)),
                               second, blitz::TinyVector<int, 1>(static_cast<int>(curveStart)));
  }
}

// ---------------------------------------------------------------------------------------------
// Filters and placement of a slice

void Homodyne::Setup(int kSpaceExtent0, int kSpaceExtent1, int imageExtent0, int imageExtent1)
{
  int kSpaceLength = 0;
  int imageLength = 0;
  int filterLength = 0;
  if (myMode == HalfEcho)
  {
    kSpaceLength = kSpaceExtent0;
    imageLength = imageExtent0;
    filterLength = myLineSize;
  }
  else if (myMode == HalfNex)
  {
    kSpaceLength = kSpaceExtent1;
    imageLength = imageExtent1;
    filterLength = kSpaceExtent1;
  }
  else
  {
    return;
  }

  bool resized = false;
  if (myHighPassFilter.extent(0) != filterLength)
  {
    myHighPassFilter.resize(filterLength);
    if (myLowPassFilter.extent(0) != filterLength)
    {
      myLowPassFilter.resize(filterLength);
    }
    resized = true;
  }
  if (resized || myCenter != myFilterCenter || !myFiltersMade)
  {
    myFiltersMade = false;
    if (myMode == HalfEcho)
    {
      GenerateHalfEchoFilters(myHighPassFilter, myLowPassFilter, myMergeWindow, myCenter,
                              myTransitionWidth, myWindowWidth);
    }
    else
    {
      GenerateHalfNexFilters(myHighPassFilter, myLowPassFilter, myMergeWindow, myCenter,
                             myTransitionWidth);
    }
    myFiltersMade = true;
    myFilterCenter = myCenter;
  }

  // The placement follows the sizes of every slice, also when the filters are kept.
  if (PlacedCount(AcquiredOffset(kSpaceLength), kSpaceLength, myLineSize) < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "No acquired sample falls on the work line. K-space[%d], image[%d], "
                         "line size[%d], center[%d]",
                         kSpaceLength, imageLength, myLineSize, myFilterCenter, true);
  }
  if (std::min(myLineSize, imageLength) < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The output line is empty. K-space[%d], image[%d], line size[%d], "
                         "center[%d]",
                         kSpaceLength, imageLength, myLineSize, myFilterCenter, true);
  }
  if (myMode == HalfEcho)
  {
    CalculateHalfEchoRanges(kSpaceLength, imageLength);
  }
  else
  {
    CalculateHalfNexRanges(kSpaceLength, imageLength);
  }
}

long long Homodyne::AcquiredOffset(int kSpaceLength) const
{
  // Either way the centre sample of the acquired line lands on index lineSize / 2.
  if (myMode == HalfNex)
  {
    return myLineSize / 2 + static_cast<long long>(myFilterCenter) - kSpaceLength;
  }
  return myLineSize / 2 - static_cast<long long>(myFilterCenter) + 1;
}

void Homodyne::CalculateHalfNexRanges(int kSpaceLength, int imageLength)
{
  // The filters are as long as the acquired line and indexed like it.
  PlaceLine(AcquiredOffset(kSpaceLength), kSpaceLength, imageLength, true);
}

void Homodyne::CalculateHalfEchoRanges(int kSpaceLength, int imageLength)
{
  // The filters are as long as the work line and indexed like it.
  PlaceLine(AcquiredOffset(kSpaceLength), kSpaceLength, imageLength, false);
}

void Homodyne::PlaceLine(long long offset, int kSpaceLength, int imageLength,
                         bool filterFollowsKSpace)
{
  // Setup has made sure that at least one sample is placed, so every index fits an int.
  int const placed = static_cast<int>(PlacedCount(offset, kSpaceLength, myLineSize));
  int const lineStart = static_cast<int>(std::max(offset, 0LL));
  int const kSpaceStart = static_cast<int>(std::max(-offset, 0LL));
  myLineRange = blitz::Range(lineStart, lineStart + placed - 1, 1);
  myKSpaceRange = blitz::Range(kSpaceStart, kSpaceStart + placed - 1, 1);
  myFilterRange = filterFollowsKSpace ? myKSpaceRange : myLineRange;

  // Truncating division: for an odd difference one sample more is dropped (or left free) at
  // the end than at the start.
  int const trim = (myLineSize - imageLength) / 2;
  int const shown = std::min(myLineSize, imageLength);
  int const imageStart = std::max(trim, 0);
  int const outputStart = std::max(-trim, 0);
  myImageRange = blitz::Range(imageStart, imageStart + shown - 1, 1);
  myOutputRange = blitz::Range(outputStart, outputStart + shown - 1, 1);
}

// ---------------------------------------------------------------------------------------------
// Slices and lines

void Homodyne::Apply(blitz::Array<Complex, 2>& highPass, blitz::Array<Complex, 2>& lowPass,
                     blitz::Array<Complex, 2> const& kSpace)
{
  if (highPass.extent(0) != lowPass.extent(0) || highPass.extent(1) != lowPass.extent(1))
  {
    throw ReconException(
        VO_CODE_LOCATION, "High and low-pass images must be same shape. HP[%d by %d] LP[%d by %d]",
        highPass.extent(0), highPass.extent(1), lowPass.extent(0), lowPass.extent(1), true);
  }
  Setup(kSpace.extent(0), kSpace.extent(1), highPass.extent(0), highPass.extent(1));
  if (myMode != HalfNex && myMode != HalfEcho)
  {
    return;
  }
  int const across = myMode == HalfNex ? 0 : 1;  // the fully sampled dimension
  if (highPass.extent(across) != kSpace.extent(across))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "K-space[%d] and image[%d] are not the same size in fully sampled "
                         "dimension.",
                         kSpace.extent(across), highPass.extent(across), true);
  }
  blitz::Array<Complex, 2> const high = ZeroBased(highPass);
  blitz::Array<Complex, 2> const low = ZeroBased(lowPass);
  blitz::Array<Complex, 2> const data = ZeroBased(kSpace);
  blitz::Range const all = blitz::Range::all();
  for (int line = 0; line < high.extent(across); ++line)
  {
    if (myMode == HalfNex)
    {
      Apply(high(line, all), low(line, all), data(line, all));
    }
    else
    {
      Apply(high(all, line), low(all, line), data(all, line));
    }
  }
}

void Homodyne::Apply(blitz::Array<Complex, 2>& image, blitz::Array<Complex, 2> const& kSpace)
{
  Setup(kSpace.extent(0), kSpace.extent(1), image.extent(0), image.extent(1));
  if (myMode != HalfNex && myMode != HalfEcho)
  {
    return;
  }
  int const across = myMode == HalfNex ? 0 : 1;
  if (image.extent(across) != kSpace.extent(across))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "K-space[%d] and image[%d] are not the same size in fully sampled "
                         "dimension.",
                         kSpace.extent(across), image.extent(across), true);
  }
  blitz::Array<Complex, 2> const out = ZeroBased(image);
  blitz::Array<Complex, 2> const data = ZeroBased(kSpace);
  blitz::Range const all = blitz::Range::all();
  for (int line = 0; line < out.extent(across); ++line)
  {
    if (myMode == HalfNex)
    {
      Apply(out(line, all), data(line, all));
    }
    else
    {
      Apply(out(all, line), data(all, line));
    }
  }
}

void Homodyne::FillWorkLines(blitz::Array<Complex, 1> const& kSpace)
{
  myHighPassLine = Complex(0.0f, 0.0f);
  myLowPassLine = Complex(0.0f, 0.0f);
  blitz::Array<Complex, 1> const acquired = ZeroBased(kSpace);
  int const lineStart = myLineRange.first();
  int const kSpaceStart = myKSpaceRange.first();
  int const filterStart = myFilterRange.first();
  int const count = myLineRange.last() - lineStart + 1;
  for (int k = 0; k < count; ++k)
  {
    Complex const sample = acquired(kSpaceStart + k);
    float const weight = myHighPassFilter(filterStart + k);
    myHighPassLine(lineStart + k) = Complex(sample.real() * weight, sample.imag() * weight);
  }
  for (int k = 0; k < count; ++k)
  {
    Complex const sample = acquired(kSpaceStart + k);
    float const weight = myLowPassFilter(filterStart + k);
    myLowPassLine(lineStart + k) = Complex(sample.real() * weight, sample.imag() * weight);
  }
  myInverseTransformer.Execute(myHighPassLine.data());
  myInverseTransformer.Execute(myLowPassLine.data());
}

namespace
{

// Copies the image range of a transformed work line into the output range of an output line
// (a view, written through).
void CopyOut(blitz::Array<Complex, 1> const& output, blitz::Range const& outputRange,
             blitz::Array<Complex, 1> const& workLine, blitz::Range const& imageRange)
{
  blitz::Array<Complex, 1> out = ZeroBased(output);
  int const count = imageRange.last() - imageRange.first() + 1;
  for (int k = 0; k < count; ++k)
  {
    out(outputRange.first() + k) = workLine(imageRange.first() + k);
  }
}

}  // namespace

void Homodyne::Apply(blitz::Array<Complex, 1> const& highPass,
                     blitz::Array<Complex, 1> const& lowPass,
                     blitz::Array<Complex, 1> const& kSpace)
{
  FillWorkLines(kSpace);
  CopyOut(highPass, myOutputRange, myHighPassLine, myImageRange);
  CopyOut(lowPass, myOutputRange, myLowPassLine, myImageRange);
}

void Homodyne::Apply(blitz::Array<Complex, 1> const& image, blitz::Array<Complex, 1> const& kSpace)
{
  FillWorkLines(kSpace);
  ApplyPhaseCorrection(myHighPassLine, myLowPassLine);
  Iterate(myHighPassLine, myLowPassLine, kSpace);
  CopyOut(image, myOutputRange, myHighPassLine, myImageRange);
}

// ---------------------------------------------------------------------------------------------
// Phase correction and refinement

void Homodyne::ApplyPhaseCorrection(blitz::Array<Complex, 1>& highPass,
                                    blitz::Array<Complex, 1> const& lowPass)
{
  // The magnitude routine fills its output without checking its size.
  if (myMagnitudeLine.extent(0) != lowPass.extent(0))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Magnitude line[%d] and low-pass line[%d] are not the same size.",
                         myMagnitudeLine.extent(0), lowPass.extent(0), true);
  }
  MDArray::ComplexToMagnitude<1>(myMagnitudeLine, lowPass);
  int const n = highPass.extent(0);
  if (n == 0)
  {
    return;
  }
  blitz::Array<Complex, 1> high = ZeroBased(highPass);
  blitz::Array<Complex, 1> const low = ZeroBased(lowPass);
  for (int i = 0; i < n; ++i)
  {
    high(i) = Complex(CorrectedReal(high(i), low(i), myMagnitudeLine(i)), 0.0f);
  }
}

void Homodyne::Iterate(blitz::Array<Complex, 1>& highPass, blitz::Array<Complex, 1>& lowPass,
                       blitz::Array<Complex, 1> const& kSpace)
{
  if (myIterations <= 0)
  {
    return;
  }
  // The raw acquired samples where the line reconstruction put them, zero elsewhere.
  blitz::Array<Complex, 1> measured(myLineSize);
  measured = Complex(0.0f, 0.0f);
  blitz::Array<Complex, 1> const acquired = ZeroBased(kSpace);
  int const count = myLineRange.last() - myLineRange.first() + 1;
  for (int k = 0; k < count; ++k)
  {
    measured(myLineRange.first() + k) = acquired(myKSpaceRange.first() + k);
  }

  blitz::Array<Complex, 1> low = ZeroBased(lowPass);
  for (int i = 0; i < low.extent(0); ++i)
  {
    low(i) = Complex(low(i).real() + PhaseConstant, low(i).imag());
  }

  blitz::Array<Complex, 1> high = ZeroBased(highPass);
  int const n = high.extent(0);
  for (int round = 0; round < myIterations; ++round)
  {
    // The low-pass phase back in.
    for (int i = 0; i < n; ++i)
    {
      Complex const l = low(i);
      float const m = std::abs(l);  // the C library's cabsf
      float const pr = l.real() / m;
      float const pi = l.imag() / m;
      Complex const h = high(i);
      high(i) = Complex(h.real() * pr - h.imag() * pi, h.real() * pi + h.imag() * pr);
    }
    myForwardTransformer.Execute(high.data());
    if (n > 0)
    {
      // The two unnormalised transforms have multiplied the samples by the line length.
      float const factor = 1.0f / static_cast<float>(n);
      for (int i = 0; i < n; ++i)
      {
        high(i) = Complex(high(i).real() * factor, high(i).imag() * factor);
      }
      for (int i = 0; i < n; ++i)
      {
        float const w = myMergeWindow(i);
        Complex const h = high(i);
        Complex const s = measured(i);
        high(i) =
            Complex(h.real() + w * (s.real() - h.real()), h.imag() + w * (s.imag() - h.imag()));
      }
    }
    myInverseTransformer.Execute(high.data());
    ApplyPhaseCorrection(highPass, lowPass);
  }
}

void Homodyne::ApplyPhaseCorrection(blitz::Array<Complex, 2>& highPass,
                                    blitz::Array<Complex, 2> const& lowPass)
{
  if (highPass.extent(0) != lowPass.extent(0) || highPass.extent(1) != lowPass.extent(1))
  {
    throw ReconException(VO_CODE_LOCATION, "High and low-pass images not the same shape.", true);
  }
  blitz::Array<Complex, 2> high = ZeroBased(highPass);
  blitz::Array<Complex, 2> const low = ZeroBased(lowPass);
  for (int j = 0; j < high.extent(1); ++j)
  {
    for (int i = 0; i < high.extent(0); ++i)
    {
      Complex const l = low(i, j);
      high(i, j) = Complex(CorrectedReal(high(i, j), l, std::abs(l)), 0.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Echo centre

int Homodyne::CalculateCenter(blitz::Array<Complex, 2> const& kSpace, int requestedCenter)
{
  float snr = 0.0f;
  return CalculateCenter(snr, kSpace, requestedCenter);
}

int Homodyne::CalculateCenter(float& snr, blitz::Array<Complex, 2> const& kSpace,
                              int requestedCenter)
{
  int const n = kSpace.extent(0);
  int const lines = kSpace.extent(1);
  // Requests of 2 or less than 1 profile only the line before the middle one.
  bool const oneLine = requestedCenter == 2 || requestedCenter <= 0;
  if (n < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "K-space has no samples along the readout. K-space[%d by %d]", n, lines,
                         true);
  }
  if (oneLine && lines < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "K-space needs two lines or more to profile its middle line. "
                         "K-space[%d by %d]",
                         n, lines, true);
  }

  blitz::Array<float, 1> profile(n);
  profile = 0.0f;
  blitz::Array<Complex, 2> const data = ZeroBased(kSpace);
  int const firstLine = oneLine ? lines / 2 - 1 : 0;
  int const lastLine = oneLine ? lines / 2 - 1 : lines - 1;
  for (int j = firstLine; j <= lastLine; ++j)
  {
    for (int i = 0; i < n; ++i)
    {
      float const magnitude = std::abs(data(i, j));  // the C library's cabsf
      profile(i) = profile(i) + magnitude * magnitude;
    }
  }

  int peakIndex = 0;
  snr = CalculateSnr(profile, peakIndex);
  if (requestedCenter <= 1)
  {
    return peakIndex;
  }

  // Half the position just before the running sum reaches 95 % of its total.
  float const total = profile(n - 1);
  int estimate = n / 2;
  if (total != 0.0f && !(std::fabs(total) <= FLT_MIN))
  {
    for (int i = 0; i < n; ++i)
    {
      profile(i) = profile(i) / total;
    }
    int last = 0;
    for (int i = 0; i < n; ++i)
    {
      if (profile(i) < 0.95f)
      {
        last = i;
      }
    }
    estimate = last / 2;
  }
  int result = std::max(estimate, peakIndex);
  if (requestedCenter >= 4 && requestedCenter < n / 2 && 0.9 * requestedCenter > result)
  {
    result = requestedCenter;
  }
  return result;
}

float Homodyne::CalculateSnr(blitz::Array<float, 1>& profile, int& peakIndex)
{
  blitz::Array<float, 1> x = ZeroBased(profile);
  int const n = x.extent(0);

  // Noise floor from the last tenth of the profile.
  int const noiseCount = static_cast<int>(n * 0.1);
  float mean = 0.0f;
  float threshold = 0.0f;
  if (noiseCount >= 1)
  {
    float sum = 0.0f;
    float squares = 0.0f;
    for (int i = n - 1; i >= n - noiseCount; --i)
    {
      sum = sum + x(i);
      squares = squares + x(i) * x(i);
    }
    float const count = static_cast<float>(noiseCount);
    mean = sum / count;
    float const variance = squares / count - mean * mean;
    float const deviation = std::sqrt(variance);
    threshold = 3.0f * deviation + mean;
  }
  for (int i = 0; i < n; ++i)
  {
    x(i) = x(i) > threshold ? x(i) - threshold : 0.0f;
  }

  // The strongest sample of the first half (the earliest of equal ones), and the running sum.
  peakIndex = 0;
  float peak = 0.0f;
  for (int i = 0; i < n; ++i)
  {
    if (x(i) > peak && i < n / 2)
    {
      peakIndex = i;
      peak = x(i);
    }
    if (i >= 1)
    {
      x(i) = x(i) + x(i - 1);
    }
  }
  if (std::fabs(mean) > FLT_MIN || std::isnan(mean))
  {
    return peak / mean;
  }
  return peak;
}

}  // namespace Cartesian2D
}  // namespace VoRecon
