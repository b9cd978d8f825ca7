/*
 * Turns two-dimensional Cartesian k-space into an image with two stages of line transforms. The
 * first stage transforms along one dimension into an intermediate and uses the matching
 * KSpaceFilter lines as weights. The second stage transforms along the other dimension into the
 * image, or hands the intermediate to Homodyne. Apply may zero-fill first, then fetches the cached
 * filter of the working shape, chooses the order of dimensions and can reverse y at the end. The
 * homodyne centre is state shared with the filter: every centre change is written to both, so the
 * filter is generated again for the new centre.
 */
#include "Cartesian2D/KSpaceTransformer.h"

#include "Arrays/Positions.h"
#include "Arrays/BlockCopy.h"
#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "System/Utilities/CodeLocation.h"

#include <algorithm>
#include <utility>

namespace VoRecon
{
namespace Cartesian2D
{
namespace
{

typedef std::complex<float> Complex;

using MDArray::Detail::ZeroBased;

// Lines of a zero-based array as views: x line j (dimension-1 index j) and y line i. A line of
// no samples is an empty line.
blitz::Array<Complex, 1> XLine(blitz::Array<Complex, 2> const& a, int j)
{
  // When the x extent is zero, the result is a default empty array and no slice is taken; YLine
  // does the same for a zero y extent.
  return a.extent(0) == 0 ? blitz::Array<Complex, 1>() : a(blitz::Range::all(), j);
}

blitz::Array<Complex, 1> YLine(blitz::Array<Complex, 2> const& a, int i)
{
  return a.extent(1) == 0 ? blitz::Array<Complex, 1>() : a(i, blitz::Range::all());
}

// The intermediate of a first stage: a view of count lines of the image from the centred
// start on, along the dimension (1: columns, 0: rows), or an array of its own when the image
// has fewer lines than that; newly allocated storage starts at zero.
void ShapeIntermediate(blitz::Array<Complex, 2>& intermediate,
                       blitz::Array<Complex, 2> const& image, int dimension, int count)
{
  int const lines = image.extent(dimension);
  // When k-space has more lines than the image, the intermediate needs storage of its own. It is
  // reallocated and zeroed only when its extents differ, so a reused intermediate of the right
  // shape keeps its old contents.
  if (count > lines)
  {
    blitz::TinyVector<int, 2> extents = image.extent();
    extents(dimension) = count;
    if (intermediate.extent(0) != extents(0) || intermediate.extent(1) != extents(1))
    {
      intermediate.resize(extents);
      intermediate = Complex(0.0f, 0.0f);
    }
    return;
  }
  if (count == 0)
  {
    // No lines: a view of nothing.
    blitz::TinyVector<int, 2> extents = image.extent();
    extents(dimension) = 0;
    // A zero extent along the dimension gives an array with no lines, so the callers' line loops
    // run zero times.
    intermediate.reference(blitz::Array<Complex, 2>(extents, blitz::ColumnMajorArray<2>()));
    return;
  }
  int const start = (lines - count) / 2;
  blitz::Array<Complex, 2> const all = ZeroBased(image);
  blitz::Array<Complex, 2> view =
      dimension == 1 ? all(blitz::Range::all(), blitz::Range(start, start + count - 1))
                     : all(blitz::Range(start, start + count - 1), blitz::Range::all());
  // The intermediate aliases the image here, so the first stage writes straight into the centred
  // part of the image's storage.
  intermediate.reference(ZeroBased(view));
}

// The element-wise product of k-space and filter in a column-major array of the k-space's
// extents.
blitz::Array<Complex, 2> Filtered(blitz::Array<Complex, 2> const& kSpace,
                                  blitz::Array<Complex, 2> const& filter)
{
  // The product is always column-major, whatever order the inputs use. It indexes from zero, which
  // is why callers pass ZeroBased views. The filter must be at least as large as the k-space.
  blitz::Array<Complex, 2> product(kSpace.extent(0), kSpace.extent(1),
                                   blitz::ColumnMajorArray<2>());
  for (int j = 0; j < product.extent(1); ++j)
  {
    for (int i = 0; i < product.extent(0); ++i)
    {
      Complex const k = kSpace(i, j);
      Complex const f = filter(i, j);
      product(i, j) = Complex(k.real() * f.real() - k.imag() * f.imag(),
                              k.real() * f.imag() + k.imag() * f.real());
    }
  }
  return product;
}

// Reverses the array along dimension 1 in place.
void Flip(blitz::Array<Complex, 2>& array)
{
  blitz::Array<Complex, 2> a = ZeroBased(array);
  int const ny = a.extent(1);
  // With an odd count the middle column stays in place: for ny = 5, columns 0↔4 and 1↔3 are
  // swapped and column 2 is left alone.
  for (int j = 0; j < ny / 2; ++j)
  {
    for (int i = 0; i < a.extent(0); ++i)
    {
      std::swap(a(i, j), a(i, ny - 1 - j));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Line transform

KSpaceTransformer::Transformer::Transformer(int size) : myTransformer(size) {}

void KSpaceTransformer::Transformer::Execute(blitz::Array<Complex, 1>& out,
                                             blitz::Array<Complex, 1> const& in,
                                             blitz::Array<Complex, 1> const& weights) const
{
  // Data pointers, extents and strides are passed, so strided views such as the y lines of a
  // column-major array are transformed without a copy. Only the stride of the weights is passed,
  // so the weights need at least as many samples as the input.
  myTransformer.Execute(out.data(), out.extent(0), out.stride(0), in.data(), in.extent(0),
                        in.stride(0), weights.data(), weights.stride(0));
}

void KSpaceTransformer::Transformer::Execute(blitz::Array<Complex, 1>& out,
                                             blitz::Array<Complex, 1> const& in) const
{
  // The unweighted form, used by the second stage, where no filter is applied.
  myTransformer.Execute(out.data(), out.extent(0), out.stride(0), in.data(), in.extent(0),
                        in.stride(0));
}

// ---------------------------------------------------------------------------------------------
// Construction

KSpaceTransformer::KSpaceTransformer(Control::ProcessingControl const& control)
    : myRetroPcCoefficients(blitz::ColumnMajorArray<2>()),
      myKSpaceFilter(control),
      myXTransformer(control.Value<int>("TransformXRes")),
      myYTransformer(control.Value<int>("TransformYRes")),
      myZerofilledXRes(control.Value<int>("ZerofilledXRes")),
      myZerofilledYRes(control.Value<int>("ZerofilledYRes")),
      myZerofillXOffset(control.Value<int>("ZerofillXOffset")),
      myZerofillYOffset(control.Value<int>("ZerofillYOffset")),
      myHomodyneCenter(control.Value<int>("HomodyneCenter")),
      myZeroFillPartialKx(control.Value<bool>("ZeroFillPartialKx")),
      myZeroFillPartialKy(control.Value<bool>("ZeroFillPartialKy")),
      myHalfNex(control.Value<bool>("HalfNex")),
      myHalfEcho(control.Value<bool>("HalfEcho")),
      mySkipXTransform(control.Value<bool>("SkipXTransform")),
      mySkipYTransform(control.Value<bool>("SkipYTransform")),
      myRetroPcEnabled(false)
{
  // Must run after the member initialisers, because it reads myHalfNex and myHalfEcho.
  InitializeHomodyne(control);
}

// The transform sizes are given here instead of read. The filter, and the homodyne line length in
// InitializeHomodyne, still read "TransformXRes" and "TransformYRes" from the control.
KSpaceTransformer::KSpaceTransformer(Control::ProcessingControl const& control, int xSize,
                                     int ySize)
    : myRetroPcCoefficients(blitz::ColumnMajorArray<2>()),
      myKSpaceFilter(control),
      myXTransformer(xSize),
      myYTransformer(ySize),
      myZerofilledXRes(control.Value<int>("ZerofilledXRes")),
      myZerofilledYRes(control.Value<int>("ZerofilledYRes")),
      myZerofillXOffset(control.Value<int>("ZerofillXOffset")),
      myZerofillYOffset(control.Value<int>("ZerofillYOffset")),
      myHomodyneCenter(control.Value<int>("HomodyneCenter")),
      myZeroFillPartialKx(control.Value<bool>("ZeroFillPartialKx")),
      myZeroFillPartialKy(control.Value<bool>("ZeroFillPartialKy")),
      myHalfNex(control.Value<bool>("HalfNex")),
      myHalfEcho(control.Value<bool>("HalfEcho")),
      mySkipXTransform(control.Value<bool>("SkipXTransform")),
      mySkipYTransform(control.Value<bool>("SkipYTransform")),
      myRetroPcEnabled(false)
{
  InitializeHomodyne(control);
}

// Only the filter's Fermi settings and its rational-scaling switch differ from the first
// constructor.
KSpaceTransformer::KSpaceTransformer(Control::ProcessingControl const& control, float fermiWidth,
                                     float fermiRadius, float fermiEccentricity,
                                     bool useRationalScalingFactor)
    : myRetroPcCoefficients(blitz::ColumnMajorArray<2>()),
      myKSpaceFilter(control, fermiWidth, fermiRadius, fermiEccentricity, useRationalScalingFactor),
      myXTransformer(control.Value<int>("TransformXRes")),
      myYTransformer(control.Value<int>("TransformYRes")),
      myZerofilledXRes(control.Value<int>("ZerofilledXRes")),
      myZerofilledYRes(control.Value<int>("ZerofilledYRes")),
      myZerofillXOffset(control.Value<int>("ZerofillXOffset")),
      myZerofillYOffset(control.Value<int>("ZerofillYOffset")),
      myHomodyneCenter(control.Value<int>("HomodyneCenter")),
      myZeroFillPartialKx(control.Value<bool>("ZeroFillPartialKx")),
      myZeroFillPartialKy(control.Value<bool>("ZeroFillPartialKy")),
      myHalfNex(control.Value<bool>("HalfNex")),
      myHalfEcho(control.Value<bool>("HalfEcho")),
      mySkipXTransform(control.Value<bool>("SkipXTransform")),
      mySkipYTransform(control.Value<bool>("SkipYTransform")),
      myRetroPcEnabled(false)
{
  InitializeHomodyne(control);
}

KSpaceTransformer::~KSpaceTransformer() = default;

void KSpaceTransformer::InitializeHomodyne(Control::ProcessingControl const& control)
{
  Homodyne::Mode mode;
  // Half-NEX takes precedence over half-echo. With neither set, myHomodyne stays empty, and the
  // two-output Apply then throws.
  if (myHalfNex)
  {
    mode = Homodyne::HalfNex;
  }
  else if (myHalfEcho)
  {
    mode = Homodyne::HalfEcho;
  }
  else
  {
    return;
  }
  int const center = control.Value<int>("HomodyneCenter");
  int const transitionWidth = control.Value<int>("HomodyneTransitionWidth");
  int const windowWidth = control.Value<int>("HomodyneWindowWidth");
  int const iterations = control.Value<int>("HomodyneIterations");
  // Half-NEX homodyne works along y lines and half-echo along x lines, so the line length is taken
  // from the matching transform size.
  int const lineLength = control.Value<int>(myHalfNex ? "TransformYRes" : "TransformXRes");
  myHomodyne.reset(
      new Homodyne(mode, center, transitionWidth, windowWidth, lineLength, iterations));
}

// ---------------------------------------------------------------------------------------------
// Entry points

void KSpaceTransformer::Apply(blitz::Array<Complex, 2>& image,
                              blitz::Array<Complex, 2> const& kSpace, bool flip)
{
  blitz::Array<Complex, 2> zerofilled{blitz::ColumnMajorArray<2>()};
  // Points at either the caller's k-space or the local zero-filled copy. Only the pointer changes,
  // so no k-space is copied when zero-filling is off.
  blitz::Array<Complex, 2> const* working = &kSpace;
  if (myZeroFillPartialKx || myZeroFillPartialKy)
  {
    ZerofillKSpace(zerofilled, kSpace);
    working = &zerofilled;
  }
  if (myHalfEcho)
  {
    // The centre is worked out again on each call from the working k-space, starting from the
    // configured centre. Writing it into the filter makes Data regenerate the filter whenever it
    // differs from the last generation.
    int const center = Homodyne::CalculateCenter(*working, myHomodyneCenter);
    myHomodyne->SetCenter(center);
    myKSpaceFilter.myHomodyneCenter = center;
  }
  int const nx = working->extent(0);
  int const ny = working->extent(1);
  blitz::Array<Complex, 2> const& filter =
      myKSpaceFilter.Data(blitz::TinyVector<int, 2>(nx, ny), false);
  // Half-echo always goes y first. Half-NEX, or retrospective phase correction, forces x first.
  // Otherwise the order follows the shape: 128×256 goes y first (nx ≤ ny) and 256×128 goes x
  // first.
  if (myHalfEcho || (nx <= ny && !myRetroPcEnabled && !myHalfNex))
  {
    ApplyYX(image, *working, filter);
  }
  else
  {
    ApplyXY(image, *working, filter);
  }
  if (flip)
  {
    Flip(image);
  }
}

void KSpaceTransformer::Apply(blitz::Array<Complex, 2>& image,
                              blitz::Array<Complex, 2>& lowPassImage,
                              blitz::Array<Complex, 2> const& kSpace, bool flip)
{
  // Unlike the single-output Apply, this one neither zero-fills nor recalculates the half-echo
  // centre. It uses the k-space shape as given and whatever centre was last set.
  if (!myHomodyne)
  {
    throw ReconException(VO_CODE_LOCATION, "Homodyne not enabled. Invalid function.", true);
  }
  blitz::Array<Complex, 2> const& filter =
      myKSpaceFilter.Data(blitz::TinyVector<int, 2>(kSpace.extent(0), kSpace.extent(1)), false);
  // Half-NEX finishes with homodyne along y, so x is transformed first; half-echo finishes with
  // homodyne along x, so y is transformed first.
  if (myHalfNex)
  {
    ApplyXY(image, lowPassImage, kSpace, filter);
  }
  else
  {
    ApplyYX(image, lowPassImage, kSpace, filter);
  }
  if (flip)
  {
    Flip(image);
    Flip(lowPassImage);
  }
}

void KSpaceTransformer::CenterToEdge(int center)
{
  // Without homodyne this does nothing. Otherwise the centre goes to both Homodyne and the filter,
  // so the next Data call regenerates the filter to match.
  if (myHomodyne)
  {
    myHomodyne->SetCenter(center);
    myKSpaceFilter.myHomodyneCenter = center;
  }
}

// ---------------------------------------------------------------------------------------------
// Stages

void KSpaceTransformer::ApplyX(blitz::Array<Complex, 2>& intermediate,
                               blitz::Array<Complex, 2> const& image,
                               blitz::Array<Complex, 2> const& kSpace,
                               blitz::Array<Complex, 2> const& filter) const
{
  int const nY = kSpace.extent(1);
  // The intermediate gets the image's x extent and one column per ky line. For example, a 256×256
  // image and 256×192 k-space give a view of image columns 32 to 223.
  ShapeIntermediate(intermediate, image, 1, nY);
  blitz::Array<Complex, 2> const k = ZeroBased(kSpace);
  blitz::Array<Complex, 2> const f = ZeroBased(filter);
  if (mySkipXTransform)
  {
    // With the x transform skipped, only the filtered k-space is placed into the intermediate by
    // MDArray::Align.
    MDArray::Align(intermediate, Filtered(k, f));
    return;
  }
  blitz::Array<Complex, 2> const lines = ZeroBased(intermediate);
  for (int j = 0; j < nY; ++j)
  {
    blitz::Array<Complex, 1> out = XLine(lines, j);
    // Column j of the k-space is transformed with filter column j as weights into intermediate
    // column j.
    myXTransformer.Execute(out, XLine(k, j), XLine(f, j));
  }
}

void KSpaceTransformer::ApplyY(blitz::Array<Complex, 2>& intermediate,
                               blitz::Array<Complex, 2> const& image,
                               blitz::Array<Complex, 2> const& kSpace,
                               blitz::Array<Complex, 2> const& filter) const
{
  int const nX = kSpace.extent(0);
  // Mirror of ApplyX: the intermediate gets the image's y extent and one row per kx line, taken
  // from the centre of the image.
  ShapeIntermediate(intermediate, image, 0, nX);
  blitz::Array<Complex, 2> const k = ZeroBased(kSpace);
  blitz::Array<Complex, 2> const f = ZeroBased(filter);
  if (mySkipYTransform)
  {
    MDArray::Align(intermediate, Filtered(k, f));
    return;
  }
  blitz::Array<Complex, 2> const lines = ZeroBased(intermediate);
  for (int i = 0; i < nX; ++i)
  {
    blitz::Array<Complex, 1> out = YLine(lines, i);
    myYTransformer.Execute(out, YLine(k, i), YLine(f, i));
  }
}

void KSpaceTransformer::ApplyXY(blitz::Array<Complex, 2>& image,
                                blitz::Array<Complex, 2> const& kSpace,
                                blitz::Array<Complex, 2> const& filter) const
{
  blitz::Array<Complex, 2> intermediate{blitz::ColumnMajorArray<2>()};
  ApplyX(intermediate, image, kSpace, filter);
  if (myRetroPcEnabled)
  {
    // Phase-correction coefficients are applied only on this x-first path, between the stages;
    // ApplyYX never applies them.
    RetrospectivePhaseCorrection::ApplyCoefficients(intermediate, myRetroPcCoefficients);
  }
  // The second stage runs along y, the dimension the first stage left untransformed.
  ApplySecondStage(image, intermediate, kSpace, 1);
}

void KSpaceTransformer::ApplyXY(blitz::Array<Complex, 2>& image,
                                blitz::Array<Complex, 2>& lowPassImage,
                                blitz::Array<Complex, 2> const& kSpace,
                                blitz::Array<Complex, 2> const& filter) const
{
  blitz::Array<Complex, 2> intermediate{blitz::ColumnMajorArray<2>()};
  ApplyX(intermediate, image, kSpace, filter);
  if (myRetroPcEnabled)
  {
    RetrospectivePhaseCorrection::ApplyCoefficients(intermediate, myRetroPcCoefficients);
  }
  myHomodyne->Apply(image, lowPassImage, intermediate);
}

void KSpaceTransformer::ApplyYX(blitz::Array<Complex, 2>& image,
                                blitz::Array<Complex, 2> const& kSpace,
                                blitz::Array<Complex, 2> const& filter) const
{
  blitz::Array<Complex, 2> intermediate{blitz::ColumnMajorArray<2>()};
  ApplyY(intermediate, image, kSpace, filter);
  ApplySecondStage(image, intermediate, kSpace, 0);
}

void KSpaceTransformer::ApplySecondStage(blitz::Array<Complex, 2>& image,
                                         blitz::Array<Complex, 2> const& intermediate,
                                         blitz::Array<Complex, 2> const& kSpace,
                                         int dimension) const
{
  if (dimension == 1 ? mySkipYTransform : mySkipXTransform)
  {
    // With no more lines than the image the first stage's lines already stand in its centre.
    if (kSpace.extent(dimension) > image.extent(dimension))
    {
      MDArray::Align(image, intermediate);
    }
  }
  else if (myHomodyne)
  {
    // Homodyne takes the place of the plain second transform whenever it is enabled, whichever
    // dimension is passed.
    myHomodyne->Apply(image, intermediate);
  }
  else
  {
    Transformer const& transformer = dimension == 1 ? myYTransformer : myXTransformer;
    auto const line = dimension == 1 ? YLine : XLine;
    blitz::Array<Complex, 2> const out = ZeroBased(image);
    // One line per index of the other dimension. For dimension 1 and a 256×256 image, each of the
    // 256 rows of the image receives the transformed matching row of the intermediate.
    for (int index = 0; index < out.extent(1 - dimension); ++index)
    {
      blitz::Array<Complex, 1> target = line(out, index);
      transformer.Execute(target, line(intermediate, index));
    }
  }
}

void KSpaceTransformer::ApplyYX(blitz::Array<Complex, 2>& image,
                                blitz::Array<Complex, 2>& lowPassImage,
                                blitz::Array<Complex, 2> const& kSpace,
                                blitz::Array<Complex, 2> const& filter) const
{
  blitz::Array<Complex, 2> intermediate{blitz::ColumnMajorArray<2>()};
  ApplyY(intermediate, image, kSpace, filter);
  // Homodyne fills both the image and the low-pass image from the y-transformed intermediate.
  myHomodyne->Apply(image, lowPassImage, intermediate);
}

// ---------------------------------------------------------------------------------------------
// Zero fill

void KSpaceTransformer::ZerofillKSpace(blitz::Array<Complex, 2>& zerofilled,
                                       blitz::Array<Complex, 2> const& kSpace) const
{
  int x = kSpace.extent(0);
  int y = kSpace.extent(1);
  int xOffset = 0;
  int yOffset = 0;
  // Only one dimension is zero-filled: when both switches are set, kx wins and y keeps the k-space
  // extent.
  if (myZeroFillPartialKx)
  {
    x = myZerofilledXRes;
    xOffset = myZerofillXOffset;
  }
  else if (myZeroFillPartialKy)
  {
    y = myZerofilledYRes;
    yOffset = myZerofillYOffset;
  }
  // Negative extents are refused before any resize. Zero extents pass and give an empty
  // zero-filled array.
  if (x < 0 || y < 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Zero-filled k-space extents cannot be negative. Zero-filled "
                         "k-space[%d by %d]",
                         x, y, false);
  }
  if (zerofilled.extent(0) != x || zerofilled.extent(1) != y)
  {
    zerofilled.resize(x, y);
  }
  // Every sample outside the copied block must be zero.
  zerofilled = Complex(0.0f, 0.0f);
  // A positive offset shifts the destination start and a negative one the source start. For
  // example, xOffset 8 copies source column 0 to destination column 8, while xOffset −4 copies
  // source column 4 to destination column 0.
  MDArray::Extract<Complex, 2>(
      zerofilled, blitz::TinyVector<int, 2>(std::max(xOffset, 0), std::max(yOffset, 0)), kSpace,
      blitz::TinyVector<int, 2>(std::max(-xOffset, 0), std::max(-yOffset, 0)));
}

}  // namespace Cartesian2D
}  // namespace VoRecon
