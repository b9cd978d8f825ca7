// The calibration base: type conversions, checks of the record against the arrays, the
// calibration volume's sizes, the resampling onto a scan plane and the scan-inside check.
#include "Parax/Calibration.h"

#include <cmath>

#include "Arrays/Reformat.h"
#include "Common/ReconException.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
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

typedef blitz::TinyVector<float, 3> Vector;

Vector Difference(Vector const& a, Vector const& b)
{
  return Vector(a(0) - b(0), a(1) - b(1), a(2) - b(2));
}

float Dot(Vector const& a, Vector const& b)
{
  return a(0) * b(0) + a(1) * b(1) + a(2) * b(2);
}

float Norm(Vector const& a)
{
  return std::sqrt(Dot(a, a));
}

Vector Scaled(Vector const& a, float factor)
{
  return Vector(a(0) * factor, a(1) * factor, a(2) * factor);
}

// Above this many elements between successive x samples, a channel is resampled into a
// contiguous scratch plane and copied into place.
int const ScratchStride = 16;

}  // namespace

Calibration::Calibration() : myType(Type::Regular) {}

Calibration::Calibration(Type type) : myType(type) {}

Calibration::~Calibration() {}

Calibration::Type Calibration::GetType(int number)
{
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
  return Vector(Norm(Difference(first.UR.XYZ_mm(), ul)), Norm(Difference(first.LL.XYZ_mm(), ul)),
                Norm(Difference(Info().LastSliceCornerPoints().UL.XYZ_mm(), ul)));
}

blitz::TinyVector<float, 3> Calibration::LengthPerPixel() const
{
  Vector const length = Length();
  CalibrationInfo const& info = Info();
  return Vector(length(0) / static_cast<float>(info.xRes),
                length(1) / static_cast<float>(info.yRes),
                length(2) / static_cast<float>(info.slices - 1));
}

void Calibration::Reformat(blitz::Array<std::complex<float>, 3>& channelPlanes,
                           blitz::Array<float, 2>& virtualCoilPlane,
                           SliceCorners const& plane) const
{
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
  if (coils.extent(0) != ratios.extent(0) || coils.extent(1) != ratios.extent(1) ||
      coils.extent(2) != ratios.extent(3))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Calibration data contains sensitivity ratios and virtual coil data with "
                         "differing x, y, and slice resolutions. Expected these to be the same for "
                         "each volume.",
                         true);
  }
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

  int const nx = virtualCoilPlane.extent(0);
  int const ny = virtualCoilPlane.extent(1);
  Vector start, step1, step2;
  Reformatter::VolumeOffsetAndDeltas(
      start, step1, step2, plane, blitz::TinyVector<int, 2>(nx, ny),
      Info().FirstSliceCornerPoints(), Info().LastSliceCornerPoints(),
      blitz::TinyVector<int, 3>(coils.extent(0), coils.extent(1), coils.extent(2)));

  blitz::Range const all = blitz::Range::all();
  bool const useScratch = channelPlanes.stride(1) > ScratchStride;
  blitz::Array<std::complex<float>, 2> scratch;
  if (useScratch)
  {
    scratch.resize(nx, ny);
  }
  for (int c = 0; c < channelPlanes.extent(0); ++c)
  {
    blitz::Array<std::complex<float>, 3> const volume = ratios(all, all, c, all);
    blitz::Array<std::complex<float>, 2> target =
        channelPlanes(channelPlanes.lbound(0) + c, all, all);
    if (useScratch)
    {
      MDArray::Reformat<std::complex<float>>(scratch, volume, start, step1, step2, 0.5f,
                                             std::complex<float>(0.0f, 0.0f));
      target = scratch;
    }
    else
    {
      MDArray::Reformat<std::complex<float>>(target, volume, start, step1, step2, 0.5f,
                                             std::complex<float>(0.0f, 0.0f));
    }
  }
  MDArray::Reformat<float>(virtualCoilPlane, coils, start, step1, step2, 0.5f, 0.0f);
}

bool Calibration::CheckCornerPointsMatchBetweenScanAndCalibrationVolume(
    Control::ProcessingControl const& control) const
{
  CalibrationInfo const& info = Info();
  Vector const origin = info.FirstSliceCornerPoints().UL.XYZ_mm();
  Vector const ex = Difference(info.FirstSliceCornerPoints().UR.XYZ_mm(), origin);
  Vector const ey = Difference(info.FirstSliceCornerPoints().LL.XYZ_mm(), origin);
  Vector const ez = Difference(info.LastSliceCornerPoints().UL.XYZ_mm(), origin);
  float const sx = Norm(ex);
  float const sy = Norm(ey);
  float const sz = Norm(ez);
  Vector const ux = Scaled(ex, 1.0f / sx);
  Vector const uy = Scaled(ey, 1.0f / sy);
  Vector const uz = Scaled(ez, 1.0f / sz);
  // One sample spacing, counted between the outermost samples.
  float const dx = sx / static_cast<float>(info.xRes - 1);
  float const dy = sy / static_cast<float>(info.yRes - 1);
  float const dz = sz / static_cast<float>(info.slices - 1);

  SliceInfoTable const& table = control.ValueStrict<SliceInfoTable>("SliceTable");
  unsigned int const slices = table.GeometricSliceLocations();
  float const shift = control.Value<float>("ScanCenter") - info.scanCenter;

  int blank = 0;
  for (unsigned int s = 0; s < slices; ++s)
  {
    SliceCorners const& corners = table.SliceCorners(s);
    Vector p[4];
    p[0] = Difference(corners.UL.XYZ_mm(), origin);
    p[1] = Difference(corners.UR.XYZ_mm(), origin);
    p[2] = Difference(corners.LL.XYZ_mm(), origin);
    p[3] = Vector(p[2](0) + p[1](0) - p[0](0), p[2](1) + p[1](1) - p[0](1),
                  p[2](2) + p[1](2) - p[0](2));
    bool outside = false;
    for (Vector& q : p)
    {
      // Into the calibration scan's frame.
      q(2) -= shift;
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
  VoSystem::TraceBuffer::ErrorBuffer()->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                              "Number of blank slices: %d", blank);
  return blank == 0;
}

}  // namespace Parax
}  // namespace VoRecon
