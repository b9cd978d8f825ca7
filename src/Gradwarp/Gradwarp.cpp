/*
 * Corrects warping in one image by resampling it at positions that a SphericalHarmonicFunctor
 * supplies. The forms are non-separable cubic resampling, separable passes along y and then x
 * (through a tap table or through GradwarpLegacyInterp), and resampling a slice out of a volume
 * from functor maps or from caller maps. Buffers are sized once for one image shape, and every
 * form checks shapes and throws ReconException on a mismatch. myKeptMaps records whose maps are
 * still held, so a form can skip recomputing them; any form that overwrites the buffers resets it
 * first.
 */
#include "Gradwarp/Gradwarp.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Arrays/Contiguous.h"
#include "Arrays/Interpolation.h"
#include "Arrays/Positions.h"
#include "Common/ReconException.h"
#include "Gradwarp/GradwarpLegacyInterp.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{

namespace
{

typedef SphericalHarmonicFunctor::ProcessMode ProcessMode;

// 2047/2048: the separable forms clip positions just short of one sample past the last one.
double const PastLastSample = 0.99951171875;

blitz::Array<float, 2> Plane(int xSize, int ySize)
{
  // Column-major, so data()[i + xSize * j] is pixel (i, j), the layout every raw-pointer loop
  // below relies on.
  return blitz::Array<float, 2>(xSize, ySize, blitz::ColumnMajorArray<2>());
}

// Runs work on a contiguous column-major array holding the image's values: the image itself
// when it is stored so, else a copy that is written back afterwards.
template <class Work>
void OnContiguous(blitz::Array<float, 2>& image, Work&& work)
{
  // work reads data() as raw memory, so a strided or row-major image must go through the copy
  // instead.
  if (MDArray::IsContiguous(image))
  {
    work(image);
    return;
  }
  blitz::Array<float, 2> view = MDArray::Detail::ZeroBased(image);
  // The copy is zero-based and column-major, so work sees the same layout as it would for a
  // contiguous image.
  blitz::Array<float, 2> copy(view.shape(), blitz::ColumnMajorArray<2>());
  copy = view;
  work(copy);
  // This step is skipped if work throws, which leaves image as it was.
  view = copy;
}

// Element-wise product in place, whatever the two arrays' bases.
void MultiplyBy(blitz::Array<float, 2>& image, blitz::Array<float, 2> const& factor)
{
  blitz::Array<float, 2> view = MDArray::Detail::ZeroBased(image);
  // The shapes must match; callers have already checked both against the size the correction was
  // built for.
  view *= MDArray::Detail::ZeroBased(factor);
}

// The spacing of consecutive positions along one axis (stride apart, count along it, lines of
// them lineStride apart): each position less the one before it, the first taking the second's.
// A spacing that is not finite (a position that is not a number) counts as 0.
void Spacing(float const* positions, float* weights, int count, long stride, int lines,
             long lineStride)
{
  // count is at least 2 because of the constructor's check, so w[stride] is written before w[0]
  // copies it. Example: positions 1.0, 2.5 and 3.5 give spacings 1.5, 1.5 and 1.0.
  for (int line = 0; line < lines; ++line)
  {
    float const* p = positions + line * lineStride;
    float* w = weights + line * lineStride;
    for (int k = 1; k < count; ++k)
    {
      // A NaN on either side, or inf minus inf, gives a non-finite d, so both spacings next to a
      // NaN position become 0.
      float const d = p[k * stride] - p[(k - 1) * stride];
      w[k * stride] = std::isfinite(d) ? d : 0.0f;
    }
    w[0] = w[stride];
  }
}

void Transpose(float const* in, float* out, int rows, int columns)
{
  // Blocks of 32 x 32 keep both sides in cache.
  int const block = 32;
  for (int j0 = 0; j0 < columns; j0 += block)
  {
    for (int i0 = 0; i0 < rows; i0 += block)
    {
      int const jEnd = std::min(j0 + block, columns);
      int const iEnd = std::min(i0 + block, rows);
      for (int j = j0; j < jEnd; ++j)
      {
        for (int i = i0; i < iEnd; ++i)
        {
          // Both sides are column-major; element (i, j) of the rows x columns input lands at (j,
          // i) of the output.
          out[j + static_cast<long>(columns) * i] = in[i + static_cast<long>(rows) * j];
        }
      }
    }
  }
}

int SliceIndex(unsigned int slice)
{
  // A slice above INT_MAX throws a boost::numeric::bad_numeric_cast rather than wrapping to a
  // negative index.
  return boost::numeric_cast<int>(slice);
}

// A dependency bound in stack slices: below 0 it is 0, at or beyond the stack's end the last
// slice; compared before any conversion, so that no huge or undefined value becomes an int.
int StackSlice(float bound, long long slices)
{
  // The negated test is also true for NaN, so a NaN bound gives slice 0.
  if (!(bound >= 0.0f))
  {
    return 0;
  }
  // Example: with 20 slices, a bound of 19.5 truncates to 19, and a bound of 20.0 or more returns
  // 19 here.
  if (static_cast<double>(bound) >= static_cast<double>(slices))
  {
    return static_cast<int>(slices - 1);
  }
  return static_cast<int>(bound);
}

}  // namespace

