/*
 * Holds a complex map of per-view phase-correction phasors, samples by views in column-major
 * order, and fills it from linear and constant coefficient vectors. The constructors size the map
 * and the per-view scratch through SizeWork. ComputeMap checks the coefficient lengths, then
 * chooses the linear sweep, a constant-only fill or all ones according to the two term switches.
 * MapOfCoefficients records the bit patterns of the coefficients it last used and reuses the map
 * while they match. ComputePhaseCorrectionMapFromCoefficients drops that record, because its
 * caller receives a writable map.
 */
#include "Epi/PhaseCorrectionPluginBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Control/ProcessingControl.h"
#include "Epi/EpiException.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

using ComplexFrame = blitz::Array<std::complex<float>, 2>;

// Reads an integer parameter meant as a map extent and refuses a negative value, naming the
// parameter in the message.
int NonNegative(VoRecon::Control::ProcessingControl const& control, char const* name)
{
  int const value = control.Value<int>(name);
  if (value < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The phase-correction map cannot have %d samples: parameter %s is "
                         "negative.",
                         value, std::string(name), false);
  }
  return value;
}

// More coefficients than views are accepted and the extra ones are ignored; only fewer than views
// is refused.
void CheckLength(blitz::Array<float, 1> const& coefficients, int views, char const* kind)
{
  if (coefficients.extent(0) < views)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The phase-correction map has %d views, but only %d %s coefficients "
                         "were given.",
                         views, coefficients.extent(0), std::string(kind), false);
  }
}

}  // namespace

// Gives an empty 0 by 0 map with both terms switched on. SizeWork is not called; with zero views
// there is nothing for it to size.
PhaseCorrectionPluginBase::PhaseCorrectionPluginBase()
    : myApplyLinearPhaseCorrection(true),
      myApplyConstantPhaseCorrection(true),
      myPhaseCorrectionMap(0, 0, blitz::ColumnMajorArray<2>())
{
}

PhaseCorrectionPluginBase::PhaseCorrectionPluginBase(unsigned int xRes, unsigned int yRes)
    : myApplyLinearPhaseCorrection(true),
      myApplyConstantPhaseCorrection(true),
      myPhaseCorrectionMap(static_cast<int>(xRes), static_cast<int>(yRes),
                           blitz::ColumnMajorArray<2>())
{
  SizeWork();
}

// The map starts empty and is resized only after both extents pass NonNegative, so a negative
// parameter throws before the map is sized.
PhaseCorrectionPluginBase::PhaseCorrectionPluginBase(
    VoRecon::Control::ProcessingControl const& control)
    : myApplyLinearPhaseCorrection(control.Value<bool>("ApplyLinearPhaseCorrection")),
      myApplyConstantPhaseCorrection(control.Value<bool>("ApplyConstantPhaseCorrection")),
      myPhaseCorrectionMap(blitz::ColumnMajorArray<2>())
{
  int const xRes = NonNegative(control, "AcquiredXRes");
  int const yRes = NonNegative(control, "AcquiredYRes");
  myPhaseCorrectionMap.resize(xRes, yRes);
  SizeWork();
}

PhaseCorrectionPluginBase::~PhaseCorrectionPluginBase() {}

// Sizes every per-view buffer to the map's view count. It must run after any change to the map's
// extents, because FillLinearMap and the kept records index these buffers by view. Clearing the
// flag keeps a map of old extents from being reused.
void PhaseCorrectionPluginBase::SizeWork()
{
  std::size_t const views = static_cast<std::size_t>(myPhaseCorrectionMap.extent(1));
  myLinear.assign(views, 0.0f);
  myConstant.assign(views, 0.0f);
  myRotationReal.assign(views, 0.0);
  myRotationImag.assign(views, 0.0);
  myStepReal.assign(views, 0.0);
  myStepImag.assign(views, 0.0);
  myMapIsKept = false;
  myKeptLinear.assign(views, 0u);
  myKeptConstant.assign(views, 0u);
}

// Always recomputes the map. Because the flag is cleared, the next MapOfCoefficients call
// recomputes too, even when its coefficients are the same.
ComplexFrame& PhaseCorrectionPluginBase::ComputePhaseCorrectionMapFromCoefficients(
    blitz::Array<float, 1> const& linearCoefs, blitz::Array<float, 1> const& constantCoefs)
{
  // The caller may change the map through the reference it gets.
  myMapIsKept = false;
  ComputeMap(linearCoefs, constantCoefs);
  return myPhaseCorrectionMap;
}

