// Processing controls for the k-space filter, the k-space transformer and the retrospective
// phase correction: every parameter they read, with plain settings that each test changes
// where it matters (Set replaces a value and its kind, Drop removes a parameter). Also the
// column-major data arrays those tests hand over.
#pragma once

#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"

#include <blitz/array.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <complex>
#include <string>
#include <vector>

namespace Cartesian2DTest
{

class KSpaceControl
{
public:
  // Fully sampled 64 x 64 data, Fermi window on, no shifts, chopping, scaling, blanking,
  // Wiener term, zero fill or homodyne.
  KSpaceControl() : myControl(VoRecon::Control::ProcessingControl::Create())
  {
    Set("HalfNex", false);
    Set("HalfEcho", false);
    Set("ThreeQuarterNexData", false);
    Set("FermiWidth", 2.0f);
    Set("FermiRadius", 24.0f);
    Set("FermiEccentricity", 1.0f);
    Set("RationalScalingFactor", 1.0f);
    Set("FrequencyShift", 0.0f);
    Set("PhaseShift", 0.0f);
    Set("TransformXRes", 64);
    Set("TransformYRes", 64);
    Set("BlankPointsLeft", 0);
    Set("BlankPointsRight", 0);
    Set("HomodyneCenter", 0);
    Set("WienerFilterOffset", 0);
    Set("WienerFilterEchoSpacing", 1.0f);
    Set("WienerFilterT2", 100.0f);
    Set("WienerFilterA", 0.0f);
    Set("WienerFilterB", 0.0f);
    Set("ChopX", false);
    Set("ChopY", false);
    Set("SkipFermiFilter", false);
    Set("SkipPhaseShiftFilter", false);
    Set("SkipTransformAndRationalScaling", false);
    Set("WienerFilterEnabled", false);
    Set("ZerofilledXRes", 64);
    Set("ZerofilledYRes", 64);
    Set("ZerofillXOffset", 0);
    Set("ZerofillYOffset", 0);
    Set("ZeroFillPartialKx", false);
    Set("ZeroFillPartialKy", false);
    Set("SkipXTransform", false);
    Set("SkipYTransform", false);
    Set("HomodyneTransitionWidth", 2);
    Set("HomodyneWindowWidth", 4);
    Set("HomodyneIterations", 0);
    typedef VoRecon::Cartesian2D::RetrospectivePhaseCorrection Retro;
    Set("AcquiredYRes", 16);
    Set("RetroPcComputationMode", Retro::ComputationMode::LeastSquares);
    Set("RetroPcRejectionMode", Retro::ChannelRejectionMode::NoRejection);
    Set("NumRefEchoTrains", 1);
  }

  template <class T>
  KSpaceControl& Set(std::string const& name, T const& value)
  {
    myControl->Erase(name);
    myControl->Add(boost::make_shared<VoRecon::Control::Param>(name, value));
    return *this;
  }

  // The filter settings that the reference script writes for a case: mode, filter extents
  // (returned in x and y), transform sizes, homodyne centre, Fermi radius, width and
  // eccentricity, scaling factor, shifts, chopping, blanking and the Wiener term.
  static KSpaceControl FromSettings(std::vector<double> const& s, int& x, int& y)
  {
    int const mode = static_cast<int>(s[0]);
    x = static_cast<int>(s[1]);
    y = static_cast<int>(s[2]);
    KSpaceControl control;
    control.Set("HalfNex", mode == 1345).Set("HalfEcho", mode == 5683);
    control.Set("ThreeQuarterNexData", mode == 2345);
    control.Set("TransformXRes", static_cast<int>(s[3]));
    control.Set("TransformYRes", static_cast<int>(s[4]));
    control.Set("HomodyneCenter", static_cast<int>(s[5]));
    control.Set("FermiRadius", static_cast<float>(s[6]));
    control.Set("FermiWidth", static_cast<float>(s[7]));
    control.Set("FermiEccentricity", static_cast<float>(s[8]));
    control.Set("RationalScalingFactor", static_cast<float>(s[9]));
    control.Set("FrequencyShift", static_cast<float>(s[10]));
    control.Set("PhaseShift", static_cast<float>(s[11]));
    control.Set("ChopX", s[12] != 0.0).Set("ChopY", s[13] != 0.0);
    control.Set("BlankPointsLeft", static_cast<int>(s[14]));
    control.Set("BlankPointsRight", static_cast<int>(s[15]));
    control.Set("WienerFilterEnabled", s[16] != 0.0);
    control.Set("WienerFilterOffset", static_cast<int>(s[17]));
    control.Set("WienerFilterEchoSpacing", static_cast<float>(s[18]));
    control.Set("WienerFilterT2", static_cast<float>(s[19]));
    control.Set("WienerFilterA", static_cast<float>(s[20]));
    control.Set("WienerFilterB", static_cast<float>(s[21]));
    return control;
  }

  KSpaceControl& Drop(std::string const& name)
  {
    myControl->Erase(name);
    return *this;
  }

  VoRecon::Control::ProcessingControl const& operator*() const { return *myControl; }

private:
  boost::shared_ptr<VoRecon::Control::ProcessingControl> myControl;
};

// A column-major array of the extents filled with value.
inline blitz::Array<std::complex<float>, 2> Filled(
    int x, int y, std::complex<float> value = std::complex<float>(0.0f, 0.0f))
{
  blitz::Array<std::complex<float>, 2> a(x, y, blitz::ColumnMajorArray<2>());
  a = value;
  return a;
}

}  // namespace Cartesian2DTest