// The out-of-class definition gives the static constant storage for any use that binds it to a
// reference or takes its address.
int const Gradwarp::ourKernelSupport;

Gradwarp::Gradwarp(int xSize, int ySize)
    : myXSize(xSize), myYSize(ySize), myKeptMaps(KeptMaps::None)
{
  // Spacing takes each axis's first spacing from its second sample, so both axes need at least two
  // samples.
  if (xSize < 2 || ySize < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp resampling needs images of at least 2 x 2 pixels, not %d x %d.",
                         xSize, ySize, false);
  }
  // Tap offsets into the padded images are ints.
  if ((static_cast<long long>(xSize) + 3) * (static_cast<long long>(ySize) + 3) >
      std::numeric_limits<int>::max())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp resampling cannot address images of %d x %d pixels.", xSize,
                         ySize, false);
  }
  // All five maps share the image's shape and its column-major layout, so the raw loops can index
  // them with i + xSize * j.
  myXMap.reference(Plane(xSize, ySize));
  myYMap.reference(Plane(xSize, ySize));
  myZMap.reference(Plane(xSize, ySize));
  myWeightMap.reference(Plane(xSize, ySize));
  myXWeightMap.reference(Plane(xSize, ySize));
  std::size_t const pixels = static_cast<std::size_t>(xSize) * static_cast<std::size_t>(ySize);
  // One tap offset and one kernel-row offset per pixel for each direction, filled by
  // SeparableTaps.
  myYTaps.resize(pixels);
  myYRows.resize(pixels);
  myXTaps.resize(pixels);
  myXRows.resize(pixels);
  // ySize + 3 padded lines of xSize for the y pass, and ySize lines of xSize + 3 for the x pass.
  myPaddedAlongY.resize(static_cast<std::size_t>(xSize) * (ySize + 3));
  myPaddedAlongX.resize(static_cast<std::size_t>(xSize + 3) * ySize);
  // Shapes are swapped because these hold the image and the y positions transposed for the
  // legacy-interpolation path.
  myTransposedImage.reference(Plane(ySize, xSize));
  myTransposedYMap.reference(Plane(ySize, xSize));
  // Sized to the longer axis plus three.
  myWorkLine.resize(std::max(xSize, ySize) + 3);
}

Gradwarp::~Gradwarp() {}

void Gradwarp::CheckImage(blitz::Array<float, 2> const& image, char const* form) const
{
  // Only the extents are compared; the image's base and strides are left free.
  if (image.extent(0) != myXSize || image.extent(1) != myYSize)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp %s: the image has %d x %d pixels, the correction was set up "
                         "for %d x %d.",
                         form, image.extent(0), image.extent(1), myXSize, myYSize, false);
  }
}

