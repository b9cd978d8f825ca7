// Gradient-warp correction of 256 x 256 images against a floor of one copy of the image:
//
//   - in-plane runs of a series of images of one slice (maps kept from the first image: two
//     line passes per image), of alternating slices (functor prepared and maps computed for
//     every image) and with the non-separable resampler (maps computed for every image);
//   - a volume run with the error-map cache's maps, from a slab of 5 slices;
//   - the error maps of a stack of 16 slices of 128 x 128, on the calling thread and on the
//     worker's team of 4.
//
// The benchmark sets the program's command line up with a fresh, empty temporary directory,
// so that every debug snapshot is off, as in a run of the program, and keeps the trace off the
// console: the output is the table and the build.
#include "BenchBuild.h"
#include "BenchCommandLine.h"
#include "Common/Gradwarp2DInterpType.h"
#include "Common/GradwarpMode.h"
#include "Common/GradwarpSphericalHarmonicFunType.h"
#include "Common/InterpolationType.h"
#include "Common/SliceDependencyMap.h"
#include "Common/SliceInfoTable.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Gradwarp/ExpandedSphericalHarmonicFunction.h"
#include "Gradwarp/GradientUtils.h"
#include "Gradwarp/Gradwarp.h"
#include "Gradwarp/GradwarpErrorMaps.h"
#include "Gradwarp/GradwarpPlugin.h"

#include <benchmark/benchmark.h>
#include <blitz/array.h>
#include <boost/make_shared.hpp>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

using VoRecon::GradwarpMode;
using VoRecon::GradwarpPlugin;

int const Size = 256;
unsigned int const Slices = 16;

// Once per process: the option store with a private temporary directory, left empty.
void SetUpOnce()
{
  VoBench::SetUpCommandLineWithEmptyTmp("GradwarpBench", "vogradwarpbench");
}

VoRecon::SliceCorners Axial(float z, float fov)
{
  VoRecon::Point3D const ul(-fov / 2 + 5.0f, fov / 2 - 3.0f, z,
                            VoRecon::Point3D::Units::Millimeters);
  return VoRecon::SliceCorners(
      ul, ul + VoRecon::Point3D(fov, 0, 0, VoRecon::Point3D::Units::Millimeters),
      ul + VoRecon::Point3D(0, -fov, 0, VoRecon::Point3D::Units::Millimeters));
}

template <class T>
void Set(VoRecon::Control::ProcessingControl& control, std::string const& name, T const& value)
{
  control.Erase(name);
  control.Add(boost::make_shared<VoRecon::Control::Param>(name, value));
}

// An axial stack of 16 slices 5 mm apart, 240 mm field of view.
boost::shared_ptr<VoRecon::Control::ProcessingControl> Control(int size, GradwarpMode mode,
                                                               VoRecon::Gradwarp2DInterpType scheme)
{
  VoRecon::SliceInfoTable table;
  auto const orientation = boost::make_shared<VoRecon::SliceOrientation>();
  auto const shift = boost::make_shared<VoRecon::Point3D>();
  for (unsigned int g = 0; g < Slices; ++g)
  {
    table.AddSlice(0, g, g,
                   boost::make_shared<VoRecon::SliceCorners>(Axial(5.0f * g - 40.0f, 240.0f)),
                   orientation, shift, 1.0f, 1.0f, 1.0f);
  }
  auto control = VoRecon::Control::ProcessingControl::Create();
  Set(*control, "SliceTable", table);
  Set(*control, "ImageXRes", size);
  Set(*control, "ImageYRes", size);
  Set(*control, "GradwarpMode", mode);
  Set(*control, "GradwarpSphericalHarmonicFunType",
      VoRecon::GradwarpSphericalHarmonicFunType::Expanded);
  Set(*control, "Gradwarp2DInterpType", scheme);
  Set(*control, "InterpolationType", VoRecon::InterpolationType::BiCubic);
  Set(*control, "FrequencyPixelScaling", 1.0f);
  Set(*control, "PhasePixelScaling", 1.0f);
  Set(*control, "ExamNumber", 1);
  Set(*control, "SeriesNumber", 1);
  return control;
}

blitz::Array<float, 2> Image()
{
  blitz::Array<float, 2> image(Size, Size, blitz::ColumnMajorArray<2>());
  blitz::firstIndex i;
  blitz::secondIndex j;
  image = 100.0f + 50.0f * blitz::sin(0.2f * i) * blitz::cos(0.15f * j);
  return image;
}

