// The scan's Parax values, the Parax trace, the working resolution and the calibration
// resampled onto the working grid of a run of slices.
#include "Parax/Utils.h"

#include <atomic>
#include <cmath>
#include <limits>

#include <boost/make_shared.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Arrays/Contiguous.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "Parax/Calibration.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/StaticMutex.h"
#include "System/Trace/Trace.h"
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

Vector Difference(Vector const& a, Vector const& b)
{
  return Vector(a(0) - b(0), a(1) - b(1), a(2) - b(2));
}

Vector Scaled(Vector const& a, float factor)
{
  return Vector(a(0) * factor, a(1) * factor, a(2) * factor);
}

float Norm(Vector const& a)
{
  return std::sqrt(a(0) * a(0) + a(1) * a(1) + a(2) * a(2));
}

SliceCorners CornersOf(Vector const& ul, Vector const& ur, Vector const& ll)
{
  return SliceCorners(ul, ur, ll, Point3D::Units::Millimeters);
}

// The integer part of a grid quantity. A value that has none (not a number, or beyond the
// int range) comes only from a degenerate plane or scan value; it is refused rather than
// converted into an arbitrary size.
int Truncate(float value, char const* quantity)
{
  if (!(value > -2147483520.0f && value < 2147483520.0f))
  {
    throw ReconException(VO_CODE_LOCATION, "The working-resolution %s (%g) is not a pixel count.",
                         quantity, value, false);
  }
  return static_cast<int>(value);
}

// An odd value moves away from zero to the next even one.
int MakeEven(int value)
{
  return value + value % 2;
}

}  // namespace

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

SliceCorners CalculateHighResCorners(SliceCorners const& corners, float calibrationScanCenter,
                                     blitz::TinyVector<float, 3> const& offset, Info const& info)
{
  Vector const ul = corners.UL.XYZ_mm();
  Vector const ur = corners.UR.XYZ_mm();
  Vector const ll = corners.LL.XYZ_mm();
  Vector const center = Scaled(Sum(ur, ll), 0.5f);
  Vector const halfFrequency = Scaled(Difference(ur, ul), info.frequencyPixelScaling / 2.0f);
  Vector const halfPhase = Scaled(Difference(ll, ul), info.phasePixelScaling / 2.0f);
  float const k = 1.0f + 2.0f * info.noPhaseWrapFactor;
  // The scan-centre difference moves the plane along the third coordinate only.
  Vector const shift(offset(0), offset(1), offset(2) + (calibrationScanCenter - info.scanCenter));
  Vector const phase = Scaled(halfPhase, k);
  return CornersOf(Sum(Difference(Difference(center, phase), halfFrequency), shift),
                   Sum(Sum(Difference(center, phase), halfFrequency), shift),
                   Sum(Difference(Sum(center, phase), halfFrequency), shift));
}

void ComputeWorkingResolution(SliceCorners& workingCorners, int& xRes, int& yRes, int& span,
                              SliceCorners const& plane, int nx, int ny, float pixelLength,
                              float acceleration, float noPhaseWrapFactor)
{
  Vector const ul = plane.UL.XYZ_mm();
  Vector const frequency = Difference(plane.UR.XYZ_mm(), ul);
  Vector const phase = Difference(plane.LL.XYZ_mm(), ul);
  float const frequencyLength = Norm(frequency);
  float const phaseLength = Norm(phase);
  Vector const uF = Scaled(frequency, 1.0f / frequencyLength);
  Vector const uP = Scaled(phase, 1.0f / phaseLength);
  Vector const center = Scaled(Sum(plane.UR.XYZ_mm(), plane.LL.XYZ_mm()), 0.5f);

  float const k = 2.0f * noPhaseWrapFactor + 1.0f;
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
  if (maxPixel == 0.0f)
  {
    throw VoSystem::AssertException(VO_CODE_LOCATION, "Maximum Accelerated Pixel Size is Zero",
                                    false);
  }
  float const m = static_cast<float>(nyExtended) / (k * acceleration);
  int const n =
      MakeEven(Truncate(m / (pixelLength / maxPixel / 1.4142135f) + 0.5f, "aliasing span"));
  int aliasingSpan = n;
  if (static_cast<float>(n) > m)
  {
    aliasingSpan = Truncate(m, "aliasing span");
  }
  int x = MakeEven(Truncate(static_cast<float>(aliasingSpan * nx) / m + 0.5f, "x resolution"));
  int y =
      MakeEven(Truncate(static_cast<float>(nyExtended * aliasingSpan) / m + 0.5f, "y resolution"));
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

  float const dxWorking = dx * m / static_cast<float>(aliasingSpan);
  float const dyWorking = dy * m / static_cast<float>(aliasingSpan);
  float const halfFrequency = static_cast<float>(x) * dxWorking / 2.0f;
  float const halfPhase = static_cast<float>(y) * dyWorking / 2.0f;
  Vector const f = Scaled(uF, halfFrequency);
  Vector const p = Scaled(uP, halfPhase);
  workingCorners = CornersOf(Difference(Difference(center, p), f), Sum(Difference(center, p), f),
                             Difference(Sum(center, p), f));
  xRes = x;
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
  if (!calibration)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "No calibration to compute working-resolution data from.", false);
  }
  blitz::Range const all = blitz::Range::all();
  for (int g = 0; g < count; ++g)
  {
    float const factor = static_cast<float>(g - reference);
    Vector const offset = Scaled(info.sliceOffset, factor);
    CalibrationInfo const& calibrationInfo = calibration->Info();
    SliceCorners const highRes =
        CalculateHighResCorners(corners, calibrationInfo.scanCenter, offset, info);
    // The finest calibration spacing; a one-slice calibration has no slice spacing.
    Vector const lengths = calibration->LengthPerPixel();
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
    blitz::Array<Complex, 3> sliceSensitivities =
        sensitivities(all, sensitivities.lbound(1) + g, all, all);
    blitz::Array<float, 2> sliceCoils = virtualCoils(all, all, virtualCoils.lbound(2) + g);
    calibration->Reformat(sliceSensitivities, sliceCoils, working);
  }
}

void ComputeWorkingResData(blitz::Array<Complex, 4>& sensitivities,
                           blitz::Array<float, 3>& virtualCoils, SliceCorners& workingCorners,
                           SliceCorners& highResCorners, int& xRes, int& yRes, int& span, int count,
                           int reference, int nx, int ny, SliceCorners const& corners,
                           boost::shared_ptr<Calibration> const& calibration, Info const& info,
                           blitz::Array<Complex, 2> const& compression)
{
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

}  // namespace Utils
}  // namespace Parax
}  // namespace VoRecon
