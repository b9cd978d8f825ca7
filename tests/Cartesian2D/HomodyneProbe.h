// The homodyne reconstructor with its working parts opened up: the tests drive Setup and the
// line operations directly and read the filters, the window and the placement they made.
#pragma once

#include "Cartesian2D/Homodyne.h"
#include "support/ReconMessage.h"

#include <string>
#include <utility>

namespace Cartesian2DTest
{

class HomodyneProbe : public VoRecon::Cartesian2D::Homodyne
{
public:
  using Homodyne::Apply;
  using Homodyne::ApplyPhaseCorrection;
  using Homodyne::Homodyne;
  using Homodyne::Iterate;
  using Homodyne::Setup;

  blitz::Array<Complex, 1>& HighPassLine() { return myHighPassLine; }
  blitz::Array<Complex, 1>& LowPassLine() { return myLowPassLine; }
  blitz::Array<float, 1>& HighPassFilter() { return myHighPassFilter; }
  blitz::Array<float, 1>& LowPassFilter() { return myLowPassFilter; }
  blitz::Array<float, 1>& MergeWindow() { return myMergeWindow; }
  blitz::Array<float, 1>& MagnitudeLine() { return myMagnitudeLine; }
  blitz::Range& LineRange() { return myLineRange; }
  blitz::Range& KSpaceRange() { return myKSpaceRange; }
  blitz::Range& FilterRange() { return myFilterRange; }
  blitz::Range& ImageRange() { return myImageRange; }
  blitz::Range& OutputRange() { return myOutputRange; }
  int FilterCenter() const { return myFilterCenter; }
};

// A range as "(first, last, stride)".
inline std::string Text(blitz::Range const& range)
{
  return "(" + std::to_string(range.first()) + ", " + std::to_string(range.last()) + ", " +
         std::to_string(range.stride()) + ")";
}

// What a recon exception tells, its operation named with its file: "File::Operation: message".
template <class Statement>
std::string ReconMessage(Statement&& statement)
{
  return VoTest::ReconMessage(std::forward<Statement>(statement),
                              VoTest::ReconSite::FileAndFunction);
}

}  // namespace Cartesian2DTest