void Gradwarp::CheckPlane(blitz::Array<float, 2> const& map, char const* name,
                          char const* form) const
{
  if (map.extent(0) != myXSize || map.extent(1) != myYSize)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp %s: the %s map has %d x %d elements, the correction was set "
                         "up for %d x %d.",
                         form, name, map.extent(0), map.extent(1), myXSize, myYSize, false);
  }
}

void Gradwarp::CheckVolume(blitz::Array<float, 3> const& volume, char const* form) const
{
  // Only the in-plane extents have to match; the volume may have any number of slices.
  if (volume.extent(0) != myXSize || volume.extent(1) != myYSize)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Gradwarp %s: the volume's slices have %d x %d pixels, the correction "
                         "was set up for %d x %d.",
                         form, volume.extent(0), volume.extent(1), myXSize, myYSize, false);
  }
}

void Gradwarp::Apply2DGradwarp(blitz::Array<float, 2>& image, SphericalHarmonicFunctor& functor,
                               unsigned int slice, int mapOrigin)
{
  // The form overwrites the map buffers: no other form's maps survive it.
  myKeptMaps = KeptMaps::None;
  // myZMap serves as the output buffer, and the result is then written back into image.
  TwoDUnwarpNonSeperable(image, functor, slice, myXMap, myYMap, myZMap, mapOrigin);
}

void Gradwarp::TwoDUnwarpNonSeperable(blitz::Array<float, 2>& image,
                                      SphericalHarmonicFunctor& functor, unsigned int slice,
                                      blitz::Array<float, 2>& xMap, blitz::Array<float, 2>& yMap,
                                      blitz::Array<float, 2>& out, int mapOrigin) const
{
  char const* const form = "non-separable resampling";
  CheckImage(image, form);
  CheckPlane(xMap, "x", form);
  CheckPlane(yMap, "y", form);
  CheckPlane(out, "output", form);
  // Throws before any map is filled if slice does not fit in an int.
  int const k = SliceIndex(slice);
  functor.GetWarpedLocationXYplane(k, ProcessMode::WarpedX, xMap);
  functor.GetWarpedLocationXYplane(k, ProcessMode::WarpedY, yMap);
  // With mapOrigin 1, a position of 1.0 becomes 0.0; with 0 the maps are used as given.
  if (mapOrigin != 0)
  {
    float const origin = static_cast<float>(mapOrigin);
    xMap -= origin;
    yMap -= origin;
  }
  // Reads the whole image into out before anything is written to image, so image can be both
  // source and destination.
  MDArray::Interpolate<MDArray::InterpolationEdgeHandling::Zero,
                       MDArray::InterpolationKernel::CubicConvolution, float>(out, image, xMap,
                                                                              yMap);
  // The weights overwrite the x positions, which are no longer needed once interpolation is done.
  functor.GetWarpedWeightXYplane(k, xMap);
  blitz::Array<float, 2> result = MDArray::Detail::ZeroBased(image);
  // Written through a zero-based view, so the result lands in the caller's image whatever its
  // base.
  result = MDArray::Detail::ZeroBased(out) * MDArray::Detail::ZeroBased(xMap);
}

void Gradwarp::SeparablePositions(SphericalHarmonicFunctor& functor, ProcessMode mode,
                                  int mapOrigin, blitz::Array<float, 2>& map) const
{
  // Always reads slice 0 of the functor.
  functor.GetWarpedLocationXYplane(0, mode, map);
  int const n = mode == ProcessMode::WarpedY ? myYSize : myXSize;
  // Shifts positions so the first sample is at 1 whatever the origin; with mapOrigin 0, a position
  // of 0.0 becomes 1.0.
  float const shift = static_cast<float>(1 - mapOrigin);
  // Example: n = 256 gives a bound of 256.99951171875, so floor stays at most n and the fraction
  // times 1024 truncates to at most 1023 in SeparableTaps.
  float const bound = static_cast<float>(static_cast<double>(n) + PastLastSample);
  float* const values = map.data();
  long const count = map.numElements();
  for (long k = 0; k < count; ++k)
  {
    // High bound first, then low, as a clip does; a NaN stays for the spacing to see.
    float v = values[k] + shift;
    if (v > bound)
    {
      v = bound;
    }
    if (v < 1.0f)
    {
      v = 1.0f;
    }
    values[k] = v;
  }
}

