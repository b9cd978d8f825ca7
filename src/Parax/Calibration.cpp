// The calibration base: type conversions, checks of the record against the arrays, the
// calibration volume's sizes, the resampling onto a scan plane and the scan-inside check; and
// the computations that need no calibration object: normalization, the whole calibration of
// one slice, re-apodization, sensitivity ratios and the virtual coil.
#include "Parax/Calibration.h"

#include <cmath>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Arrays/ComplexToReal.h"
#include "Arrays/Fourier.h"
#include "Arrays/Reformat.h"
#include "Common/ReconException.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "Core/Clipper.h"
#include "Core/Reformatter.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Parax
{

namespace
{

// Three float components in millimetres: the form of a corner point's XYZ_mm, and of the edge and
// axis directions built from it below.
typedef blitz::TinyVector<float, 3> Vector;

// Component-wise a - b; each use subtracts a slice's upper-left corner, so the result is an edge
// or offset measured from that corner.
Vector Difference(Vector const& a, Vector const& b)
{
  return Vector(a(0) - b(0), a(1) - b(1), a(2) - b(2));
}

float Dot(Vector const& a, Vector const& b)
{
  return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}

// Euclidean length; a zero vector gives 0, so two corners at the same point give an edge of length
// 0.
float Norm(Vector const& a)
{
  return std::sqrt(Dot(a, a));
}

// Multiplies each component; called with the inverse of a length, it turns an edge into a unit
// direction, e.g. (3, 4, 0) scaled by 1/5 gives (0.6, 0.8, 0).
Vector Scaled(Vector const& a, float factor)
{
  return Vector(a(0) * factor, a(1) * factor, a(2) * factor);
}

// Above this many elements between successive x samples, a channel is resampled into a
// contiguous scratch plane and copied into place.
int const ScratchStride = 16;

typedef std::complex<float> Complex;

// DivideByVirtualCoil divides by at least this amount: a pixel where every channel is 0 gives a
// coil of 1e-6 and a ratio of 0.
float const VirtualCoilFloor = 1e-6f;
// The radius of the Fermi apodization that re-apodized data carry.
float const AlternateApodizationRadius = 9.0f;

// The sign pattern of the ratios: -1 where x + y is even, +1 where it is odd.
void NegateEvenPixels(blitz::Array<Complex, 3>& ratios)
{
  for (int c = 0; c < ratios.extent(2); ++c)
  {
    for (int y = 0; y < ratios.extent(1); ++y)
    {
      for (int x = 0; x < ratios.extent(0); ++x)
      {
        // At (0, 0) and (1, 1) the value flips; at (1, 0) and (0, 1) it stays.
        if ((x + y) % 2 == 0)
        {
          ratios(x, y, c) = -ratios(x, y, c);
        }
      }
    }
  }
}

// Divides each element of each channel plane by the coil sample at the same x and y, real and
// imaginary parts alike; the callers have checked that the coil's x and y extents equal those of
// the ratios.
void DivideByVirtualCoil(blitz::Array<Complex, 3>& ratios, blitz::Array<float, 2> const& coil)
{
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < ratios.extent(2); ++c)
  {
    // A blitz slice is a view of the channel's data, so writing into the plane writes into ratios.
    blitz::Array<Complex, 2> plane = ratios(all, all, c);
    for (int y = 0; y < plane.extent(1); ++y)
    {
      for (int x = 0; x < plane.extent(0); ++x)
      {
        Complex const value = plane(x, y);
        plane(x, y) = Complex(value.real() / coil(x, y), value.imag() / coil(x, y));
      }
    }
  }
}

// The root of the accumulated squared magnitudes, kept away from zero.
void FinishVirtualCoil(blitz::Array<float, 2>& coil)
{
  for (int y = 0; y < coil.extent(1); ++y)
  {
    for (int x = 0; x < coil.extent(0); ++x)
    {
      // Root of the sum of squares: channel values 3 and 4i accumulate to 9 + 16 = 25 and give 5.
      coil(x, y) = std::sqrt(coil(x, y));
    }
  }
  // The floor comes after the root, so it bounds the magnitude itself.
  Clipper::ApplyFloor(coil, VirtualCoilFloor);
}

// Adds to what the coil already holds, so each caller sets it to 0 first; it reads every channel
// over the coil's x and y range, so the images must be at least that large.
void AddSquaredMagnitudes(blitz::Array<float, 2>& coil, blitz::Array<Complex, 3> const& images)
{
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < images.extent(2); ++c)
  {
    blitz::Array<Complex, 2> const plane = images(all, all, c);
    for (int y = 0; y < coil.extent(1); ++y)
    {
      for (int x = 0; x < coil.extent(0); ++x)
      {
        Complex const v = plane(x, y);
        coil(x, y) += v.real() * v.real() + v.imag() * v.imag();
      }
    }
  }
}

}  // namespace

