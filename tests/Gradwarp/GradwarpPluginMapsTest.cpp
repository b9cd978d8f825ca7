// The driver's services beside the runs: the slice dependency map from the error-map cache,
// volume runs with the cache's maps, and the void-pixel map dumps (read back with h5py).
#include <stdexcept>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/SliceDependencyMap.h"
#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/FunctorFixtures.h"
#include "Gradwarp/GradientUtils.h"
#include "Gradwarp/Gradwarp.h"
#include "Gradwarp/GradwarpPlugin.h"
#include "Gradwarp/PluginFixtures.h"
#include "Gradwarp/WarpFixtures.h"
#include "support/ArrayCompare.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"

namespace
{

using GradwarpTest::Image;
using ::testing::HasSubstr;
using VoRecon::GradientType;
using VoRecon::GradwarpMode;
using VoRecon::GradwarpPlugin;

// The process-wide error-map cache computes once per process, for the first control that asks:
// every test here that uses it asks with this stack (12 slices in two acquisitions, 32 x 32
// pixels, the TAVON coefficients).
unsigned int const StackSlices = 12;
// Pixels along both in-plane dimensions of the cached stack.
int const StackSize = 32;

VoRecon::SliceInfoTable ProcessStack()
{
  // Twelve slices in two acquisitions; slice g belongs to acquisition g % 2, as the map checks
  // below show.
  return GradwarpTest::AxialStack(StackSlices, 2);
}

boost::shared_ptr<VoRecon::Control::ProcessingControl> ProcessControl()
{
  // Every test that reaches the process-wide cache builds its control here, so the first control
  // to fill the cache matches all later ones.
  return GradwarpTest::GradwarpControl(ProcessStack(), StackSize, StackSize, GradwarpMode::ThreeD);
}

VoRecon::GradientCoilSphericalHarmonics Tavon()
{
  // Value-initialised first, so any field the fill leaves alone is zero.
  VoRecon::GradientCoilSphericalHarmonics record{};
  VoRecon::GradientUtils::FillTAVONGradientCoefficients(record);
  return record;
}

// The dependency range of every slice, from a volume functor of the stack.
std::vector<blitz::TinyVector<int, 2>> IndependentRanges()
{
  // The expectation comes from a functor built directly, not from the plugin or the cache: one
  // functor over the whole stack with unit scalings and the first slice's shifts.
  VoRecon::SliceInfoTable const table = ProcessStack();
  VoRecon::ExpandedSphericalHarmonicFunction functor(
      Tavon(), StackSize, StackSize, StackSlices,
      VoRecon::ExpandedSphericalHarmonicFunction::AccessType::ThreeD);
  functor.UpdateSliceInfo(table.FirstSliceCorners(), table.LastSliceCorners(), 1, 1, 1,
                          table.FirstSliceShifts());
  std::vector<blitz::TinyVector<int, 2>> ranges(StackSlices);
  for (unsigned int g = 0; g < StackSlices; ++g)
  {
    // Writes the first and last slice that slice g draws on into ranges[g].
    VoRecon::Gradwarp::GetMinMaxDependencyForSlice(static_cast<int>(g), functor, ranges[g]);
  }
  return ranges;
}

TEST(GradwarpPluginMaps, DependencyMapTakesEachAcquiredSlicesRange)
{
  auto const control = ProcessControl();
  GradwarpPlugin const plugin(*control, GradwarpMode::ThreeD, GradientType::TAVON);
  VoRecon::SliceDependencyMap map;
  plugin.FillDependencyMap(map, *control);
  ASSERT_EQ(StackSlices, map.SliceCount());
  std::vector<blitz::TinyVector<int, 2>> const ranges = IndependentRanges();
  for (unsigned int g = 0; g < StackSlices; ++g)
  {
    SCOPED_TRACE(g);
    // Acquisitions alternate: slice 5 is acquisition 1, slice index 2 within it.
    EXPECT_EQ(g % 2, map.AcquisitionIndex(g));
    EXPECT_EQ(g / 2, map.SliceIndex(g));
    EXPECT_EQ(static_cast<unsigned int>(ranges[g][0]), map.FirstDependentSlice(g));
    EXPECT_EQ(static_cast<unsigned int>(ranges[g][1]), map.LastDependentSlice(g));
  }
  // The ranges at the two ends stay inside the stack.
  EXPECT_EQ(0u, map.FirstDependentSlice(0));
  EXPECT_EQ(StackSlices - 1, map.LastDependentSlice(StackSlices - 1));

  // "MedalEnabled" false: the kissoffs are not read.
  GradwarpTest::Set(*control, "MedalEnabled", false);
  // Eleven kissoffs would clamp every range, so slice 0 still starting at 0 shows the value was
  // ignored.
  GradwarpTest::Set(*control, "MedalOriginalKissoffs", 11u);
  VoRecon::SliceDependencyMap same;
  plugin.FillDependencyMap(same, *control);
  EXPECT_EQ(0u, same.FirstDependentSlice(0));
}

// With "MedalEnabled" the first and last kissoff slices are never drawn on; kissoffs that meet
// in the middle are refused.
TEST(GradwarpPluginMaps, MedalKissoffsClampTheRanges)
{
  auto const control = ProcessControl();
  GradwarpPlugin const plugin(*control, GradwarpMode::ThreeD, GradientType::TAVON);
  GradwarpTest::Set(*control, "MedalEnabled", true);
  GradwarpTest::Set(*control, "MedalOriginalKissoffs", 2u);
  VoRecon::SliceDependencyMap map;
  plugin.FillDependencyMap(map, *control);
  std::vector<blitz::TinyVector<int, 2>> const ranges = IndependentRanges();
  for (unsigned int g = 0; g < StackSlices; ++g)
  {
    SCOPED_TRACE(g);
    // With 2 kissoffs at each end of 12 slices, slices 0, 1, 10 and 11 are cut off, so every range
    // is held within [2, 9]: a range starting at 0 becomes 2 and one ending at 11 becomes 9.
    auto clamp = [](int v)
    {
      return static_cast<unsigned int>(std::min(std::max(v, 2), 9));
    };
    EXPECT_EQ(clamp(ranges[g][0]), map.FirstDependentSlice(g));
    EXPECT_EQ(clamp(ranges[g][1]), map.LastDependentSlice(g));
  }
  EXPECT_EQ(2u, map.FirstDependentSlice(0));
  EXPECT_EQ(9u, map.LastDependentSlice(StackSlices - 1));

  // Six at each end cover all 12 slices, leaving none between them.
  GradwarpTest::Set(*control, "MedalOriginalKissoffs", 6u);
  VoRecon::SliceDependencyMap refused;
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::ReconException>([&] { plugin.FillDependencyMap(refused, *control); }),
      HasSubstr("6 kissoff slices at each end of a stack of 12 slices"));
  // The refused call leaves the map empty: nothing is written before the check.
  EXPECT_TRUE(refused.IsEmpty());
  // MedalEnabled is still true, so the kissoff count is now required and its absence is an error.
  control->Erase("MedalOriginalKissoffs");
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::ReconException>([&] { plugin.FillDependencyMap(refused, *control); }),
      HasSubstr("Param with key MedalOriginalKissoffs not found."));
}

