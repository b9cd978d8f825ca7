// The Parax operations that need no object: the scan's Parax values, the Parax trace, the
// working resolution and the calibration resampled onto the working grid of a run of slices;
// the regularized sensitivity inverse, the regularization estimate and unfolding; slice
// overlaps and the resampling of image stacks between planes.
#include "Parax/Utils.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Arrays/Contiguous.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "Math/LinearAlgebra/LinearSystem.h"
#include "Parax/Calibration.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/StaticMutex.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Parax
{
namespace Utils
{

namespace
{

typedef blitz::TinyVector<float, 3> Vector;
typedef std::complex<float> Complex;

Vector Sum(Vector const& a, Vector const& b)
{
  return Vector(a(0) + b(0), a(1) + b(1), a(2) + b(2));
}

Vector VectorDifference(Vector const& a, Vector const& b)
{
  return Vector(a(0) - b(0), a(1) - b(1), a(2) - b(2));
}

Vector VectorScaled(Vector const& a, float factor)
{
  return Vector(a(0) * factor, a(1) * factor, a(2) * factor);
}

float VectorDot(Vector const& a, Vector const& b)
{
  return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}

float VectorNorm(Vector const& a)
{
  return std::sqrt(a(0) * a(0) + a(1) * a(1) + a(2) * a(2));
}

// Builds corners in the order upper-left, upper-right, lower-left, all in millimetres; every plane
// this file computes is returned through it.
SliceCorners CornersOf(Vector const& ul, Vector const& ur, Vector const& ll)
{
  return SliceCorners(ul, ur, ll, Point3D::Units::Millimeters);
}

// The integer part of a grid quantity. A value that has none (not a number, or beyond the
// int range) comes only from a degenerate plane or scan value; it is refused rather than
// converted into an arbitrary size.
int Truncate(float value, char const* quantity)
{
  // 2147483520 is the largest float below 2^31, so every value strictly inside the bounds converts
  // to int without overflow. The condition is written negated so that a not-a-number, which fails
  // every comparison, is refused too.
  if (!(value > -2147483520.0f && value < 2147483520.0f))
  {
    throw ReconException(VO_CODE_LOCATION, "The working-resolution %s (%g) is not a pixel count.",
                         quantity, value, false);
  }
  // The conversion truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
  return static_cast<int>(value);
}

// An odd value moves away from zero to the next even one.
int MakeEven(int value)
{
  // The remainder carries the sign of value, so 5 gives 6 and -5 gives -6, while even values, zero
  // included, are unchanged.
  return value + value % 2;
}

// Bounds of the regularization: of the virtual coil before squaring, of the weight, and of
// the term added to the diagonal of the normal matrix.
float const MinimumVirtualCoil = 1e-6f;
float const MaximumWeight = 1e10f;
float const MinimumDiagonal = 1e-6f;
float const MaximumDiagonal = 65536.0f;

// The work storage of the inverse, reallocated only when the number of variables changes.
struct Work
{
  // -1 matches no count of variables, so the first Size call always allocates.
  int variables = -1;
  std::vector<Complex> sensitivity;  // channels x variables, column-major
  std::vector<Complex> normal;       // variables x variables, column-major
  std::vector<Complex> inverse;      // variables x variables, column-major
  std::vector<float> regularization;

  // Only the count of variables is compared, not channels; the one caller keeps channels fixed
  // within a call. When n is unchanged the old contents stay. Each pixel overwrites every element
  // of sensitivity, normal and regularization before reading it, so those leftovers are never
  // used.
  void Size(int channels, int n)
  {
    if (n == variables)
    {
      return;
    }
    variables = n;
    sensitivity.assign(static_cast<std::size_t>(channels) * n, Complex());
    normal.assign(static_cast<std::size_t>(n) * n, Complex());
    inverse.assign(static_cast<std::size_t>(n) * n, Complex());
    regularization.assign(static_cast<std::size_t>(n), 0.0f);
  }
};

// Fewer acquired slices than one cannot hold any slice.
void RequireAcquiredSlices(VoSystem::CodeLocation const& location, int acquired, int sliceCount,
                           float sliceAcceleration)
{
  // Both counts are checked here, so callers can divide by acquired and take a remainder by
  // sliceCount afterwards.
  if (sliceCount < 1 || acquired < 1)
  {
    throw ReconException(location,
                         "%d slices at slice acceleration %g leave %d acquired slices; at least 1 "
                         "is needed.",
                         sliceCount, sliceAcceleration, acquired, false);
  }
}

// Where along one input dimension of n samples a position falls: the lower sample of its
// cell and the fraction beyond it; the last sample belongs to the cell below it.
void Cell(float position, int n, int& lower, float& fraction)
{
  // Truncation toward zero puts positions in (-1, 0) in cell 0 with a negative fraction, e.g. -0.3
  // gives lower 0 and fraction -0.3. With n = 4, position 3.5 lands on the last sample 3 and is
  // moved to lower 2 with fraction 1.5, so the cell below extrapolates. For n = 1, lower becomes
  // -1, which the caller refuses.
  lower = static_cast<int>(position);
  fraction = position - static_cast<float>(lower);
  if (lower == n - 1)
  {
    lower = n - 2;
    fraction = fraction + 1.0f;
  }
}

}  // namespace

// Reads each Parax parameter from the control once; the operations below receive only the
// resulting Info.
Info BuildInfo(Control::ProcessingControl const& control)
{
  Info info;
  info.phaseAcceleration = control.Value<float>("PhaseParaxAcceleration");
  info.sliceAcceleration = control.Value<float>("SliceParaxAcceleration");
  info.noPhaseWrapFactor = control.Value<float>("ParaxNoPhaseWrapFactor");
  info.tuningFactor = control.Value<float>("ParaxTuningFactor");
  info.snrMin = control.Value<float>("ParaxSnrMin");
  info.snrMax = control.Value<float>("ParaxSnrMax");
  info.phasePixelScaling = control.Value<float>("PhasePixelScaling");
  info.frequencyPixelScaling = control.Value<float>("FrequencyPixelScaling");
  info.scanCenter = control.Value<float>("ScanCenter");
  blitz::Array<float, 1> const& weights =
      control.ValueStrict<blitz::Array<float, 1>>("NormalizedChannelWeights");
  // Starting from the lowest float keeps any weight, negative ones included; an empty weight array
  // leaves maxChannelWeight at that lowest value. The loop runs from lbound to ubound, so the
  // array's base index does not matter.
  float largest = std::numeric_limits<float>::lowest();
  for (int i = weights.lbound(0); i <= weights.ubound(0); ++i)
  {
    if (weights(i) > largest)
    {
      largest = weights(i);
    }
  }
  info.maxChannelWeight = largest;
  info.meanScalingFactor = control.Value<float>("ParaxMeanScalingFactor");
  info.edgeOffset = control.Value<int>("ParaxEdgeOffset");
  info.slices = control.Value<int>("ParaxSlices");
  info.standardMode = control.ValueStrict<bool>("StandardModeParax");
  info.sliceOffset = control.ValueStrict<blitz::TinyVector<float, 3>>("ParaxSliceOffset");
  info.snrScalar = control.Value<float>("ParaxSnrScalar");
  return info;
}

// Creates the Parax trace once, lazily, under the process-wide static mutex. The flag is checked
// again inside the lock so two first callers create it only once. The release store pairs with the
// acquire load, so a caller that sees the flag set also sees the finished pointer. The returned
// reference stays valid for the rest of the program.
boost::shared_ptr<VoSystem::Trace> const& Trace()
{
  static std::atomic<bool> ready(false);
  static boost::shared_ptr<VoSystem::Trace> trace;
  if (!ready.load(std::memory_order_acquire))
  {
    boost::recursive_mutex::scoped_lock lock(VoSystem::StaticMutex::Instance());
    if (!ready.load(std::memory_order_relaxed))
    {
      trace = boost::make_shared<VoSystem::Trace>("Parax", 1000);
      ready.store(true, std::memory_order_release);
    }
  }
  return trace;
}

// Scales the plane about its centre and then shifts it: the frequency edge by
// frequencyPixelScaling, the phase edge by phasePixelScaling times k = 1 + 2 noPhaseWrapFactor.
// Example with both scalings 1 and noPhaseWrapFactor 0.5: a 200 mm by 200 mm plane becomes 200 mm
// along frequency and 400 mm along phase around the same centre, before the shift.
SliceCorners CalculateHighResCorners(SliceCorners const& corners, float calibrationScanCenter,
                                     blitz::TinyVector<float, 3> const& offset, Info const& info)
{
  Vector const ul = corners.UL.XYZ_mm();
  Vector const ur = corners.UR.XYZ_mm();
  Vector const ll = corners.LL.XYZ_mm();
  // The midpoint of the diagonal from UR to LL is the centre of the parallelogram the corners
  // span.
  Vector const center = VectorScaled(Sum(ur, ll), 0.5f);
  Vector const halfFrequency =
      VectorScaled(VectorDifference(ur, ul), info.frequencyPixelScaling / 2.0f);
  Vector const halfPhase = VectorScaled(VectorDifference(ll, ul), info.phasePixelScaling / 2.0f);
  float const k = 1.0f + 2.0f * info.noPhaseWrapFactor;
  // The scan-centre difference moves the plane along the third coordinate only.
  Vector const shift(offset(0), offset(1), offset(2) + (calibrationScanCenter - info.scanCenter));
  Vector const phase = VectorScaled(halfPhase, k);
  // The new UL is the centre minus half of each edge, UR adds the frequency half instead, and LL
  // adds the phase half; the shift moves all three alike.
  return CornersOf(Sum(VectorDifference(VectorDifference(center, phase), halfFrequency), shift),
                   Sum(Sum(VectorDifference(center, phase), halfFrequency), shift),
                   Sum(VectorDifference(Sum(center, phase), halfFrequency), shift));
}

// Chooses a working grid no finer than the calibration's spacing allows. Example: a 256 mm square
// plane, nx = ny = 256, noPhaseWrapFactor 0, acceleration 2 and pixelLength 8 mm. Then dx = dy = 1
// mm and m = 128. n = MakeEven(trunc(128 · 1.4142135 / 8 + 0.5)) = MakeEven(23) = 24, so span is
// 24 and x = y = 48. The working pixels are 128/24 ≈ 5.33 mm, giving a 256 mm working plane again,
// and yRes is 48.
void ComputeWorkingResolution(SliceCorners& workingCorners, int& xRes, int& yRes, int& span,
                              SliceCorners const& plane, int nx, int ny, float pixelLength,
                              float acceleration, float noPhaseWrapFactor)
{
  Vector const ul = plane.UL.XYZ_mm();
  Vector const frequency = VectorDifference(plane.UR.XYZ_mm(), ul);
  Vector const phase = VectorDifference(plane.LL.XYZ_mm(), ul);
  float const frequencyLength = VectorNorm(frequency);
  float const phaseLength = VectorNorm(phase);
  Vector const uF = VectorScaled(frequency, 1.0f / frequencyLength);
  Vector const uP = VectorScaled(phase, 1.0f / phaseLength);
  Vector const center = VectorScaled(Sum(plane.UR.XYZ_mm(), plane.LL.XYZ_mm()), 0.5f);

  float const k = 2.0f * noPhaseWrapFactor + 1.0f;
  // The phase edge of the plane already includes the no-phase-wrap extension, so its pixel size is
  // measured over the extended row count.
  int const nyExtended = Truncate(static_cast<float>(ny) * k, "extended y resolution");
  float const dx = frequencyLength / static_cast<float>(nx);
  float const dy = phaseLength / static_cast<float>(nyExtended);
  float maxPixel = std::numeric_limits<float>::lowest();
  for (float size : {dx, dy})
  {
    if (size > maxPixel)
    {
      maxPixel = size;
    }
  }
  // Both sizes are zero only for a degenerate plane, and pixelLength / maxPixel below would then
  // divide by zero.
  if (maxPixel == 0.0f)
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION, "Maximum Accelerated Pixel Size is Zero",
                                    false);
  }
  // m is the number of aliased rows of one unextended acquisition; it equals ny / acceleration
  // when ny · k is whole.
  float const m = static_cast<float>(nyExtended) / (k * acceleration);
  int const n =
      MakeEven(Truncate(m / (pixelLength / maxPixel / 1.4142135f) + 0.5f, "aliasing span"));
  // The span is the count of working rows per aliasing period, rounded to even. It is capped at
  // trunc(m), so the working pixel sizes computed below are never smaller than dx and dy.
  int aliasingSpan = n;
  if (static_cast<float>(n) > m)
  {
    aliasingSpan = Truncate(m, "aliasing span");
  }
  // Both resolutions scale the original counts by span / m and round to even, so x · dxWorking and
  // y · dyWorking stay close to the plane's extents.
  int x = MakeEven(Truncate(static_cast<float>(aliasingSpan * nx) / m + 0.5f, "x resolution"));
  int y =
      MakeEven(Truncate(static_cast<float>(nyExtended * aliasingSpan) / m + 0.5f, "y resolution"));
  // k is 1.5 or 2 for these factors. Rounding y up to a multiple of 6 or 4 makes y / k a whole
  // even number, e.g. y = 50 at factor 0.25 becomes 54, and yRes becomes 36.
  if (noPhaseWrapFactor == 0.25f && y % 6 > 0)
  {
    y += 6 - y % 6;
  }
  else if (noPhaseWrapFactor == 0.5f && y % 4 > 0)
  {
    y += 4 - y % 4;
  }
  if (aliasingSpan == 0)
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION, "Aliasing Span is Zero", false);
  }

  // These are the working pixel sizes. The plane keeps its centre and axis directions but takes
  // the rounded counts, so its extent can differ slightly from the input plane.
  float const dxWorking = dx * m / static_cast<float>(aliasingSpan);
  float const dyWorking = dy * m / static_cast<float>(aliasingSpan);
  float const halfFrequency = static_cast<float>(x) * dxWorking / 2.0f;
  float const halfPhase = static_cast<float>(y) * dyWorking / 2.0f;
  Vector const f = VectorScaled(uF, halfFrequency);
  Vector const p = VectorScaled(uP, halfPhase);
  workingCorners =
      CornersOf(VectorDifference(VectorDifference(center, p), f),
                Sum(VectorDifference(center, p), f), VectorDifference(Sum(center, p), f));
  xRes = x;
  // yRes is the unextended row count; the caller gets the extended count back by multiplying by k.
  yRes = Truncate(static_cast<float>(y) / k, "y resolution");
  span = aliasingSpan;
}