void Gradwarp::ApplyLegacy2DGradwarp(blitz::Array<float, 2>& image,
                                     SphericalHarmonicFunctor& functor, bool recompute,
                                     int mapOrigin)
{
  CheckImage(image, "separable resampling");
  // Neither the functor nor mapOrigin is compared against the kept maps, so a caller that changes
  // either must pass recompute.
  if (recompute || myKeptMaps != KeptMaps::Separable)
  {
    // Reset first, so an exception partway through leaves no half-filled maps marked as kept.
    myKeptMaps = KeptMaps::None;
    SeparablePositions(functor, ProcessMode::WarpedY, mapOrigin, myYMap);
    SeparablePositions(functor, ProcessMode::WarpedX, mapOrigin, myXMap);
    // The y spacing runs down each column (count ySize, stride xSize, lines one element apart),
    // and the x spacing runs along each row. Both must see the NaN positions before the loop below
    // replaces them.
    Spacing(myYMap.data(), myWeightMap.data(), myYSize, myXSize, myXSize, 1);
    Spacing(myXMap.data(), myXWeightMap.data(), myXSize, 1, myYSize, myXSize);
    // A position that is not a number has spacing 0 on both sides; it is read at the first
    // sample, never converted as it is.
    for (float* p : {myXMap.data(), myYMap.data()})
    {
      // Both maps have xSize * ySize elements, so myXMap's count serves for both.
      for (long k = 0, n = myXMap.numElements(); k < n; ++k)
      {
        if (std::isnan(p[k]))
        {
          p[k] = 1.0f;
        }
      }
    }
    // Taps are built from the clipped, NaN-free positions, so every offset lands inside the padded
    // buffers.
    SeparableTaps();
    myKeptMaps = KeptMaps::Separable;
  }
  // The maps and taps stay valid for later images of the same size; only this correction runs for
  // each image.
  OnContiguous(image, [this](blitz::Array<float, 2>& data) { SeparableCorrection(data.data()); });
}

void Gradwarp::SeparableTaps()
{
  long const nx = myXSize;
  long const ny = myYSize;
  float const* const yMap = myYMap.data();
  float const* const xMap = myXMap.data();
  for (long j = 0; j < ny; ++j)
  {
    for (long i = 0; i < nx; ++i)
    {
      long const k = i + nx * j;
      // Clipped positions p lie in [1, n + 2047/2048]: sample s(q) of the taps q = floor(p) - 1
      // to floor(p) + 2 (counted from 1, edges repeated) is element q of the padded line.
      float const y = yMap[k];
      int const fy = static_cast<int>(y);
      myYTaps[k] = static_cast<int>(i + nx * (fy - 1));
      myYRows[k] = 4 * static_cast<int>((y - static_cast<float>(fy)) * 1024.0f);
      float const x = xMap[k];
      int const fx = static_cast<int>(x);
      // Each padded x line is nx + 3 long, so line j starts at (nx + 3) * j and tap fx - 1 is its
      // element fx - 1.
      myXTaps[k] = static_cast<int>((fx - 1) + (nx + 3) * j);
      myXRows[k] = 4 * static_cast<int>((x - static_cast<float>(fx)) * 1024.0f);
    }
  }
}