void ImageCopy(benchmark::State& state)
{
  blitz::Array<float, 2> const source = Image();
  blitz::Array<float, 2> image = Image();
  for (auto _ : state)
  {
    std::memcpy(image.data(), source.data(), sizeof(float) * Size * Size);
    benchmark::DoNotOptimize(image.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(ImageCopy)->Unit(benchmark::kMicrosecond);

void InPlaneRun(benchmark::State& state, VoRecon::Gradwarp2DInterpType scheme, bool alternate)
{
  SetUpOnce();
  auto const control = Control(Size, GradwarpMode::TwoD, scheme);
  GradwarpPlugin plugin(*control, GradwarpMode::TwoD, VoRecon::GradientType::TAVON);
  blitz::Array<float, 2> const source = Image();
  blitz::Array<float, 2> image = Image();
  VoRecon::SliceCorners const corners[2] = {Axial(-10.0f, 240.0f), Axial(-5.0f, 240.0f)};
  unsigned int k = 0;
  for (auto _ : state)
  {
    image = source;
    unsigned int const slice = alternate ? (k++ % 2) : 0;
    plugin.Run(image, corners[slice], slice);
    benchmark::DoNotOptimize(image.data());
  }
}

void InPlaneSeparableSameSlice(benchmark::State& state)
{
  InPlaneRun(state, VoRecon::Gradwarp2DInterpType::Separable, false);
}
BENCHMARK(InPlaneSeparableSameSlice)->Unit(benchmark::kMicrosecond);

void InPlaneSeparableAlternatingSlices(benchmark::State& state)
{
  InPlaneRun(state, VoRecon::Gradwarp2DInterpType::Separable, true);
}
BENCHMARK(InPlaneSeparableAlternatingSlices)->Unit(benchmark::kMicrosecond);

void InPlaneNonSeparable(benchmark::State& state)
{
  InPlaneRun(state, VoRecon::Gradwarp2DInterpType::NonSeparable, false);
}
BENCHMARK(InPlaneNonSeparable)->Unit(benchmark::kMicrosecond);

// The resampler alone with kept maps: what a series of images of one slice costs without the
// plugin's slice comparison, trace line and snapshot lookup.
void SeparableResamplerAlone(benchmark::State& state)
{
  VoRecon::GradientCoilSphericalHarmonics coefficients{};
  VoRecon::GradientUtils::FillTAVONGradientCoefficients(coefficients);
  VoRecon::ExpandedSphericalHarmonicFunction functor(
      coefficients, Size, Size, Slices,
      VoRecon::ExpandedSphericalHarmonicFunction::AccessType::TwoD);
  VoRecon::SliceCorners const corners = Axial(-10.0f, 240.0f);
  functor.UpdateSliceInfo(corners, corners, 1.0f, 1.0f, 1.0f, VoRecon::Point3D());
  VoRecon::Gradwarp gradwarp(Size, Size);
  blitz::Array<float, 2> const source = Image();
  blitz::Array<float, 2> image = Image();
  gradwarp.ApplyLegacy2DGradwarp(image, functor, true);
  for (auto _ : state)
  {
    std::memcpy(image.data(), source.data(), sizeof(float) * Size * Size);
    gradwarp.ApplyLegacy2DGradwarp(image, functor, false);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(SeparableResamplerAlone)->Unit(benchmark::kMicrosecond);

void VolumeRunWithComputedMaps(benchmark::State& state)
{
  SetUpOnce();
  auto const control =
      Control(Size, GradwarpMode::ThreeD, VoRecon::Gradwarp2DInterpType::Separable);
  GradwarpPlugin plugin(*control, GradwarpMode::ThreeD, VoRecon::GradientType::TAVON);
  VoRecon::SliceDependencyMap dependencies;
  plugin.FillDependencyMap(dependencies, *control);
  blitz::Array<float, 3> slab(Size, Size, 5, blitz::ColumnMajorArray<3>());
  for (int k = 0; k < 5; ++k)
  {
    slab(blitz::Range::all(), blitz::Range::all(), k) = Image() + 10.0f * k;
  }
  blitz::Array<float, 2> image = Image();
  for (auto _ : state)
  {
    plugin.RunWithPreComputedMaps(image, slab, 8, 6);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(VolumeRunWithComputedMaps)->Unit(benchmark::kMicrosecond);

void ErrorMaps(benchmark::State& state)
{
  SetUpOnce();
  auto const control = Control(128, GradwarpMode::ThreeD, VoRecon::Gradwarp2DInterpType::Separable);
  VoRecon::GradientCoilSphericalHarmonics coefficients{};
  VoRecon::GradientUtils::FillTAVONGradientCoefficients(coefficients);
  unsigned long const threads = static_cast<unsigned long>(state.range(0));
  VoRecon::GradwarpErrorMaps::OpenMPCalculator calculator(threads);
  for (auto _ : state)
  {
    VoRecon::GradwarpErrorMaps::Records records;
    if (threads > 1)
    {
      calculator.Compute(
          [&] { records = VoRecon::GradwarpErrorMaps::DoCompute(*control, coefficients, true); });
    }
    else
    {
      records = VoRecon::GradwarpErrorMaps::DoCompute(*control, coefficients, false);
    }
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(ErrorMaps)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
  VoBench::QuietTrace();
  return VoBench::RunAll(argc, argv);
}