void ComputeWorkingResolution(SliceCorners& workingCorners, int& xRes, int& yRes, int& extendedYRes,
                              int& span, SliceCorners const& highResCorners, int nx, int ny,
                              float pixelLength, Info const& info)
{
  if (info.standardMode)
  {
    float const acceleration =
        info.phaseAcceleration == 1.0f ? info.sliceAcceleration : info.phaseAcceleration;
    ComputeWorkingResolution(workingCorners, xRes, yRes, span, highResCorners, nx, ny, pixelLength,
                             acceleration, info.noPhaseWrapFactor);
    if (info.phaseAcceleration == 1.0f)
    {
      span = yRes;
    }
  }
  else
  {
    workingCorners = highResCorners;
    xRes = nx;
    yRes = ny;
    span = Truncate((1.0f / info.phaseAcceleration) * static_cast<float>(ny), "aliasing span");
  }
  extendedYRes = Truncate(static_cast<float>(yRes) * (2.0f * info.noPhaseWrapFactor + 1.0f),
                          "extended y resolution");
}

// Resamples the calibration onto the working grid of count slices. Slice g is displaced by
// sliceOffset times (g - reference), so the reference slice has no offset; with reference 1, slice
// 0 moves by -sliceOffset. The shapes and both returned planes come from slice 0: sensitivities
// become channels x count x xRes x extendedYRes, and virtualCoils xRes x extendedYRes x count.
// With count below 1, nothing, outputs included, is touched.
void ComputeWorkingResData(blitz::Array<Complex, 4>& sensitivities,
                           blitz::Array<float, 3>& virtualCoils, SliceCorners& workingCorners,
                           SliceCorners& highResCorners, int& xRes, int& yRes, int& span, int count,
                           int reference, int nx, int ny, SliceCorners const& corners,
                           boost::shared_ptr<Calibration> const& calibration, Info const& info)
{
  if (count < 1)
  {
    return;
  }
  // The calibration is read for every slice, so a null pointer is refused before the loop.
  if (!calibration)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "No calibration to compute working-resolution data from.", false);
  }
  blitz::Range const all = blitz::Range::all();
  for (int g = 0; g < count; ++g)
  {
    float const factor = static_cast<float>(g - reference);
    Vector const offset = VectorScaled(info.sliceOffset, factor);
    CalibrationInfo const& calibrationInfo = calibration->Info();
    SliceCorners const highRes =
        CalculateHighResCorners(corners, calibrationInfo.scanCenter, offset, info);
    // The finest calibration spacing; a one-slice calibration has no slice spacing.
    Vector const lengths = calibration->LengthPerPixel();
    // Starting from the largest float keeps the smallest of the three spacings.
    float pixelLength = std::numeric_limits<float>::max();
    for (int d = 0; d < 3; ++d)
    {
      if (lengths(d) < pixelLength)
      {
        pixelLength = lengths(d);
      }
    }
    SliceCorners working;
    int extendedYRes = 0;
    ComputeWorkingResolution(working, xRes, yRes, extendedYRes, span, highRes, nx, ny, pixelLength,
                             info);
    if (g == 0)
    {
      workingCorners = working;
      highResCorners = highRes;
      // Negative sizes are refused before AssureShape is asked for them; a calibration record's
      // sizes start at -1.
      if (calibrationInfo.channels < 0 || xRes < 0 || extendedYRes < 0)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "Working-resolution data of %d channels and %d x %d pixels cannot "
                             "be made.",
                             calibrationInfo.channels, xRes, extendedYRes, false);
      }
      MDArray::AssureShape(sensitivities, blitz::TinyVector<int, 4>(calibrationInfo.channels, count,
                                                                    xRes, extendedYRes));
      MDArray::AssureShape(virtualCoils, blitz::TinyVector<int, 3>(xRes, extendedYRes, count));
    }
    // These are blitz views into the shared arrays, so Reformat writes slice g's data in place.
    blitz::Array<Complex, 3> sliceSensitivities =
        sensitivities(all, sensitivities.lbound(1) + g, all, all);
    blitz::Array<float, 2> sliceCoils = virtualCoils(all, all, virtualCoils.lbound(2) + g);
    calibration->Reformat(sliceSensitivities, sliceCoils, working);
  }
}