ComplexFrame const& PhaseCorrectionPluginBase::MapOfCoefficients(
    blitz::Array<float, 1> const& linearCoefs, blitz::Array<float, 1> const& constantCoefs)
{
  // Reuse needs both the flag and a bitwise match of each enabled term over its first views
  // entries.
  if (myMapIsKept && MadeOf(linearCoefs, constantCoefs))
  {
    return myPhaseCorrectionMap;
  }
  // Cleared first, so the flag is true only once the map and the records describe the same
  // coefficients again.
  myMapIsKept = false;
  ComputeMap(linearCoefs, constantCoefs);
  int const views = myPhaseCorrectionMap.extent(1);
  auto const keep = [views](std::vector<std::uint32_t>& kept, blitz::Array<float, 1> const& from)
  {
    for (int y = 0; y < views; ++y)
    {
      // Records the float's bits rather than its value. Compared as bits, a NaN matches itself and
      // -0 differs from +0, so equal records mean identical inputs to ComputeMap.
      std::memcpy(&kept[static_cast<std::size_t>(y)], &from(from.lbound(0) + y), sizeof(float));
    }
  };
  // A term that is switched off is neither recorded here nor compared by MadeOf, since ComputeMap
  // never reads it.
  if (myApplyLinearPhaseCorrection)
  {
    keep(myKeptLinear, linearCoefs);
  }
  if (myApplyConstantPhaseCorrection)
  {
    keep(myKeptConstant, constantCoefs);
  }
  myMapIsKept = true;
  return myPhaseCorrectionMap;
}

// Returns true when each enabled term's vector has at least views entries whose bits equal the
// recorded ones. Entries beyond views are not compared, just as ComputeMap reads only the first
// views entries.
bool PhaseCorrectionPluginBase::MadeOf(blitz::Array<float, 1> const& linearCoefs,
                                       blitz::Array<float, 1> const& constantCoefs) const
{
  int const views = myPhaseCorrectionMap.extent(1);
  auto const same =
      [views](std::vector<std::uint32_t> const& kept, blitz::Array<float, 1> const& given)
  {
    if (given.extent(0) < views)
    {
      return false;  // ComputeMap refuses it
    }
    for (int y = 0; y < views; ++y)
    {
      std::uint32_t bits;
      std::memcpy(&bits, &given(given.lbound(0) + y), sizeof(float));
      if (bits != kept[static_cast<std::size_t>(y)])
      {
        return false;
      }
    }
    return true;
  };
  return (!myApplyLinearPhaseCorrection || same(myKeptLinear, linearCoefs)) &&
         (!myApplyConstantPhaseCorrection || same(myKeptConstant, constantCoefs));
}

// Both enabled lengths are checked before any element is written, so a refused call leaves the map
// exactly as it was.
void PhaseCorrectionPluginBase::ComputeMap(blitz::Array<float, 1> const& linearCoefs,
                                           blitz::Array<float, 1> const& constantCoefs)
{
  int const samples = myPhaseCorrectionMap.extent(0);
  int const views = myPhaseCorrectionMap.extent(1);
  if (myApplyLinearPhaseCorrection)
  {
    CheckLength(linearCoefs, views, "linear");
  }
  if (myApplyConstantPhaseCorrection)
  {
    CheckLength(constantCoefs, views, "constant");
  }
  int const constantBase = constantCoefs.lbound(0);
  // The constant-only fill walks the map's storage in order with x fastest, which relies on the
  // column-major layout the constructors give it. Each view's phasor is computed once in single
  // precision and repeated along the readout.
  std::complex<float>* element = myPhaseCorrectionMap.data();

  if (myApplyLinearPhaseCorrection)
  {
    FillLinearMap(linearCoefs, constantCoefs);
  }
  else if (myApplyConstantPhaseCorrection)
  {
    for (int y = 0; y < views; ++y)
    {
      float const constant = constantCoefs(constantBase + y);
      std::complex<float> const phasor(std::cos(constant), std::sin(constant));
      for (int x = 0; x < samples; ++x)
      {
        *element++ = phasor;
      }
    }
  }
  else
  {
    // With neither term switched on, the map is the identity: every element is 1.
    myPhaseCorrectionMap = std::complex<float>(1.0f, 0.0f);
  }
}

