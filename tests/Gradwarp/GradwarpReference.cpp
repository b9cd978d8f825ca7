/*
 * Collects reference cases as text, one line per AddTerm or AddMaps call, and counts them. Run
 * writes the lines to a temporary file and runs the Python reference script over it. Checked
 * passes only when the script exits with 0 and prints exactly "checked N" for that count, so each
 * added line must be one the script checks. Floats are written with max_digits10 digits, so the
 * script reads back the same float values.
 */
#include "Gradwarp/GradwarpReference.h"

#include <iomanip>
#include <limits>

#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace GradwarpTest
{

namespace
{

void Write(std::ostream& out, VoRecon::Point3D const& point)
{
  out << ' ' << point.x << ' ' << point.y << ' ' << point.z;
}

void Write(std::ostream& out, VoRecon::SliceCorners const& corners)
{
  Write(out, corners.UL);
  Write(out, corners.UR);
  Write(out, corners.LL);
}

// The x index varies fastest, with each y line written in turn; the reader must take the same
// order.
void Write(std::ostream& out, blitz::Array<float, 2> const& map)
{
  for (int y = map.lbound(1); y <= map.ubound(1); ++y)
  {
    for (int x = map.lbound(0); x <= map.ubound(0); ++x)
    {
      out << ' ' << map(x, y);
    }
  }
}

}  // namespace

void ReferenceCases::AddTerm(std::string const& kind, std::string const& name, float c,
                             std::vector<float> const& setup, float const* wedge, int entries)
{
  // Setting the precision on every call keeps each line's floats exact even when AddTerm is the
  // first call on the stream.
  myLines << std::setprecision(std::numeric_limits<float>::max_digits10) << kind << ' ' << name
          << ' ' << c;
  for (float value : setup)
  {
    myLines << ' ' << value;
  }
  for (int e = 0; e < entries; ++e)
  {
    myLines << ' ' << wedge[e];
  }
  myLines << '\n';
  ++myCount;
}

void ReferenceCases::AddMaps(Maps const& maps, blitz::Array<float, 2> const& x,
                             blitz::Array<float, 2> const& y, blitz::Array<float, 2> const& z,
                             blitz::Array<float, 2> const& weight)
{
  std::ostream& out = myLines;
  out << std::setprecision(std::numeric_limits<float>::max_digits10) << "maps " << maps.functor
      << ' ' << maps.access << ' ' << maps.xSize << ' ' << maps.ySize << ' ' << maps.slices << ' '
      << maps.slice << ' ' << maps.frequencyScale << ' ' << maps.phaseScale << ' '
      << maps.sliceScale;
  Write(out, maps.shift);
  Write(out, maps.first);
  Write(out, maps.last);
  out << ' ' << maps.coefficients.GRADWARPTYPE;
  // GRADWARPTYPE is written separately above, so the loop starts at word 1.
  for (int word = 1; word < VoRecon::GradientCoilSphericalHarmonics::Words; ++word)
  {
    out << ' ' << maps.coefficients.CoefficientWord(word);
  }
  out << ' ' << maps.locationTolerance << ' ' << maps.weightTolerance;
  Write(out, x);
  Write(out, y);
  Write(out, z);
  Write(out, weight);
  out << '\n';
  ++myCount;
}

VoTest::ProcessResult ReferenceCases::Run() const
{
  // The directory lives until Run returns, so the file still exists while the script reads it.
  VoTest::TempDirectory const directory("vo-gradwarp-");
  std::string const fixture = directory.File("cases.txt");
  VoTest::WriteFile(fixture, myLines.str());
  std::string const script =
      VoTest::ReadFile(VoTest::SourcePath("tests/Gradwarp/gradwarp_reference.py"));
  return VoTest::RunPython(script, {fixture});
}

::testing::AssertionResult ReferenceCases::Checked() const
{
  VoTest::ProcessResult const result = Run();
  std::string const expected = "checked " + std::to_string(myCount);
  // The output must match exactly, trailing newline included, so any extra line the script prints
  // fails the check.
  if (result.exitCode == 0 && result.output == expected + "\n")
  {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the reference should exit with 0 and print \"" << expected << "\"; it exited with "
         << result.exitCode << " and printed:\n"
         << result.output;
}

}  // namespace GradwarpTest