// Computes the receiver sensitivities as above, then mixes them into virtual channels. Virtual
// channel v is the sum over receivers c of compression(c, v) times receiver c's sensitivity,
// without conjugation; e.g. an 8 x 4 matrix turns 8 receiver channels into 4. virtualCoils comes
// straight from the receiver computation.
void ComputeWorkingResData(blitz::Array<Complex, 4>& sensitivities,
                           blitz::Array<float, 3>& virtualCoils, SliceCorners& workingCorners,
                           SliceCorners& highResCorners, int& xRes, int& yRes, int& span, int count,
                           int reference, int nx, int ny, SliceCorners const& corners,
                           boost::shared_ptr<Calibration> const& calibration, Info const& info,
                           blitz::Array<Complex, 2> const& compression)
{
  // This array is local and starts at base 0, which the receivers(c, ...) indexing below relies
  // on.
  blitz::Array<Complex, 4> receivers{blitz::ColumnMajorArray<4>()};
  ComputeWorkingResData(receivers, virtualCoils, workingCorners, highResCorners, xRes, yRes, span,
                        count, reference, nx, ny, corners, calibration, info);
  if (compression.extent(0) != receivers.extent(0))
  {
    throw VoSystem::AssertException(
        VO_CODE_LOCATION, "Compression matrix does not match receiver size of calibration!", false);
  }
  MDArray::AssureShape(sensitivities,
                       blitz::TinyVector<int, 4>(compression.extent(1), receivers.extent(1),
                                                 receivers.extent(2), receivers.extent(3)));
  // Cleared because the loop below only accumulates.
  sensitivities = Complex(0.0f, 0.0f);
  blitz::Range const all = blitz::Range::all();
  int const r0 = compression.lbound(0);
  int const v0 = compression.lbound(1);
  for (int v = 0; v < compression.extent(1); ++v)
  {
    blitz::Array<Complex, 3> target = sensitivities(sensitivities.lbound(0) + v, all, all, all);
    for (int c = 0; c < compression.extent(0); ++c)
    {
      target += compression(r0 + c, v0 + v) * receivers(c, all, all, all);
    }
  }
}