// The cache's maps give what the plugin's own functor gives, for every slab start.
TEST(GradwarpPluginMaps, VolumeRunsWithTheCachesMapsEqualTheFunctorRuns)
{
  auto const control = ProcessControl();
  VoRecon::SliceDependencyMap map;
  for (VoRecon::InterpolationType kernel :
       {VoRecon::InterpolationType::BiCubic, VoRecon::InterpolationType::BiCubicBSpline})
  {
    SCOPED_TRACE(static_cast<int>(kernel));
    GradwarpTest::Set(*control, "InterpolationType", kernel);
    // The plugin is built after the kernel is set, so each pass uses that kernel for both runs.
    GradwarpPlugin plugin(*control, GradwarpMode::ThreeD, GradientType::TAVON);
    // Filling the dependency map comes before the runs with precomputed maps in every pass.
    plugin.FillDependencyMap(map, *control);
    for (unsigned int slice : {0u, 5u, 11u})
    {
      SCOPED_TRACE(slice);
      // The five-slice slab starts two slices before the target, held at 0: slice 0 uses first 0,
      // slice 5 uses 3 and slice 11 uses 9.
      unsigned int const first = slice < 2 ? 0 : slice - 2;
      blitz::Array<float, 3> slab(StackSize, StackSize, 5, blitz::ColumnMajorArray<3>());
      blitz::firstIndex i;
      blitz::secondIndex j;
      blitz::thirdIndex k;
      // The values change with x, y and the absolute slice k + first, so a run reading the wrong
      // slab offset gives a different image.
      slab = 2.0f + blitz::sin(0.25f * i + 0.1f * j) + 0.3f * (k + first);
      blitz::Array<float, 2> byFunctor = Image(StackSize, StackSize);
      blitz::Array<float, 2> byCache = Image(StackSize, StackSize);
      plugin.Run(byFunctor, slab, slice, first);
      plugin.RunWithPreComputedMaps(byCache, slab, slice, first);
      // Zero tolerance: the cache's maps must give bit-equal output to the functor run.
      EXPECT_TRUE(VoTest::ArrayNear(byCache, byFunctor, VoTest::Elementwise(0.0)));
    }
    blitz::Array<float, 3> slab(StackSize, StackSize, 2, blitz::ColumnMajorArray<3>());
    blitz::Array<float, 2> image = Image(StackSize, StackSize);
    // Slice 12 is one past the last slice of the 12-slice stack.
    EXPECT_THAT(VoTest::ErrorOf<VoTest::ReconException>(
                    [&] { plugin.RunWithPreComputedMaps(image, slab, StackSlices, 0); }),
                HasSubstr("holds no error map for geometric slice 12"));
  }
  // In-plane mode: nothing happens.
  GradwarpPlugin inPlane(*control, GradwarpMode::TwoD, GradientType::TAVON);
  blitz::Array<float, 3> slab(StackSize, StackSize, 2, blitz::ColumnMajorArray<3>());
  slab = 1.0f;
  blitz::Array<float, 2> image = Image(StackSize, StackSize);
  image = 4.0f;
  // In-plane mode leaves the image at 4 everywhere.
  inPlane.RunWithPreComputedMaps(image, slab, 1, 0);
  EXPECT_TRUE(blitz::all(image == 4.0f));
}