// A default calibration is Regular, the type GetType gives for every number but 1.
Calibration::Calibration() : myType(Type::Regular) {}

Calibration::Calibration(Type type) : myType(type) {}

Calibration::~Calibration() {}

Calibration::Type Calibration::GetType(int number)
{
  // GetTypeNumber returns only 0 or 1, so only those two numbers survive a round trip through
  // GetType; the enum's own values are not type numbers.
  return number == 1 ? Type::AlternateApodization : Type::Regular;
}

int Calibration::GetTypeNumber(Type type)
{
  return type == Type::AlternateApodization ? 1 : 0;
}

std::string Calibration::GetTypeName(Type type)
{
  return type == Type::AlternateApodization ? "AlternateApodization" : "Regular";
}

bool Calibration::Validate() const
{
  blitz::Array<std::complex<float>, 4> const& ratios = SensitivityRatios();
  blitz::Array<float, 3> const& coils = VirtualCoils();
  CalibrationInfo const& info = Info();
  // Each extent is compared with the record's count rather than with the other array, so a pass
  // means both arrays also agree with each other; the channel count is checked only against the
  // ratios, the one array with a channel axis.
  return info.slices > 0 && info.slices == ratios.extent(3) && info.slices == coils.extent(2) &&
         info.channels > 0 && info.channels == ratios.extent(2) && info.xRes > 0 &&
         info.xRes == ratios.extent(0) && info.xRes == coils.extent(0) && info.yRes > 0 &&
         info.yRes == ratios.extent(1) && info.yRes == coils.extent(1);
}

bool Calibration::Validate(unsigned int exam, unsigned int coil) const
{
  return Info().exam == exam && Info().coilId == coil && Validate();
}

blitz::TinyVector<float, 3> Calibration::Length() const
{
  SliceCorners const& first = Info().FirstSliceCornerPoints();
  Vector const ul = first.UL.XYZ_mm();
  // The third length is the straight distance between the two upper-left corners, so any in-plane
  // shift of the last slice against the first adds to it.
  return Vector(Norm(Difference(first.UR.XYZ_mm(), ul)), Norm(Difference(first.LL.XYZ_mm(), ul)),
                Norm(Difference(Info().LastSliceCornerPoints().UL.XYZ_mm(), ul)));
}

blitz::TinyVector<float, 3> Calibration::LengthPerPixel() const
{
  Vector const length = Length();
  CalibrationInfo const& info = Info();
  // x and y are divided by their sample counts, the slice span by the number of gaps: 256 mm at
  // xRes 256 gives 1 mm, and 45 mm over 10 slices gives 5 mm.
  return Vector(length(0) / static_cast<float>(info.xRes),
                length(1) / static_cast<float>(info.yRes),
                length(2) / static_cast<float>(info.slices - 1));
}