// Solves a regularized least-squares unfold for each output pixel. The variables are the pixel's
// alias rows in every slice overlap, and the matrix is S^H S plus a real diagonal term. The row of
// the inverse belonging to this pixel in overlap sliceOverlap, times S^H, gives one weight per
// channel. That weight is scaled by the pixel's root-sum-of-squares sensitivity times gainA and
// gainB.
void ComputeSensitivityInverse(blitz::Array<Complex, 3>& inverse,
                               blitz::Array<Complex, 4> const& sensitivities,
                               blitz::Array<float, 3> const& virtualCoils, int aliasingPeriod,
                               float gainA, float gainB, float regularizationScalar,
                               float tuningFactor, int sliceOverlap)
{
  VoSystem::TraceBuffer& trace = Trace()->Buffer();
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "VirtualCoil(%x) .data=%x, regularizationScalar=%d, tuningFactor=%d",
              static_cast<void const*>(&virtualCoils),
              static_cast<void const*>(virtualCoils.data()), regularizationScalar, tuningFactor);
  // The sensitivities are channel x slice overlap x column x extended row, as
  // ComputeWorkingResData lays them out; sliceOverlap selects the overlap being unfolded.
  int const overlaps = sensitivities.extent(1);
  if (sliceOverlap >= overlaps || sliceOverlap < 0)
  {
    throw VoSystem::AssertException(
        VO_CODE_LOCATION,
        "Current slice overlap index is greater than total number of slice overlaps!", false);
  }
  float const tuningSquared = tuningFactor * tuningFactor;
  trace.Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
              "  VirtualCoil(%x) .data=%x, regularizationScalar=%d, tuningFactorSquared=%d",
              static_cast<void const*>(&virtualCoils),
              static_cast<void const*>(virtualCoils.data()), regularizationScalar, tuningSquared);

  // The output's own shape sets the columns, rows and channels computed; only the first channels
  // and nx columns of the sensitivities are read.
  int const nx = inverse.extent(0);
  int const ny = inverse.extent(1);
  int const channels = inverse.extent(2);
  int const rows = sensitivities.extent(3);
  // The output rows sit centred in the extended rows: with 96 extended rows and ny = 48, y0 is 24,
  // and output row 0 is extended row 24.
  int const y0 = (rows - ny) / 2;
  // What the loops below reach must exist: refused before anything is written. Alias rows
  // reach up to row ny - 1 + 2 y0.
  if (aliasingPeriod < 1)
  {
    throw ReconException(VO_CODE_LOCATION, "An aliasing period of %d rows unfolds nothing.",
                         aliasingPeriod, false);
  }
  if (rows < ny || sensitivities.extent(0) < channels || sensitivities.extent(2) < nx)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Sensitivities of %d channels, %d columns and %d rows do not cover a "
                         "sensitivity inverse of %d channels, %d columns and %d rows.",
                         sensitivities.extent(0), sensitivities.extent(2), rows, channels, nx, ny,
                         false);
  }
  if (virtualCoils.extent(0) < nx || virtualCoils.extent(1) < ny + 2 * y0 ||
      virtualCoils.extent(2) < overlaps)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Virtual coils of %d columns, %d rows and %d slice overlaps do not cover "
                         "%d columns, %d rows and %d slice overlaps.",
                         virtualCoils.extent(0), virtualCoils.extent(1), virtualCoils.extent(2), nx,
                         ny + 2 * y0, overlaps, false);
  }

  Work work;
  for (int y = 0; y < ny; ++y)
  {
    // The alias rows are yc + (m - q) · period for m from 0 to count - 1, running from yc mod
    // period up to ny - 1 + 2 y0 at most. Example with 96 rows, ny 48, y0 24, period 48 and y = 0:
    // yc is 24, q is 0 and count is 2, giving rows 24 and 72. With 2 overlaps and sliceOverlap 1,
    // n is 4 and own is 2.
    int const yc = y0 + y;
    int const q = yc / aliasingPeriod;
    int const count = q + 1 + (ny - 1 + y0 - y) / aliasingPeriod;
    int const n = count * overlaps;
    int const own = sliceOverlap * count + q;
    // The count of alias rows can change between output rows, and Size reallocates only then.
    work.Size(channels, n);
    for (int x = 0; x < nx; ++x)
    {
      float power = 0.0f;
      for (int c = 0; c < channels; ++c)
      {
        Complex const s = sensitivities(c, sliceOverlap, x, yc);
        power += s.real() * s.real() + s.imag() * s.imag();
      }
      // The gain uses only the overlap being unfolded.
      float const gain = std::sqrt(power) * gainA * gainB;

      // Variables: slice-overlap position major, alias row minor.
      for (int k = 0; k < overlaps; ++k)
      {
        for (int m = 0; m < count; ++m)
        {
          int const j = k * count + m;
          int const row = yc + (m - q) * aliasingPeriod;
          for (int c = 0; c < channels; ++c)
          {
            work.sensitivity[static_cast<std::size_t>(j) * channels + c] =
                sensitivities(c, k, x, row);
          }
          // A small or negative virtual coil is raised to the minimum and the weight is capped. A
          // weak virtual coil therefore gets a large lambda = tuning² / w.
          float v = virtualCoils(x, row, k);
          if (v < MinimumVirtualCoil)
          {
            v = MinimumVirtualCoil;
          }
          float w = regularizationScalar * v * v;
          if (w > MaximumWeight)
          {
            w = MaximumWeight;
          }
          work.regularization[j] = tuningSquared / w;
        }
      }

      // The element-wise conjugate of S^H S: row j, column i holds sum_c conj(S(c, i)) S(c, j).
      for (int i = 0; i < n; ++i)
      {
        Complex const* si = &work.sensitivity[static_cast<std::size_t>(i) * channels];
        for (int j = 0; j < n; ++j)
        {
          Complex const* sj = &work.sensitivity[static_cast<std::size_t>(j) * channels];
          Complex sum(0.0f, 0.0f);
          for (int c = 0; c < channels; ++c)
          {
            sum += std::conj(si[c]) * sj[c];
          }
          work.normal[static_cast<std::size_t>(i) * n + j] = sum;
        }
      }
      // Adding a real term of at least MinimumDiagonal keeps the matrix Hermitian and makes it
      // positive definite, as the PositiveDefinite inversion below expects. Lambda is first
      // clamped into [MinimumDiagonal, MaximumDiagonal].
      for (int j = 0; j < n; ++j)
      {
        float const lambda = work.regularization[j];
        float const added = lambda < MinimumDiagonal
                                ? MinimumDiagonal
                                : (lambda > MaximumDiagonal ? MaximumDiagonal : lambda);
        Complex& diagonal = work.normal[static_cast<std::size_t>(j) * n + j];
        diagonal = Complex(diagonal.real() + added, diagonal.imag());
      }
      VoMath::Invert<VoMath::StorageOrder::ColumnMajor, VoMath::MatrixType::PositiveDefinite,
                     VoMath::MatrixStorage::Full, Complex>(work.inverse.data(), work.normal.data(),
                                                           n);

      // Row own of the inverse of S^H S + lambda, times S^H: column own of the conjugate's
      // inverse.
      Complex const* column = &work.inverse[static_cast<std::size_t>(own) * n];
      for (int c = 0; c < channels; ++c)
      {
        Complex sum(0.0f, 0.0f);
        for (int j = 0; j < n; ++j)
        {
          sum +=
              std::conj(work.sensitivity[static_cast<std::size_t>(j) * channels + c]) * column[j];
        }
        // Every channel of every pixel is written, so the output needs no clearing beforehand.
        inverse(x, y, c) = gain * sum;
      }
    }
  }
}