// ---------------------------------------------------------------------------------------------
// Void-pixel maps

char const* const DirectoryVariable = "VO_GRADWARP_DUMP_TEST_DIRECTORY";

// Width and height differ, so a transposed dump fails the h5py shape check (16, 20), which is
// (DumpY, DumpX).
int const DumpX = 20;
int const DumpY = 16;

// A plugin whose phase field of view is scaled down, so that the outer rows have no source.
boost::shared_ptr<VoRecon::Control::ProcessingControl> DumpControl(GradwarpMode mode)
{
  auto const control =
      GradwarpTest::GradwarpControl(GradwarpTest::AxialStack(4), DumpX, DumpY, mode);
  // A phase scaling of 0.8 makes some outer rows map to locations outside the data.
  GradwarpTest::Set(*control, "PhasePixelScaling", 0.8f);
  return control;
}

// "1" where the location lies in the data, "0" where not, first index fastest.
std::string ExpectedVoidMap(VoRecon::SphericalHarmonicFunctor& functor, int slice, float origin,
                            unsigned int references)
{
  // The maps for the slice come from the given functor, the same functor type the plugin dumps
  // from.
  GradwarpTest::MapSet maps(DumpX, DumpY);
  maps.Fill(functor, slice);
  std::string text;
  for (int j = 0; j < DumpY; ++j)
  {
    for (int i = 0; i < DumpX; ++i)
    {
      // x and y are shifted by the origin, so with origin 1 a map value of 1 is index 0 and 20 is
      // index 19, the last inside DumpX.
      float const x = maps.x(i, j) - origin, y = maps.y(i, j) - origin, z = maps.z(i, j);
      // z is checked only when there is more than one reference image: with 3 references a
      // location is outside below 0 or above 2.
      bool const outside = x < 0 || x > DumpX - 1 || y < 0 || y > DumpY - 1 ||
                           (references > 1 && (z < 0 || z > references - 1.0f));
      // j in the outer loop and i in the inner puts i fastest, matching numpy's row-major ravel of
      // a (16, 20) array.
      text += outside ? '0' : '1';
    }
  }
  return text;
}

class GradwarpPluginDumpTest : public VoTest::ChildScenarioTest
{
protected:
  GradwarpPluginDumpTest() : ChildScenarioTest("gradwarptest", DirectoryVariable) {}

  // The map (as 0 and 1, first index fastest) and the number of reference images, read by h5py.
  std::string Read(std::string const& file) const
  {
    // The script checks the map's type and shape and the count's type, then prints the map digits,
    // one space and the count; a failed assert gives a nonzero exit code with the message in the
    // output.
    VoTest::ProcessResult const result = VoTest::RunPython(
        "import sys, h5py, numpy as np\n"
        "f = h5py.File(sys.argv[1], 'r')\n"
        "m = f['voidPixelMap']\n"
        "n = f['numberOfReferenceImages']\n"
        "assert m.dtype == np.int32 and m.shape == (16, 20), (m.dtype, m.shape)\n"
        "assert n.dtype == np.uint32, n.dtype\n"
        "print(''.join(str(v) for v in m[()].ravel()) + ' ' + str(int(np.ravel(n[()])[0])))\n",
        {(Tmp() / "ImageCutSnap" / file).string()});
    EXPECT_EQ(0, result.exitCode) << result.output;
    std::string output = result.output;
    // Python's print ends with a line feed, which is dropped so the result compares with the
    // expected string directly.
    while (!output.empty() && output.back() == '\n')
    {
      output.pop_back();
    }
    return output;
  }
};