void Calibration::Reformat(blitz::Array<std::complex<float>, 3>& channelPlanes,
                           blitz::Array<float, 2>& virtualCoilPlane,
                           SliceCorners const& plane) const
{
  // channelPlanes is indexed (channel, x, y), so its extents 1 and 2 are the plane size that the
  // virtual-coil plane holds in its extents 0 and 1.
  if (virtualCoilPlane.extent(0) != channelPlanes.extent(1) ||
      virtualCoilPlane.extent(1) != channelPlanes.extent(2))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reformatted sensivities matrix and reformatted virtual coil matrix have "
                         "different resolutions. Expected to be equal.",
                         true);
  }
  blitz::Array<std::complex<float>, 4> const& ratios = SensitivityRatios();
  blitz::Array<float, 3> const& coils = VirtualCoils();
  // Ratios are (x, y, channel, slice) and coils (x, y, slice), so the slice counts sit at extents
  // 3 and 2.
  if (coils.extent(0) != ratios.extent(0) || coils.extent(1) != ratios.extent(1) ||
      coils.extent(2) != ratios.extent(3))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Calibration data contains sensitivity ratios and virtual coil data with "
                         "differing x, y, and slice resolutions. Expected these to be the same for "
                         "each volume.",
                         true);
  }
  // Asking for fewer channels than are stored is allowed; only the first ones are resampled.
  if (channelPlanes.extent(0) > ratios.extent(2))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Reformatting asks for the sensitivities of %d channels, but the "
                         "calibration holds %d.",
                         channelPlanes.extent(0), ratios.extent(2), false);
  }
  // Resampling runs along the line between the first and the last calibration slice; one
  // slice gives no such line, and every sample would be the fill value.
  if (coils.extent(2) < 2)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The calibration holds %d slice(s); at least 2 are needed to resample it "
                         "onto a scan plane.",
                         coils.extent(2), false);
  }
  // A slice axis of no length would resample every plane from the first slice.
  if (!Reformatter::HasSliceSpacing(Info().FirstSliceCornerPoints(), Info().LastSliceCornerPoints(),
                                    coils.extent(2)))
  {
    // With an empty source the message reads "held in memory"; otherwise the file name is spliced
    // in, in quotes.
    std::string const source = SourceFile();
    throw ReconException(
        VO_CODE_LOCATION,
        "The Parax calibration%s has its first and its last slice at the same "
        "upper-left corner; its %d slices have no slice axis to resample along.",
        source.empty() ? std::string(" held in memory") : std::string(" of file '") + source + "'",
        coils.extent(2), false);
  }

  // The sample counts come from the virtual-coil plane; the first check made the channel planes
  // the same size.
  int const nx = virtualCoilPlane.extent(0);
  int const ny = virtualCoilPlane.extent(1);
  Vector start, step1, step2;
  // One start and two step vectors serve every channel and the virtual coil, so all outputs sample
  // exactly the same positions of the volume.
  Reformatter::VolumeOffsetAndDeltas(
      start, step1, step2, plane, blitz::TinyVector<int, 2>(nx, ny),
      Info().FirstSliceCornerPoints(), Info().LastSliceCornerPoints(),
      blitz::TinyVector<int, 3>(coils.extent(0), coils.extent(1), coils.extent(2)));

  blitz::Range const all = blitz::Range::all();
  // The output's x stride in elements: for example, an output whose x stride is 32 elements goes
  // through the scratch plane, while stride 1 is resampled straight into place.
  bool const useScratch = channelPlanes.stride(1) > ScratchStride;
  blitz::Array<std::complex<float>, 2> scratch;
  if (useScratch)
  {
    // Allocated once and reused by every channel.
    scratch.resize(nx, ny);
  }
  for (int c = 0; c < channelPlanes.extent(0); ++c)
  {
    // A view of channel c over all x, y and slices: the (x, y, slice) volume that the resampler
    // reads.
    blitz::Array<std::complex<float>, 3> const volume = ratios(all, all, c, all);
    // Indexed from the output's own lower bound, so calibration channel c lands in the c-th plane
    // of the output whatever its base.
    blitz::Array<std::complex<float>, 2> target =
        channelPlanes(channelPlanes.lbound(0) + c, all, all);
    if (useScratch)
    {
      MDArray::Reformat<std::complex<float>>(scratch, volume, start, step1, step2, 0.5f,
                                             std::complex<float>(0.0f, 0.0f));
      // Assigning to the view copies the values into channelPlanes; the scratch plane stays
      // allocated for the next channel.
      target = scratch;
    }
    else
    {
      MDArray::Reformat<std::complex<float>>(target, volume, start, step1, step2, 0.5f,
                                             std::complex<float>(0.0f, 0.0f));
    }
  }
  // The virtual coil is resampled last, with the same offset and steps, the same half-sample
  // tolerance and the same zero fill as the channels.
  MDArray::Reformat<float>(virtualCoilPlane, coils, start, step1, step2, 0.5f, 0.0f);
}