// Returns the mean over pixels of the power summed over channels, divided by divisor only when
// divisor is positive. An image with no pixels gives 0/0, a not-a-number.
float AliasedDataMean(blitz::Array<Complex, 3> const& aliased, float divisor)
{
  float sum = 0.0f;
  for (int row = 0; row < aliased.extent(1); ++row)
  {
    for (int x = 0; x < aliased.extent(0); ++x)
    {
      float power = 0.0f;
      for (int c = 0; c < aliased.extent(2); ++c)
      {
        Complex const v = aliased(x, row, c);
        power += v.real() * v.real() + v.imag() * v.imag();
      }
      sum += power;
    }
  }
  float mean = sum / static_cast<float>(aliased.extent(0) * aliased.extent(1));
  if (divisor > 0.0f)
  {
    mean = mean / divisor;
  }
  return mean;
}

// Estimates an SNR from the aliased power per unit acceleration, the mean calibration value and
// the largest channel weight. It clamps the estimate to [snrMin, snrMax] and returns its square,
// divided by divisor when that is nonzero. Example: mean 400, accelerations 2 and 2, calibration
// mean 2, maxChannelWeight 1 and snrScalar 1 give sqrt(400 / 4) / 2 = 5. With limits 1 and 20 it
// stays 5, and divisor 5 gives 25 / 5 = 5.
float EstimateRegularization(blitz::Array<float, 3> const& calibration, float aliasedDataMean,
                             float divisor, Info const& info)
{
  float sum = 0.0f;
  for (int i = 0; i < calibration.extent(0); ++i)
    for (int j = 0; j < calibration.extent(1); ++j)
      for (int k = 0; k < calibration.extent(2); ++k)
      {
        sum += calibration(i, j, k);
      }
  float const calibrationMean =
      sum /
      static_cast<float>(calibration.extent(0) * calibration.extent(1) * calibration.extent(2));
  float const acceleration = info.phaseAcceleration * info.sliceAcceleration;
  float snr = info.snrMax;
  // When any of the three divisors is zero, snrMax is used instead.
  if (calibrationMean != 0.0f && acceleration != 0.0f && info.maxChannelWeight != 0.0f)
  {
    snr = std::sqrt(aliasedDataMean / acceleration) / calibrationMean / info.maxChannelWeight *
          info.snrScalar;
  }
  // The trace reports the estimate before clamping.
  Trace()->Buffer().Trace(
      VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
      "Initial approx SNR=%f, AliasedDataMean=%f, Acceleration=%2.2f, CalMean=%f, "
      "MaxChannelWeight=%f",
      snr, aliasedDataMean, acceleration, calibrationMean, info.maxChannelWeight);
  if (snr < info.snrMin)
  {
    snr = info.snrMin;
  }
  // The maximum is applied last, so snrMax wins if snrMin exceeds it.
  if (snr > info.snrMax)
  {
    snr = info.snrMax;
  }
  return divisor != 0.0f ? snr * snr / divisor : snr * snr;
}