// The phasors exp(i theta) of theta = float(x') * lin + con in single precision, one per
// element. Instead of a single-precision sine and cosine per element, which would take most of
// a correction's time, each view's phasors come from a double-precision rotation by lin per
// readout sample, started at x' = 0 from exp(i con) and run towards both ends, with the
// difference between the single-precision angle and the exact one put back by a short series.
// What is rounded to single precision is then the phasor of the single-precision angle to
// about 1e-14: the correctly rounded value, as the single-precision functions give it (within
// one unit in the last place). Views whose angles reach beyond 1e4 radians, or are not finite,
// use the single-precision functions themselves.
void PhaseCorrectionPluginBase::FillLinearMap(blitz::Array<float, 1> const& linearCoefs,
                                              blitz::Array<float, 1> const& constantCoefs)
{
  int const samples = myPhaseCorrectionMap.extent(0);
  int const views = myPhaseCorrectionMap.extent(1);
  int const half = samples / 2;
  bool const withConstant = myApplyConstantPhaseCorrection;
  std::complex<float>* const map = myPhaseCorrectionMap.data();
  float* const linear = myLinear.data();
  float* const constant = myConstant.data();
  double* const real = myRotationReal.data();
  double* const imag = myRotationImag.data();
  double* const stepReal = myStepReal.data();
  double* const stepImag = myStepImag.data();
  // For each view, the coefficients are copied (the constant as zero when that term is off). The
  // rotation starts at exp(i con) and the step is exp(i lin), both in double.
  for (int y = 0; y < views; ++y)
  {
    linear[y] = linearCoefs(linearCoefs.lbound(0) + y);
    constant[y] = withConstant ? constantCoefs(constantCoefs.lbound(0) + y) : 0.0f;
    real[y] = std::cos(static_cast<double>(constant[y]));
    imag[y] = std::sin(static_cast<double>(constant[y]));
    stepReal[y] = std::cos(static_cast<double>(linear[y]));
    stepImag[y] = std::sin(static_cast<double>(linear[y]));
  }

  // From x' = 0 upwards, then from x' = -1 downwards (the rotation turned back one step).
  // Without the constant term the constant is +0, which changes no angle but -0 into +0.
  float* const values = reinterpret_cast<float*>(map);
  // The map's floats interleave real and imaginary parts, so sample x of view y sits at float 2x +
  // 2 * samples * y.
  long const lineValues = 2L * samples;
  auto const sweep = [&](int first, int end, int direction)
  {
    double const turn = static_cast<double>(direction);
    for (int x = first; x != end; x += direction)
    {
      // Positions are centred on half. With 8 samples, half is 4: the upward sweep covers x = 4..7
      // at positions 0..3, and the downward sweep covers x = 3..0 at positions -1..-4.
      int const position = x - half;
      double const exactPosition = static_cast<double>(position);
      float const floatPosition = static_cast<float>(position);
      float* const column = values + 2L * x;
      for (int y = 0; y < views; ++y)
      {
        float const theta = floatPosition * linear[y] + constant[y];
        double const exact =
            exactPosition * static_cast<double>(linear[y]) + static_cast<double>(constant[y]);
        // d is the rounding error of the single-precision angle against the double one. The
        // rotation holds exp(i exact), so multiplying it by the series for exp(i d) gives the
        // phasor of theta itself.
        double const d = static_cast<double>(theta) - exact;
        double const d2 = d * d;
        // The series keeps terms up to d^4 for the cosine and d^3 for the sine.
        double const cosine = 1.0 - 0.5 * d2 + d2 * d2 * (1.0 / 24.0);
        double const sine = d - d * d2 * (1.0 / 6.0);
        double const re = real[y];
        double const im = imag[y];
        column[lineValues * y] = static_cast<float>(re * cosine - im * sine);
        column[lineValues * y + 1] = static_cast<float>(re * sine + im * cosine);
        // The direction flips the sign of the step's sine, so the downward sweep rotates by exp(-i
        // lin) per sample.
        double const stepSine = turn * stepImag[y];
        real[y] = re * stepReal[y] - im * stepSine;
        imag[y] = re * stepSine + im * stepReal[y];
      }
    }
  };
  sweep(half, samples, 1);
  // The rotation is restarted from the constant rather than carried on from the upward sweep,
  // which has reached the far end. The downward sweep starts one step below position 0.
  for (int y = 0; y < views; ++y)
  {
    double const c = std::cos(static_cast<double>(constant[y]));
    double const s = std::sin(static_cast<double>(constant[y]));
    real[y] = c * stepReal[y] + s * stepImag[y];  // exp(i (con - lin))
    imag[y] = s * stepReal[y] - c * stepImag[y];
  }
  sweep(half - 1, -1, -1);

  // An upper bound on |position|: with 8 samples the positions run -4..3 and reach is 4; with 7
  // samples they run -3..3 and reach is 4.
  double const reach = static_cast<double>(std::max(half, samples - half));
  for (int y = 0; y < views; ++y)
  {
    double const largest = reach * std::fabs(static_cast<double>(linear[y])) +
                           std::fabs(static_cast<double>(constant[y]));
    // A NaN or infinite bound fails this test as well, so such views are also redone with the
    // single-precision functions.
    if (largest <= 1e4)
    {
      continue;
    }
    for (int x = 0; x < samples; ++x)
    {
      float const theta = static_cast<float>(x - half) * linear[y] + constant[y];
      // Overwrites what the sweeps wrote for this view, at the same column-major index the float
      // view used.
      map[x + static_cast<long>(samples) * y] =
          std::complex<float>(std::cos(theta), std::sin(theta));
    }
  }
}

}  // namespace Epi
}  // namespace VoRecon