void Gradwarp::SeparableCorrection(float* image)
{
  // The kernel table is read as four weights per row, at the row offsets that SeparableTaps
  // computed.
  float const* const table =
      MDArray::Kernel<MDArray::InterpolationKernel::CubicConvolution>::Instance().data();
  long const nx = myXSize;
  long const ny = myYSize;
  long const row = nx + 3;
  float const* const yWeight = myWeightMap.data();
  float const* const xWeight = myXWeightMap.data();
  int const* const yTaps = myYTaps.data();
  int const* const yRows = myYRows.data();
  int const* const xTaps = myXTaps.data();
  int const* const xRows = myXRows.data();

  // Along y: the columns of the image, their first sample once before and their last twice
  // after.
  float* const alongY = myPaddedAlongY.data();
  std::copy(image, image + nx, alongY);
  std::copy(image, image + nx * ny, alongY + nx);
  std::copy(image + nx * (ny - 1), image + nx * ny, alongY + nx * (ny + 1));
  std::copy(image + nx * (ny - 1), image + nx * ny, alongY + nx * (ny + 2));
  float* const alongX = myPaddedAlongX.data();
  for (long j = 0; j < ny; ++j)
  {
    float* const line = alongX + row * j;
    for (long i = 0; i < nx; ++i)
    {
      long const k = i + nx * j;
      float const* const s = alongY + yTaps[k];
      float const* const w = table + yRows[k];
      // Four y-neighbours, nx apart, weighted by the kernel row and scaled by the y spacing; the
      // result is stored at i + 1 so line[0] stays free for padding.
      line[i + 1] =
          ((((0.0f + s[0] * w[0]) + s[nx] * w[1]) + s[2 * nx] * w[2]) + s[3 * nx] * w[3]) *
          yWeight[k];
    }
    // Pads each x line the way the y lines were padded: one copy of the first value before and two
    // of the last after.
    line[0] = line[1];
    line[nx + 1] = line[nx];
    line[nx + 2] = line[nx];
  }
  // Along x: the rows of the first pass.
  for (long k = 0; k < nx * ny; ++k)
  {
    // The second pass reads only alongX, so it can write straight into image.
    float const* const s = alongX + xTaps[k];
    float const* const w = table + xRows[k];
    // Scaling again by the x spacing gives each pixel the product of both spacings as its weight.
    image[k] = ((((0.0f + s[0] * w[0]) + s[1] * w[1]) + s[2] * w[2]) + s[3] * w[3]) * xWeight[k];
  }
}

void Gradwarp::ApplyLegacy2DGradwarpWithLegacyInterp(blitz::Array<float, 2>& image,
                                                     SphericalHarmonicFunctor& functor,
                                                     bool recompute, int mapOrigin)
{
  CheckImage(image, "separable resampling");
  // These maps are kept apart from the table path's maps, so switching between the two separable
  // forms always recomputes.
  if (recompute || myKeptMaps != KeptMaps::SeparableLegacyInterp)
  {
    myKeptMaps = KeptMaps::None;
    SeparablePositions(functor, ProcessMode::WarpedY, mapOrigin, myYMap);
    // Transposed at once, because only myTransposedYMap is read by the correction.
    Transpose(myYMap.data(), myTransposedYMap.data(), myXSize, myYSize);
    SeparablePositions(functor, ProcessMode::WarpedX, mapOrigin, myXMap);
    myKeptMaps = KeptMaps::SeparableLegacyInterp;
  }
  OnContiguous(image, [this](blitz::Array<float, 2>& data) { LegacyInterpCorrection(data); });
}

void Gradwarp::LegacyInterpCorrection(blitz::Array<float, 2>& image)
{
  blitz::Array<float, 2> const& table =
      MDArray::Kernel<MDArray::InterpolationKernel::CubicConvolution>::Instance();
  // Lines along y are the columns of the transposed image.
  Transpose(image.data(), myTransposedImage.data(), myXSize, myYSize);
  // Resamples each transposed column, which is a y line of the image, with the y positions in the
  // same transposed layout.
  GradwarpLegacyInterp::ApplyAlongFirstDimPreComputedErrors(myTransposedImage, myWorkLine, table,
                                                            myTransposedYMap);
  // Transposes back to xSize x ySize so the x pass also runs along the first dimension; myWorkLine
  // is shared scratch for both passes.
  Transpose(myTransposedImage.data(), image.data(), myYSize, myXSize);
  GradwarpLegacyInterp::ApplyAlongFirstDimPreComputedErrors(image, myWorkLine, table, myXMap);
}

