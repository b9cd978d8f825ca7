// The cases that the numpy reference (gradwarp_reference.py) checks: each test collects its
// cases, one line each, and runs the reference once over all of them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gtest/gtest.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Gradwarp/GradientCoilSphericalHarmonics.h"
#include "support/ChildProcess.h"

namespace GradwarpTest
{

class ReferenceCases
{
public:
  // A term member's wedge after c times its term was added into a zero wedge: "terms3" with
  // the 12 wedge_setup arguments and 56 entries, "terms2" with the 9 WedgeSetup arguments and
  // 21 entries.
  void AddTerm(std::string const& kind, std::string const& name, float c,
               std::vector<float> const& setup, float const* wedge, int entries);

  // The four maps of one slice from a functor ("expanded" or "recursive") with the given
  // access value, and the tolerances in pixels and in weight.
  struct Maps
  {
    std::string functor;
    int access;
    unsigned int xSize;
    unsigned int ySize;
    unsigned int slices;
    int slice;
    float frequencyScale;
    float phaseScale;
    float sliceScale;
    VoRecon::Point3D shift;
    VoRecon::SliceCorners first;
    VoRecon::SliceCorners last;
    VoRecon::GradientCoilSphericalHarmonics coefficients;
    float locationTolerance;
    float weightTolerance;
  };
  void AddMaps(Maps const& maps, blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
               blitz::Array<float, 2> const& z, blitz::Array<float, 2> const& weight);

  std::size_t Count() const { return myCount; }

  // Writes the cases to a file and runs the reference over it.
  VoTest::ProcessResult Run() const;

  // Runs the reference: a success when it exits with 0 and says it checked every case; else
  // a failure that shows its exit code and its output.
  ::testing::AssertionResult Checked() const;

private:
  std::ostringstream myLines;
  std::size_t myCount = 0;
};

}  // namespace GradwarpTest