TEST_F(GradwarpPluginDumpTest, InPlaneAndVolumeRunsDumpTheirVoidPixels)
{
  // This snapshot configuration turns the dumps on; they land under Tmp()/ImageCutSnap, where Read
  // looks.
  VoTest::WriteFile(Tmp() / "HdfSnap.cfg", "VoHdf5.Snap.Key = ImageCut\n");
  VoRecon::SliceInfoTable const table = GradwarpTest::AxialStack(4);
  VoRecon::SliceCorners const corners = table.SliceCorners(2u);
  // Both runs happen in a child process, which must exit with code 0.
  EXPECT_EXIT(Child({TmpOption()},
                    [&]
                    {
                      GradwarpPlugin inPlane(*DumpControl(GradwarpMode::TwoD), GradwarpMode::TwoD,
                                             GradientType::TAVON);
                      blitz::Array<float, 2> image = GradwarpTest::GridImage(DumpX, DumpY);
                      // The in-plane run uses slice 2's corners under slice number 7, the number
                      // the dump file carries.
                      inPlane.Run(image, corners, 7);
                      GradwarpPlugin volume(*DumpControl(GradwarpMode::ThreeD),
                                            GradwarpMode::ThreeD, GradientType::TAVON);
                      blitz::Array<float, 3> slab(DumpX, DumpY, 3, blitz::ColumnMajorArray<3>());
                      slab = 1.0f;
                      // The volume run reads a three-slice slab for slice 1, so its dump reports 3
                      // reference images.
                      volume.Run(image, slab, 1, 0);
                    }),
              ::testing::ExitedWithCode(0), "");

  VoRecon::ExpandedSphericalHarmonicFunction inPlane(
      Tavon(), DumpX, DumpY, 4, VoRecon::ExpandedSphericalHarmonicFunction::AccessType::TwoD);
  // The expected in-plane map uses the same 0.8 phase scaling the dump control sets.
  inPlane.UpdateSliceInfo(corners, corners, 1.0f, 0.8f, 1.0f, VoRecon::Point3D());
  // Origin 1 with no references, so only x and y decide.
  std::string const inPlaneMap = ExpectedVoidMap(inPlane, 7, 1.0f, 0);
  // The map must hold both values, or a dump of all 0s or all 1s could pass.
  EXPECT_NE(std::string::npos, inPlaneMap.find('0'));
  EXPECT_NE(std::string::npos, inPlaneMap.find('1'));
  EXPECT_EQ(inPlaneMap + " 0", Read("VoidPixelMap_Ex815_Ser3_slice7.h5"));

  VoRecon::ExpandedSphericalHarmonicFunction stack(
      Tavon(), DumpX, DumpY, 4, VoRecon::ExpandedSphericalHarmonicFunction::AccessType::ThreeD);
  // The stack functor takes the first and last slice corners with the first slice's shifts, as the
  // independent ranges above do.
  stack.UpdateSliceInfo(table.FirstSliceCorners(), table.LastSliceCorners(), 1.0f, 0.8f, 1.0f,
                        table.FirstSliceShifts());
  // Origin 0 and three references, so z is checked against the slab depth.
  EXPECT_EQ(ExpectedVoidMap(stack, 1, 0.0f, 3) + " 3", Read("VoidPixelMap_Ex815_Ser3_slice1.h5"));
}

TEST_F(GradwarpPluginDumpTest, NothingIsWrittenWithTheSnapshotOff)
{
  // No HdfSnap.cfg is written here, so the child runs with the snapshot off.
  EXPECT_EXIT(Child({TmpOption()},
                    [&]
                    {
                      GradwarpPlugin plugin(*DumpControl(GradwarpMode::TwoD), GradwarpMode::TwoD,
                                            GradientType::TAVON);
                      blitz::Array<float, 2> image = GradwarpTest::GridImage(DumpX, DumpY);
                      plugin.Run(image, GradwarpTest::AxialStack(4).SliceCorners(1u), 1);
                    }),
              ::testing::ExitedWithCode(0), "");
  // Nothing at all is created under Tmp(), not even the snapshot directory.
  EXPECT_TRUE(VoTest::ListTree(Tmp()).empty());
}

}  // namespace