template <class Resample>
void Gradwarp::VolumeFunctorForm(blitz::Array<float, 2>& out, SphericalHarmonicFunctor& functor,
                                 blitz::Array<float, 3> const& volume, unsigned int slice,
                                 unsigned int firstSlice, bool recompute, char const* form,
                                 Resample&& resample)
{
  CheckImage(out, form);
  CheckVolume(volume, form);
  // Kept maps are reused without comparing slice, functor or firstSlice, so a caller that changes
  // any of them must pass recompute.
  if (recompute || myKeptMaps != KeptMaps::Volume)
  {
    myKeptMaps = KeptMaps::None;
    functor.GetWarpedLocationAndWeightXYplane(SliceIndex(slice), myXMap, myYMap, myZMap,
                                              myWeightMap);
    // Example: with firstSlice 10, a warped z of 12.5 becomes 2.5 within the volume.
    myZMap -= static_cast<float>(firstSlice);
    myKeptMaps = KeptMaps::Volume;
  }
  resample(out, volume, myXMap, myYMap, myZMap);
  // The weight is applied to each output pixel after resampling.
  MultiplyBy(out, myWeightMap);
}

template <class Resample>
void Gradwarp::VolumePrecomputedForm(blitz::Array<float, 2>& out,
                                     blitz::Array<float, 3> const& volume, unsigned int firstSlice,
                                     blitz::Array<float, 2> const& xMap,
                                     blitz::Array<float, 2> const& yMap,
                                     blitz::Array<float, 2> const& zMap,
                                     blitz::Array<float, 2> const& weightMap, char const* form,
                                     Resample&& resample)
{
  CheckImage(out, form);
  CheckVolume(volume, form);
  CheckPlane(xMap, "x", form);
  CheckPlane(yMap, "y", form);
  CheckPlane(zMap, "z", form);
  CheckPlane(weightMap, "weight", form);
  // myZMap is overwritten below, so no kept maps survive this form.
  myKeptMaps = KeptMaps::None;
  // The caller's zMap is not changed; the shifted copy goes into myZMap whatever zMap's base.
  myZMap = MDArray::Detail::ZeroBased(zMap) - static_cast<float>(firstSlice);
  resample(out, volume, xMap, yMap, myZMap);
  MultiplyBy(out, weightMap);
}

namespace
{

struct CubicEverywhere
{
  void operator()(blitz::Array<float, 2>& out, blitz::Array<float, 3> const& volume,
                  blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                  blitz::Array<float, 2> const& z) const
  {
    // Cubic convolution along all three axes, with ClampNearEdge edge handling.
    MDArray::Interpolate<MDArray::InterpolationEdgeHandling::ClampNearEdge,
                         MDArray::InterpolationKernel::CubicConvolution, float>(out, volume, x, y,
                                                                                z);
  }
};

struct BSplineThroughPlane
{
  void operator()(blitz::Array<float, 2>& out, blitz::Array<float, 3> const& volume,
                  blitz::Array<float, 2> const& x, blitz::Array<float, 2> const& y,
                  blitz::Array<float, 2> const& z) const
  {
    // Cubic convolution in the plane and a cubic B-spline along the slice axis.
    MDArray::Interpolate<MDArray::InterpolationEdgeHandling::ClampNearEdge,
                         MDArray::InterpolationKernel::CubicConvolution,
                         MDArray::InterpolationKernel::CubicBSpline, float>(out, volume, x, y, z);
  }
};

}  // namespace