bool Calibration::CheckCornerPointsMatchBetweenScanAndCalibrationVolume(
    Control::ProcessingControl const& control) const
{
  CalibrationInfo const& info = Info();
  // The calibration frame: its origin is at the first slice's upper-left corner, and its axes run
  // along that slice's two edges and toward the last slice's upper-left corner.
  Vector const origin = info.FirstSliceCornerPoints().UL.XYZ_mm();
  Vector const ex = Difference(info.FirstSliceCornerPoints().UR.XYZ_mm(), origin);
  Vector const ey = Difference(info.FirstSliceCornerPoints().LL.XYZ_mm(), origin);
  Vector const ez = Difference(info.LastSliceCornerPoints().UL.XYZ_mm(), origin);
  float const sx = Norm(ex);
  float const sy = Norm(ey);
  float const sz = Norm(ez);
  // Dividing by the lengths gives unit axes, so the projections below are millimetres along each
  // axis.
  Vector const ux = Scaled(ex, 1.0f / sx);
  Vector const uy = Scaled(ey, 1.0f / sy);
  Vector const uz = Scaled(ez, 1.0f / sz);
  // One sample spacing, counted between the outermost samples.
  float const dx = sx / static_cast<float>(info.xRes - 1);
  float const dy = sy / static_cast<float>(info.yRes - 1);
  // E.g. 255 mm over 256 x samples gives dx = 1 mm; 10 slices spanning 45 mm give dz = 5 mm.
  float const dz = sz / static_cast<float>(info.slices - 1);

  SliceInfoTable const& table = control.ValueStrict<SliceInfoTable>("SliceTable");
  unsigned int const slices = table.GeometricSliceLocations();
  // The scan's centre minus the calibration's, e.g. 10 and 4 give 6; it moves only the third, z,
  // coordinate of each corner.
  float const shift = control.Value<float>("ScanCenter") - info.scanCenter;

  int blank = 0;
  for (unsigned int s = 0; s < slices; ++s)
  {
    SliceCorners const& corners = table.SliceCorners(s);
    Vector p[4];
    // Corners relative to the calibration origin.
    p[0] = Difference(corners.UL.XYZ_mm(), origin);
    p[1] = Difference(corners.UR.XYZ_mm(), origin);
    p[2] = Difference(corners.LL.XYZ_mm(), origin);
    // The fourth corner completes the parallelogram, LR = UR + LL - UL: with UL at 0, UR at (200,
    // 0, 0) and LL at (0, 150, 0), it lands at (200, 150, 0).
    p[3] = Vector(p[2](0) + p[1](0) - p[0](0), p[2](1) + p[1](1) - p[0](1),
                  p[2](2) + p[1](2) - p[0](2));
    bool outside = false;
    // A slice counts as blank as soon as one of its four corners falls outside; the loop still
    // visits all four.
    for (Vector& q : p)
    {
      // Into the calibration scan's frame.
      q(2) -= shift;
      // Coordinates along the calibration's x, y and slice directions; the unwidened box runs from
      // 0 to sx, sy and sz.
      float const a = Dot(ux, q);
      float const b = Dot(uy, q);
      float const c = Dot(uz, q);
      // Written so that a projection or a bound that is not a number never counts.
      outside =
          outside || a < -dx || a > sx + dx || b < -dy || b > sy + dy || c < -dz || c > sz + dz;
    }
    if (outside)
    {
      ++blank;
    }
  }
  // The count is traced whether or not it is 0.
  VoSystem::TraceBuffer::ErrorBuffer()->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                              "Number of blank slices: %d", blank);
  // A slice table with no slices has no blank slice and passes.
  return blank == 0;
}