// Unfolds one image. Each output row y reads one aliased row, chosen from y's place in the
// acquired band. For every channel it multiplies that row by the channel's weights in inverse and
// sums over channels. aliased is column x row x channel, and inverse is column x output row x
// channel.
void ApplySensitivityInverse(blitz::Array<Complex, 2>& unfolded,
                             blitz::Array<Complex, 3> const& aliased,
                             blitz::Array<Complex, 3> const& inverse, float acceleration,
                             bool keepOddRows)
{
  int const rows = aliased.extent(1);
  int const channels = aliased.extent(2);
  int const columns = unfolded.extent(0);
  // band is the number of acquired rows: 256 rows at acceleration 2 give 128. The negated test
  // also refuses a not-a-number.
  float const band = (1.0f / acceleration) * static_cast<float>(rows);
  // At least one row must be acquired, and every read below must exist.
  if (!(band >= 1.0f))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Acceleration %g leaves no acquired row of %d aliased rows.", acceleration,
                         rows, false);
  }
  if (unfolded.extent(1) < rows || aliased.extent(0) < columns)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "An unfolded image of %d x %d pixels cannot be made from aliased images "
                         "of %d x %d pixels.",
                         columns, unfolded.extent(1), aliased.extent(0), rows, false);
  }
  if (inverse.extent(0) < columns || inverse.extent(1) < rows || inverse.extent(2) < channels)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "A sensitivity inverse of %d x %d pixels and %d channels does not cover "
                         "%d x %d pixels and %d channels.",
                         inverse.extent(0), inverse.extent(1), inverse.extent(2), columns, rows,
                         channels, false);
  }
  // Cleared because each row is accumulated over channels.
  unfolded = Complex(0.0f, 0.0f);
  int const d = static_cast<int>(band);
  // The band sits centred: 256 rows with d = 128 give g = 64.
  int const g = (rows - d) / 2;
  for (int y = 0; y < rows; ++y)
  {
    // y folded into the acquired band [g, g + d) by whole steps of d.
    int const r = ((y - g) % d + d) % d;
    // Maps band index r onto aliased rows spaced rows / d apart, centred on row rows / 2. Example
    // with 256 rows and d = 128: y = 64 gives r 0 and row 0, y = 65 gives r 1 and row 2, and y = 0
    // gives r 64 and row 128.
    float const position = static_cast<float>((r - d / 2) * rows) / static_cast<float>(d) +
                           static_cast<float>(rows / 2);
    int const row = static_cast<int>(position);
    // Samples from odd aliased rows enter with a negated sign.
    float const sign = row % 2 == 0 ? 1.0f : -1.0f;
    for (int c = 0; c < channels; ++c)
    {
      for (int x = 0; x < columns; ++x)
      {
        unfolded(x, y) += (sign * aliased(x, row, c)) * inverse(x, y, c);
      }
    }
    // Unless keepOddRows is set, odd output rows are negated after their channel sum is complete.
    if (!keepOddRows && y % 2 == 1)
    {
      for (int x = 0; x < columns; ++x)
      {
        unfolded(x, y) = -unfolded(x, y);
      }
    }
  }
}

