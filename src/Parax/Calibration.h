// The base of the Parax coil-sensitivity calibrations: a stack of parallel calibration slices
// with complex sensitivity ratios per receiver channel and a real virtual-coil image per
// slice, placed by an information record. It checks the record against the arrays, sizes the
// calibration volume, resamples it onto a scan plane and checks that a scan lies inside it;
// as class functions it computes calibrations from calibration scans.
#pragma once

#include <complex>
#include <string>

#include <blitz/array.h>
#include <boost/noncopyable.hpp>

#include "Common/SliceCorners.h"
#include "Parax/CalibrationInfo.h"

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

namespace Parax
{

// Array layouts: sensitivity ratios (x, y, channel, slice), virtual coils (x, y, slice); the
// per-slice arrays of the computations drop the slice. x runs along a slice's upper-left to
// upper-right edge, y along its upper-left to lower-left edge; slice 0 lies at the record's
// first-slice corners and the last slice at its last-slice corners. Computations check the
// extents of their arguments before they write anything; apart from the re-apodization,
// they never resize an output.
class Calibration : private boost::noncopyable
{
public:
  // The type names the file group that holds a calibration of that type.
  enum class Type : int
  {
    Regular = 4323,
    AlternateApodization = 8732
  };

  // Regular.
  Calibration();
  // Keeps the type as given, unchecked.
  explicit Calibration(Type type);
  virtual ~Calibration();

  Type CalibrationType() const { return myType; }

  virtual CalibrationInfo const& Info() const = 0;
  // The file the calibration was read from, for messages; empty for one held in memory.
  virtual std::string SourceFile() const { return std::string(); }
  virtual blitz::Array<std::complex<float>, 4> const& SensitivityRatios() const = 0;
  virtual blitz::Array<float, 3> const& VirtualCoils() const = 0;

  // Type number 1 is AlternateApodization; every other number, and every value but 8732,
  // stands for Regular.
  static Type GetType(int number);
  static int GetTypeNumber(Type type);
  static std::string GetTypeName(Type type);

  // Whether the record's slice, channel, x and y counts are positive and the extents of both
  // arrays.
  bool Validate() const;
  // The same, and the record's exam and coil are the given ones (compared first).
  bool Validate(unsigned int exam, unsigned int coil) const;

  // Millimetres: the first slice's x and y edge lengths, and the distance between the
  // upper-left corners of the first and the last slice.
  blitz::TinyVector<float, 3> Length() const;
  // Length() divided by the x resolution, the y resolution and the slice count minus 1 (a
  // one-slice calibration has no slice spacing: its third value is not a number).
  blitz::TinyVector<float, 3> LengthPerPixel() const;

  // Resamples the ratios of the first channelPlanes.extent(0) channels into channelPlanes
  // (channel, x, y) and the virtual coil into virtualCoilPlane (x, y) at the sample centres
  // of the plane, whose sample counts are the outputs' extents; samples beyond half a sample
  // outside the calibration volume are 0. The outputs are written through, never resized.
  // Refuses, before writing anything, outputs of different plane sizes, calibration arrays
  // of different x, y or slice counts, more channels than the calibration holds, and a
  // calibration of fewer than two slices or with its first and last slices at the same place
  // (neither has a slice axis to resample along).
  void Reformat(blitz::Array<std::complex<float>, 3>& channelPlanes,
                blitz::Array<float, 2>& virtualCoilPlane, SliceCorners const& plane) const;

  // Whether every slice of the scan ("SliceTable", moved by the difference of the scans'
  // "ScanCenter") lies inside the calibration volume widened by one sample spacing on every
  // side. Traces the number of slices that reach outside in the "Error" buffer.
  bool CheckCornerPointsMatchBetweenScanAndCalibrationVolume(
      Control::ProcessingControl const& control) const;

  // The virtual coils scaled to mean 1; mean and maximum of them before scaling, and the
  // mean magnitude of the ratios. A mean of 0 leaves the virtual coils as they are.
  static void Normalize(float& mean, float& maximum, float& ratioMean,
                        blitz::Array<float, 3>& virtualCoils,
                        blitz::Array<std::complex<float>, 4> const& ratios);

  // One calibration slice from channel images (x, y, channel) and channel weights: the
  // virtual coil of the weighted images and their ratios to it (ComputeVirtualCoil and
  // ComputeSensitivityRatios of the weighted images, except that any odd parity, negative
  // ones included, inverts the signs).
  static void Compute(blitz::Array<std::complex<float>, 3>& sensitivityRatios,
                      blitz::Array<float, 2>& virtualCoil,
                      blitz::Array<std::complex<float>, 3> const& channelData,
                      blitz::Array<float, 1> const& channelWeights, int parity);

  // The channel images (x, y, channel) given a Fermi apodization of radius 9 in place of one
  // of the given radius, both of the given width. The output is resized to the input's
  // extents when they differ.
  static void GenerateAlternatelyApodizedCalData(
      blitz::Array<std::complex<float>, 3>& apodizedCalData,
      blitz::Array<std::complex<float>, 3> const& calData, float radius, float width);

  // ratio(x, y, c) = s(x, y) channelData(x, y, c) / virtualCoil(x, y), s = -1 where x + y is
  // even and +1 where it is odd, all negated once more for a positive odd parity.
  static void ComputeSensitivityRatios(blitz::Array<std::complex<float>, 3>& sensitivityRatios,
                                       blitz::Array<float, 2> const& virtualCoil,
                                       blitz::Array<std::complex<float>, 3> const& channelData,
                                       int parity);

  // virtualCoil(x, y) = max(sqrt(sum over channels of |channelData(x, y, c)|^2), 1e-6).
  static void ComputeVirtualCoil(blitz::Array<float, 2>& virtualCoil,
                                 blitz::Array<std::complex<float>, 3> const& channelData);

protected:
  Type const myType;
};

}  // namespace Parax
}  // namespace VoRecon