void Calibration::Normalize(float& mean, float& maximum, float& ratioMean,
                            blitz::Array<float, 3>& virtualCoils,
                            blitz::Array<Complex, 4> const& ratios)
{
  int const nx = virtualCoils.extent(0);
  int const ny = virtualCoils.extent(1);
  int const ns = virtualCoils.extent(2);
  // Every reduction runs in index order, the last index fastest.
  float largest = std::numeric_limits<float>::lowest();
  // Starting from the lowest float lets any value, negative ones included, become the maximum; an
  // empty array leaves maximum at that lowest value.
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int s = 0; s < ns; ++s)
      {
        if (virtualCoils(x, y, s) > largest)
        {
          largest = virtualCoils(x, y, s);
        }
      }
  maximum = largest;

  float sum = 0.0f;
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int s = 0; s < ns; ++s)
      {
        sum += virtualCoils(x, y, s);
      }
  // Values 1, 2, 3 and 6 sum to 12, so the mean is 3 and the maximum 6, and the coils become 1/3,
  // 2/3, 1 and 2.
  float const average = sum / static_cast<float>(nx * ny * ns);
  mean = average;
  // An empty array gives 0 / 0, which is not a number and so is unequal to 0; the element count
  // keeps such a mean out of the scaling.
  if (average != 0.0f && virtualCoils.numElements() > 0)
  {
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y)
        for (int s = 0; s < ns; ++s)
        {
          virtualCoils(x, y, s) /= average;
        }
  }

  // The magnitude routine fills an output of the input's extents; it does not size it.
  blitz::Array<float, 4> magnitudes(ratios.shape(), blitz::ColumnMajorArray<4>());
  MDArray::ComplexToMagnitude<4>(magnitudes, ratios);
  float magnitudeSum = 0.0f;
  for (int x = 0; x < magnitudes.extent(0); ++x)
    for (int y = 0; y < magnitudes.extent(1); ++y)
      for (int c = 0; c < magnitudes.extent(2); ++c)
        for (int s = 0; s < magnitudes.extent(3); ++s)
        {
          magnitudeSum += magnitudes(x, y, c, s);
        }
  // The mean magnitude over every x, y, channel and slice: ratios 3 + 4i and 0 average to 2.5;
  // empty ratios give a value that is not a number.
  ratioMean = magnitudeSum / static_cast<float>(magnitudes.extent(0) * magnitudes.extent(1) *
                                                magnitudes.extent(2) * magnitudes.extent(3));
}