// Counts the slice positions folded onto this slice, spaced by the acquired slice count. The range
// reaches beyond [0, sliceCount - 1] on each side by a 256th of sliceCount times overlapFactor.
// The function returns that count and slice's index among the positions. Example: 20 slices,
// factor 64 and acceleration 2 give outside 5, acquired 10 and positions -5 to 24. Slice 3 then
// gives count 3 and index 0, and slice 12 gives count 3 and index 1.
void CalculateSliceOverlaps(int& overlapCount, int& overlapIndex, float sliceAcceleration,
                            int slice, int sliceCount, int overlapFactor)
{
  overlapCount = 0;
  overlapIndex = 0;
  // Positions and counts are formed in 64 bits: the slice count and the overlap factor come
  // from the scan, and their product, like the counts that follow from it, must fit an int.
  long long const product = static_cast<long long>(sliceCount) * overlapFactor;
  if (product < std::numeric_limits<int>::min() || product > std::numeric_limits<int>::max())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The slice count %d times the slice overlap factor %d is %s, which does "
                         "not fit an int.",
                         sliceCount, overlapFactor, std::to_string(product), false);
  }
  long long const outside = static_cast<long long>(static_cast<double>(product) * 0.00390625);
  float const reduced = static_cast<float>(sliceCount) * (1.0f / sliceAcceleration);
  double const rounded = static_cast<double>(reduced) + 0.5;
  // Rounds half up in double; a result outside (0, 2^31 - 1) counts as 0 acquired slices and is
  // refused below.
  int const acquired = rounded > 0.0 && rounded < 2147483647.0 ? static_cast<int>(rounded) : 0;
  RequireAcquiredSlices(VO_CODE_LOCATION, acquired, sliceCount, sliceAcceleration);
  long long const first = -outside;
  long long const last = sliceCount - 1LL + outside;
  // s keeps slice's sign, so only a negative s or a negative margin can fall outside [first,
  // last].
  long long const s = slice % sliceCount;
  if (s < first || s > last)
  {
    float const minimum = 1.0f / sliceAcceleration + 0.5f;
    // Outside the range the count is 1 / sliceAcceleration rounded, at least 1. The index is the
    // first or last one depending on the side.
    int const count = std::max(static_cast<int>(minimum), 1);
    overlapCount = count;
    overlapIndex = s < first ? 0 : count - 1;
  }
  else
  {
    // The positions s, s - d, s - 2d, ... from first on, and s, s + d, ... up to last.
    long long const below = (s - first) / acquired + 1;
    long long const above = (last - s) / acquired + 1;
    long long const count = below + above - 1;
    if (count > std::numeric_limits<int>::max())
    {
      throw ReconException(VO_CODE_LOCATION,
                           "%d slices with the slice overlap factor %d at slice acceleration %g "
                           "give %s slice overlaps, which does not fit an int.",
                           sliceCount, overlapFactor, sliceAcceleration, std::to_string(count),
                           false);
    }
    overlapCount = static_cast<int>(count);
    overlapIndex = static_cast<int>(below - 1);
  }
  // Whichever branch was taken, at least one overlap is reported.
  overlapCount = std::max(overlapCount, 1);
}

// Folds slice by whole steps of the acquired count into the centred range [start, start +
// acquired) and returns its offset there. Example: 20 slices at acceleration 2 give acquired 10
// and range [5, 15). Slice 3 moves up one step to 13 and gives 8; slice 17 moves down to 7 and
// gives 2.
int AcquiredSliceIndex(int slice, int sliceCount, float sliceAcceleration)
{
  float const rounded = static_cast<float>(sliceCount) / sliceAcceleration + 0.5f;
  int const acquired = rounded > 0.0f && rounded < 2147483520.0f ? static_cast<int>(rounded) : 0;
  RequireAcquiredSlices(VO_CODE_LOCATION, acquired, sliceCount, sliceAcceleration);
  float const start = static_cast<float>(sliceCount - acquired) * 0.5f;
  float const end = start + static_cast<float>(acquired);
  // Whole steps of d into [start, start + d), compared in single precision.
  int steps = static_cast<int>(
      std::ceil((start - static_cast<float>(slice)) / static_cast<float>(acquired)));
  while (static_cast<float>(slice + steps * acquired) < start)
  {
    ++steps;
  }
  while (static_cast<float>(slice + steps * acquired) >= end)
  {
    --steps;
  }
  // With a fractional start the offset is truncated. For example, 4 slices at acceleration 4/3
  // give acquired 3 and start 0.5; slice 0 lands on 3, offset 2.5, which is returned as 2.
  return static_cast<int>(static_cast<float>(slice + steps * acquired) - start);
}