void Gradwarp::Apply3DGradwarp(blitz::Array<float, 2>& out, SphericalHarmonicFunctor& functor,
                               blitz::Array<float, 3> const& volume, unsigned int slice,
                               unsigned int firstSlice, bool recompute)
{
  VolumeFunctorForm(out, functor, volume, slice, firstSlice, recompute, "volume resampling",
                    CubicEverywhere());
}

void Gradwarp::Apply3DGradwarpWithBiCubicInPlaneAndBsplineForSlice(
    blitz::Array<float, 2>& out, SphericalHarmonicFunctor& functor,
    blitz::Array<float, 3> const& volume, unsigned int slice, unsigned int firstSlice,
    bool recompute)
{
  VolumeFunctorForm(out, functor, volume, slice, firstSlice, recompute,
                    "volume resampling (B-spline through plane)", BSplineThroughPlane());
}

void Gradwarp::Apply3DGradwarpPrecomputedMaps(
    blitz::Array<float, 2>& out, blitz::Array<float, 3> const& volume, unsigned int firstSlice,
    blitz::Array<float, 2> const& xMap, blitz::Array<float, 2> const& yMap,
    blitz::Array<float, 2> const& zMap, blitz::Array<float, 2> const& weightMap)
{
  VolumePrecomputedForm(out, volume, firstSlice, xMap, yMap, zMap, weightMap, "volume resampling",
                        CubicEverywhere());
}

void Gradwarp::Apply3DGradwarpPrecomputedMapsWithBiCubicInPlaneAndBsplineForSlice(
    blitz::Array<float, 2>& out, blitz::Array<float, 3> const& volume, unsigned int firstSlice,
    blitz::Array<float, 2> const& xMap, blitz::Array<float, 2> const& yMap,
    blitz::Array<float, 2> const& zMap, blitz::Array<float, 2> const& weightMap)
{
  VolumePrecomputedForm(out, volume, firstSlice, xMap, yMap, zMap, weightMap,
                        "volume resampling (B-spline through plane)", BSplineThroughPlane());
}

void Gradwarp::GetMinMaxDependencyForSlice(int slice, SphericalHarmonicFunctor& functor,
                                           blitz::TinyVector<int, 2>& range)
{
  // A local buffer sized to the functor's dimensions, so the kept maps and the correction's own
  // size are not involved.
  blitz::Array<float, 2> zMap(static_cast<int>(functor.GetXDim()),
                              static_cast<int>(functor.GetYDim()), blitz::ColumnMajorArray<2>());
  functor.GetWarpedLocationXYplane(slice, ProcessMode::WarpedZ, zMap);
  // If every value is NaN, lowest and highest keep these start values, so range[0] becomes the
  // last slice and range[1] becomes 0.
  float lowest = std::numeric_limits<float>::max();
  float highest = std::numeric_limits<float>::lowest();
  float const* const values = zMap.data();
  for (long k = 0, n = zMap.numElements(); k < n; ++k)
  {
    lowest = std::min(lowest, values[k]);
    highest = std::max(highest, values[k]);
  }
  long long const slices = functor.GetZDim();
  // Integer half of the support. Example: if ourKernelSupport were 4, z from 10.3 to 14.6 would
  // give slices 8 to 17 before clamping.
  float const half = static_cast<float>(ourKernelSupport / 2);
  range[0] = StackSlice(std::floor(lowest) - half, slices);
  range[1] = StackSlice(std::ceil(highest) + half, slices);
}

void Gradwarp::GetSliceDomain(blitz::TinyVector<int, 2>& domain, SphericalHarmonicFunctor& functor,
                              int first, int last)
{
  GetMinMaxDependencyForSlice(first, functor, domain);
  // Only the first and last slices are examined; the slices between them are not.
  if (last != first)
  {
    blitz::TinyVector<int, 2> other;
    GetMinMaxDependencyForSlice(last, functor, other);
    // The domain is the union of the two ranges.
    domain[0] = std::min(domain[0], other[0]);
    domain[1] = std::max(domain[1], other[1]);
  }
}

}  // namespace VoRecon