void Calibration::Compute(blitz::Array<Complex, 3>& sensitivityRatios,
                          blitz::Array<float, 2>& virtualCoil,
                          blitz::Array<Complex, 3> const& channelData,
                          blitz::Array<float, 1> const& channelWeights, int parity)
{
  int const channels = sensitivityRatios.extent(2);
  // The weights carry one value per channel, so all three channel counts must agree.
  if (channels != channelData.extent(2) || channels != channelWeights.extent(0))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Channel size mismatch. Channel Weights=%d, Channel Data=%d, Sensitivity Ratios=%d.",
        channelWeights.extent(0), channelData.extent(2), channels, true);
  }
  if (channelData.extent(0) != virtualCoil.extent(0) ||
      channelData.extent(0) != sensitivityRatios.extent(0))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "X-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(0), virtualCoil.extent(0), sensitivityRatios.extent(0), true);
  }
  if (channelData.extent(1) != virtualCoil.extent(1) ||
      channelData.extent(1) != sensitivityRatios.extent(1))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Y-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(1), virtualCoil.extent(1), sensitivityRatios.extent(1), true);
  }

  // The coil accumulates squared magnitudes, so it starts at 0.
  virtualCoil = 0.0f;
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < channels; ++c)
  {
    blitz::Array<Complex, 2> target = sensitivityRatios(all, all, c);
    blitz::Array<Complex, 2> const source = channelData(all, all, c);
    // Both parts are divided by the channel's weight: a weight of 2 turns 4 + 2i into 2 + i.
    float const weight = channelWeights(c);
    for (int y = 0; y < target.extent(1); ++y)
    {
      for (int x = 0; x < target.extent(0); ++x)
      {
        Complex const v = source(x, y);
        target(x, y) = Complex(v.real() / weight, v.imag() / weight);
      }
    }
  }
  // The weighted images before any sign change.
  blitz::Array<Complex, 3> weighted(channelData.shape(), blitz::ColumnMajorArray<3>());
  // Copies the weighted images into storage of their own, since sensitivityRatios is changed in
  // place below.
  weighted = sensitivityRatios;

  // A bit test, so negative odd parities count: -3 & 1 is 1, while -3 % 2, as used in
  // ComputeSensitivityRatios, is -1.
  if ((parity & 1) != 0)
  {
    sensitivityRatios = -sensitivityRatios;
  }
  NegateEvenPixels(sensitivityRatios);
  // The coil is finished before the division, so every ratio is divided by a floored magnitude.
  AddSquaredMagnitudes(virtualCoil, weighted);
  FinishVirtualCoil(virtualCoil);
  DivideByVirtualCoil(sensitivityRatios, virtualCoil);
}

void Calibration::GenerateAlternatelyApodizedCalData(blitz::Array<Complex, 3>& apodizedCalData,
                                                     blitz::Array<Complex, 3> const& calData,
                                                     float radius, float width)
{
  int const nx = calData.extent(0);
  int const ny = calData.extent(1);
  int const channels = calData.extent(2);
  // The centre sample: 64 samples give 32, and 5 give 2.
  int const cx = nx / 2;
  int const cy = ny / 2;
  blitz::Array<float, 2> window(nx, ny, blitz::ColumnMajorArray<2>());
  if (apodizedCalData.extent(0) != nx || apodizedCalData.extent(1) != ny ||
      apodizedCalData.extent(2) != channels)
  {
    // An output that already has the input's extents is written in place; any other is resized
    // first.
    apodizedCalData.resize(calData.shape());
  }
  for (int x = 0; x < nx; ++x)
  {
    for (int y = 0; y < ny; ++y)
    {
      // r is the distance in samples from the centre sample.
      int const d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      float const r = std::sqrt(static_cast<float>(d2));
      float const e1 = std::exp((r - radius) / width);
      float const e2 = std::exp((r - AlternateApodizationRadius) / width);
      // The quotient divides out a Fermi factor of the given radius and applies one of radius 9:
      // with radius 12, width 2 and r = 9, e1 = exp(-1.5) ≈ 0.22, e2 = 1 and q ≈ 0.61; with a
      // radius of 9 the window is 1 everywhere.
      double const q = (1.0 + static_cast<double>(e1)) / (1.0 + static_cast<double>(e2));
      // A quotient beyond the float range is refused; one that is not a number passes.
      window(x, y) = boost::numeric_cast<float>(q);
    }
  }
  // With no samples nothing is transformed, but the output has already been sized.
  if (nx == 0 || ny == 0)
  {
    return;
  }

  // Every sample is divided by nx * ny after the inverse transform, e.g. by 4096 for 64 by 64.
  float const count = static_cast<float>(nx * ny);
  blitz::Array<Complex, 2> plane(nx, ny, blitz::ColumnMajorArray<2>());
  blitz::Range const all = blitz::Range::all();
  for (int c = 0; c < channels; ++c)
  {
    // Copies channel c into the contiguous plane, which the transforms work on in place.
    plane = calData(all, all, c);
    MDArray::Fourier::Fft<float, 2>(plane);
    for (int y = 0; y < ny; ++y)
    {
      for (int x = 0; x < nx; ++x)
      {
        Complex const v = plane(x, y);
        plane(x, y) = Complex(v.real() * window(x, y), v.imag() * window(x, y));
      }
    }
    MDArray::Fourier::Ifft<float, 2>(plane);
    for (int y = 0; y < ny; ++y)
    {
      for (int x = 0; x < nx; ++x)
      {
        Complex const v = plane(x, y);
        plane(x, y) = Complex(v.real() / count, v.imag() / count);
      }
    }
    // A view of channel c in the output, so the assignment writes through to it.
    blitz::Array<Complex, 2> target = apodizedCalData(all, all, c);
    target = plane;
  }
}