// Resamples bilinearly: output pixel (i, j) reads the input at origin + i · step0 + j · step1,
// using only the first two components as input column and row. Each axis is served from -0.5 to n
// - 0.5, with linear extrapolation in the half-sample margins. Elsewhere, and for inputs with
// fewer than 2 samples along an axis, the output is zero.
void Interpolate(blitz::Array<Complex, 2>& output, blitz::Array<Complex, 2> const& input,
                 blitz::TinyVector<float, 3> const& origin,
                 blitz::TinyVector<float, 3> const& step0, blitz::TinyVector<float, 3> const& step1)
{
  int const w = input.extent(0);
  int const h = input.extent(1);
  Complex const zero(0.0f, 0.0f);
  // The four neighbours of the last cell interpolated, fetched again only for another cell.
  int cell0 = -1;
  int cell1 = -1;
  Complex n00 = zero, n10 = zero, n01 = zero, n11 = zero;
  for (int j = 0; j < output.extent(1); ++j)
  {
    for (int i = 0; i < output.extent(0); ++i)
    {
      float const p0 =
          static_cast<float>(i) * step0(0) + origin(0) + static_cast<float>(j) * step1(0);
      float const p1 =
          static_cast<float>(i) * step0(1) + origin(1) + static_cast<float>(j) * step1(1);
      // Beyond -1 and n no position is served; this also keeps what follows within the int
      // range and away from positions that are not numbers.
      if (!(p0 >= -1.0f && p0 <= static_cast<float>(w) && p1 >= -1.0f &&
            p1 <= static_cast<float>(h)))
      {
        output(i, j) = zero;
        continue;
      }
      int b0, b1;
      float t0, t1;
      Cell(p0, w, b0, t0);
      Cell(p1, h, b1, t1);
      // Cell lets positions from -1 up to n through; this check refuses those more than half a
      // sample outside, e.g. -0.7 gives fraction -0.7, and exactly n gives lower n.
      if (t0 < -0.5f || t0 > 1.5f || t1 < -0.5f || t1 > 1.5f || b0 < 0 || b1 < 0 || b0 >= w - 1 ||
          b1 >= h - 1)
      {
        output(i, j) = zero;
        continue;
      }
      if (b0 != cell0 || b1 != cell1)
      {
        cell0 = b0;
        cell1 = b1;
        n00 = input(b0, b1);
        n10 = input(b0 + 1, b1);
        n01 = input(b0, b1 + 1);
        n11 = input(b0 + 1, b1 + 1);
      }
      output(i, j) = (1.0f - t0) * (1.0f - t1) * n00 + t0 * (1.0f - t1) * n10 +
                     (1.0f - t0) * t1 * n01 + t0 * t1 * n11;
    }
  }
}

// Maps each output pixel centre onto the input plane and resamples slice k of output from slice k
// of input; input slices past the output's count are not read. Example on one 256 mm plane: 256
// input and 128 output columns give origin 0.5 and a column step of 2 samples. Output column i
// therefore reads midway between input samples 2i and 2i + 1.
void InterpolateHighRes(blitz::Array<Complex, 3>& output, SliceCorners const& outputCorners,
                        blitz::Array<Complex, 3> const& input, SliceCorners const& inputCorners)
{
  if (input.extent(2) < output.extent(2))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "%d output slices cannot be resampled from %d input slices.",
                         output.extent(2), input.extent(2), false);
  }
  Vector const ulIn = inputCorners.UL.XYZ_mm();
  Vector const ulOut = outputCorners.UL.XYZ_mm();
  Vector const fIn = VectorDifference(inputCorners.UR.XYZ_mm(), ulIn);
  Vector const pIn = VectorDifference(inputCorners.LL.XYZ_mm(), ulIn);
  Vector const fOut = VectorDifference(outputCorners.UR.XYZ_mm(), ulOut);
  Vector const pOut = VectorDifference(outputCorners.LL.XYZ_mm(), ulOut);
  float fLength = std::sqrt(VectorDot(fIn, fIn));
  float pLength = std::sqrt(VectorDot(pIn, pIn));
  // A zero-length edge would divide by zero below. With length 1 its scale vector comes out zero
  // instead, and every position along it maps to sample 0.
  if (!(fLength > 0.0f))
  {
    fLength = 1.0f;
  }
  if (!(pLength > 0.0f))
  {
    pLength = 1.0f;
  }
  float const wIn = static_cast<float>(input.extent(0));
  float const hIn = static_cast<float>(input.extent(1));
  float const wOut = static_cast<float>(output.extent(0));
  float const hOut = static_cast<float>(output.extent(1));
  // Projections onto the input's axes, in input samples.
  Vector const cF = VectorScaled(fIn, wIn / (fLength * fLength));
  Vector const cP = VectorScaled(pIn, hIn / (pLength * pLength));
  // These are pixel centres, half a pixel in from UL along each edge, so input index 0 is the
  // centre of the first input pixel.
  Vector const firstOut = Sum(Sum(ulOut, VectorScaled(fOut, 1.0f / (2.0f * wOut))),
                              VectorScaled(pOut, 1.0f / (2.0f * hOut)));
  Vector const firstIn = Sum(Sum(ulIn, VectorScaled(fIn, 1.0f / (2.0f * wIn))),
                             VectorScaled(pIn, 1.0f / (2.0f * hIn)));
  Vector const d = VectorDifference(firstOut, firstIn);
  Vector const column = VectorScaled(fOut, 1.0f / wOut);
  Vector const row = VectorScaled(pOut, 1.0f / hOut);
  // The third components are zero because Interpolate reads only the first two.
  Vector const origin(VectorDot(d, cF), VectorDot(d, cP), 0.0f);
  Vector const columnStep(VectorDot(column, cF), VectorDot(column, cP), 0.0f);
  Vector const rowStep(VectorDot(row, cF), VectorDot(row, cP), 0.0f);
  blitz::Range const all = blitz::Range::all();
  for (int k = 0; k < output.extent(2); ++k)
  {
    blitz::Array<Complex, 2> outputSlice = output(all, all, k);
    blitz::Array<Complex, 2> const inputSlice = input(all, all, k);
    Interpolate(outputSlice, inputSlice, origin, columnStep, rowStep);
  }
}

}  // namespace Utils
}  // namespace Parax
}  // namespace VoRecon
