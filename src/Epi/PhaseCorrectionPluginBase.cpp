#include "Epi/PhaseCorrectionPluginBase.h"

#include <cmath>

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
}

PhaseCorrectionPluginBase::PhaseCorrectionPluginBase(
    VoRecon::Control::ProcessingControl const& control)
    : myApplyLinearPhaseCorrection(control.Value<bool>("ApplyLinearPhaseCorrection")),
      myApplyConstantPhaseCorrection(control.Value<bool>("ApplyConstantPhaseCorrection")),
      myPhaseCorrectionMap(blitz::ColumnMajorArray<2>())
{
  int const xRes = NonNegative(control, "AcquiredXRes");
  int const yRes = NonNegative(control, "AcquiredYRes");
  myPhaseCorrectionMap.resize(xRes, yRes);
}

PhaseCorrectionPluginBase::~PhaseCorrectionPluginBase() {}

ComplexFrame& PhaseCorrectionPluginBase::ComputePhaseCorrectionMapFromCoefficients(
    blitz::Array<float, 1> const& linearCoefs, blitz::Array<float, 1> const& constantCoefs)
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
  int const half = samples / 2;
  int const linearBase = linearCoefs.lbound(0);
  int const constantBase = constantCoefs.lbound(0);
  std::complex<float>* element = myPhaseCorrectionMap.data();

  if (myApplyLinearPhaseCorrection)
  {
    for (int y = 0; y < views; ++y)
    {
      float const linear = linearCoefs(linearBase + y);
      float const constant =
          myApplyConstantPhaseCorrection ? constantCoefs(constantBase + y) : 0.0f;
      for (int x = 0; x < samples; ++x)
      {
        float const ramp = static_cast<float>(x - half) * linear;
        // Without the constant term nothing is added, not even a zero (-0 stays -0).
        float const theta = myApplyConstantPhaseCorrection ? ramp + constant : ramp;
        *element++ = std::complex<float>(std::cos(theta), std::sin(theta));
      }
    }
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
    myPhaseCorrectionMap = std::complex<float>(1.0f, 0.0f);
  }
  return myPhaseCorrectionMap;
}

}  // namespace Epi
}  // namespace VoRecon
