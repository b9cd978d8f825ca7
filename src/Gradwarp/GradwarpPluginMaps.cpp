// The gradient-warp driver's void-pixel map dump, slice dependency map and the set-up of
// distributed error-map computation.
#include <string>

#include "Common/ReconException.h"
#include "Common/SliceInfoTable.h"
#include "Control/ParamKey.h"
#include "Gradwarp/GradwarpPlugin.h"
#include "Hdf5/Snap.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

void GradwarpPlugin::DumpVoidPixelMap(unsigned int slice, unsigned int references) const
{
  VoHdf5::Snap const snap(myVoidPixelMapBaseFilename + "_slice" + std::to_string(slice) + ".h5",
                          "ImageCut");
  // The file name is built before the enabled check, and nothing is warped unless the ImageCut
  // snapshot is on.
  if (!snap.Enabled())
  {
    return;
  }
  // The maps take the functor's in-plane dimensions, not the image size given to Init, and the
  // slice is passed to the functor unchanged.
  int const nx = static_cast<int>(myFunctor->GetXDim());
  int const ny = static_cast<int>(myFunctor->GetYDim());
  blitz::Array<float, 2> x(nx, ny, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> y(nx, ny, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> z(nx, ny, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> weight(nx, ny, blitz::ColumnMajorArray<2>());
  myFunctor->GetWarpedLocationAndWeightXYplane(static_cast<int>(slice), x, y, z, weight);

  // Locations are tested counted from the first sample, as the resamplers read them.
  float const origin = static_cast<float>(MapOrigin());
  // Once the origin is taken off, x and y are inside from 0 to n - 1: with MapOrigin 1 and nx 256,
  // x from 1 to 256 is inside and 257 is not. z is not shifted and runs from 0 to references - 1.
  float const lastX = static_cast<float>(nx - 1);
  float const lastY = static_cast<float>(ny - 1);
  float const lastZ = static_cast<float>(references) - 1.0f;
  // With fewer than two references z is never tested, so references 0 never meets the negative
  // lastZ.
  bool const throughPlane = references > 1;
  blitz::Array<int, 2> map(nx, ny, blitz::ColumnMajorArray<2>());
  for (int j = 0; j < ny; ++j)
  {
    for (int i = 0; i < nx; ++i)
    {
      float const px = x(i, j) - origin;
      float const py = y(i, j) - origin;
      float const pz = z(i, j);
      bool const outside = px < 0.0f || px > lastX || py < 0.0f || py > lastY ||
                           (throughPlane && (pz < 0.0f || pz > lastZ));
      map(i, j) = outside ? 0 : 1;
    }
  }
  snap.Write(map, "voidPixelMap");
  snap.Write(references, "numberOfReferenceImages");
}

void GradwarpPlugin::FillDependencyMap(SliceDependencyMap& map,
                                       Control::ProcessingControl const& control) const
{
  SliceInfoTable const& table = control.ValueStrict<SliceInfoTable>("SliceTable");
  // Compute runs first so that Record below has an entry for every geometric slice of the table.
  myErrorMaps->Compute(control, myCoefficients);

  // An absent MedalEnabled counts as false instead of being read.
  bool const medal = control.Collection().Entries().count(Control::ParamKey("MedalEnabled")) != 0 &&
                     control.Value<bool>("MedalEnabled");
  long long kissoffs = 0;
  long long const slices = table.SliceCount();
  if (medal)
  {
    kissoffs = control.Value<unsigned int>("MedalOriginalKissoffs");
    // Ten slices with five kissoffs are refused; four kissoffs leave the range 4 to 5.
    if (2 * kissoffs >= slices)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "GradwarpPlugin: %u kissoff slices at each end of a stack of %u slices "
                           "leave no slice to depend on.",
                           static_cast<unsigned int>(kissoffs), static_cast<unsigned int>(slices),
                           false);
    }
  }
  // Signed 64-bit bounds keep slices - 1 - kissoffs, and record values below zero, from wrapping
  // before the clamp.
  long long const lower = kissoffs;
  long long const upper = slices - 1 - kissoffs;
  auto const clamp = [lower, upper](long long value)
  {
    return value < lower ? lower : (value > upper ? upper : value);
  };

  unsigned int const acquisitions = table.AcquisitionCount();
  for (unsigned int a = 0; a < acquisitions; ++a)
  {
    unsigned int const count = table.SliceCount(a);
    for (unsigned int s = 0; s < count; ++s)
    {
      unsigned int const g = table.GeometricSliceNumber(a, s);
      boost::shared_ptr<GradwarpErrorMap const> const record = myErrorMaps->Record(g);
      // Record values outside the bounds are pulled to them: with ten slices and no medal, -2
      // becomes 0 and 12 becomes 9.
      long long const first = clamp(record->myFirstDependentSlice);
      long long const last = clamp(record->myLastDependentSlice);
      // Each entry is keyed by geometric slice and also carries the acquisition and the slice's
      // position within it.
      map.AddSlice(g, static_cast<unsigned int>(first), static_cast<unsigned int>(last), a, s);
    }
  }
}

void GradwarpPlugin::PrepDistributedErrorMapCals(unsigned long numThreads) const
{
  myErrorMaps->Prep(numThreads);
}

}  // namespace VoRecon