void Calibration::ComputeSensitivityRatios(blitz::Array<Complex, 3>& sensitivityRatios,
                                           blitz::Array<float, 2> const& virtualCoil,
                                           blitz::Array<Complex, 3> const& channelData, int parity)
{
  // The coil is compared only in x and y below; it has no channel axis.
  if (sensitivityRatios.extent(2) != channelData.extent(2))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Channel size mismatch. Channel Data=%d, Sensitivity Ratios=%d.",
                         channelData.extent(2), sensitivityRatios.extent(2), true);
  }
  if (channelData.extent(0) != virtualCoil.extent(0) ||
      channelData.extent(0) != sensitivityRatios.extent(0))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "X-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(0), virtualCoil.extent(0), sensitivityRatios.extent(0), true);
  }
  if (channelData.extent(1) != virtualCoil.extent(1) ||
      channelData.extent(1) != sensitivityRatios.extent(1))
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Y-Res size mismatch. Channel Data=%d, Virtual Coil=%d, Sensitivity Ratios=%d.",
        channelData.extent(1), virtualCoil.extent(1), sensitivityRatios.extent(1), true);
  }
  // Copies first, so the sign changes and the division work on the output and leave the input
  // untouched.
  sensitivityRatios = channelData;
  // Only a positive odd parity: the remainder of a negative odd value is -1.
  if (parity % 2 == 1)
  {
    sensitivityRatios = -sensitivityRatios;
  }
  // The order is the parity sign, then the checkerboard, then division by the coil as given; a
  // coil from ComputeVirtualCoil is at least 1e-6 everywhere.
  NegateEvenPixels(sensitivityRatios);
  DivideByVirtualCoil(sensitivityRatios, virtualCoil);
}

void Calibration::ComputeVirtualCoil(blitz::Array<float, 2>& virtualCoil,
                                     blitz::Array<Complex, 3> const& channelData)
{
  if (channelData.extent(0) != virtualCoil.extent(0))
  {
    throw ReconException(VO_CODE_LOCATION, "X-Res size mismatch. Channel Data=%d, Virtual Coil=%d.",
                         channelData.extent(0), virtualCoil.extent(0), true);
  }
  if (channelData.extent(1) != virtualCoil.extent(1))
  {
    throw ReconException(VO_CODE_LOCATION, "Y-Res size mismatch. Channel Data=%d, Virtual Coil=%d.",
                         channelData.extent(1), virtualCoil.extent(1), true);
  }
  virtualCoil = 0.0f;
  // Any channel count is accepted, none included: with no channels the sum stays 0 and every
  // sample ends at the floor, 1e-6.
  AddSquaredMagnitudes(virtualCoil, channelData);
  FinishVirtualCoil(virtualCoil);
}

}  // namespace Parax
}  // namespace VoRecon
