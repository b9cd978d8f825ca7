// The calibration raw file of an exam: one HDF5 file that keeps what a receive-coil
// calibration scan acquired (per pass set the surface-coil and volume-coil k-space, three
// image volumes, and a header with the patient set-up, the layout version, the acquisition
// type and the scan's download data), so that later scans of the same set-up can derive their
// coil compression from it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <blitz/array.h>
#include <boost/atomic.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <complex>
#include <string>

#include "Common/CalibrationFile.h"
#include "Common/SliceCorners.h"
#include "Control/ProcessingControl.h"
#include "System/Utilities/CodeLocation.h"

namespace VoHdf5
{
class File;
}

namespace VoRecon
{
namespace Legacy
{
class RvDownloadData;
}

namespace Calibration
{

// The kinds of calibration array; each selects its dataset. Stored nowhere.
enum class ReceiverDataType : int
{
  VolumeKSpace = 235,                    // "PassSet<n>/VolumeKSpace"
  VolumeImageSpace = 297,                // "VolumeImages"
  SurfaceKSpace = 462,                   // "PassSet<n>/SurfaceKSpace"
  SurfaceImageSpaceAllPassSets = 542,    // "SurfaceImagesAllPassSets"
  SurfaceImageSpacePairedPassSets = 632  // "SurfaceImagesPairedPassSets"
};

// The calibration acquisition's kind, kept in the header as a 32-bit integer and passed
// through unchanged: any stored value is taken, nothing compares it.
enum class AcquisitionType : std::int32_t
{
  Unspecified = 0
};

// Written by WriteHeader and AddData, which each open, write and close the file at the
// second write path; read once (OnReadyForReading, through the exam-data base) into memory,
// after which the accessors hand out the stored arrays and reformat the calibration images
// onto another scan's slices. Arrays are column-major with bases 0; the image arrays are laid
// out (x, y, channel, slice). Accessors on an object that was never read throw.
class RawFile : public VoRecon::CalibrationFile
{
public:
  static std::string const DownloadDataTag;
  static std::string const PassSetBase;
  static std::string const VersionTag;
  static std::string const AcquisitionTypeTag;
  static std::string const SurfaceKSpaceTag;
  static std::string const VolumeKSpaceTag;
  static std::string const SurfaceImagesAllPassSetsTag;
  static std::string const SurfaceImagesSurfaceVolumePairedPassSetsTag;
  static std::string const VolumeImagesTag;

  // Stored as "RawCalibration-Coil<coil>.h5" of the exam; every header value 0.
  RawFile(unsigned int examNumber, int coilConfig);
  // The same from the scan's "CoilConfigUID" and "ExamNumber", with its "Landmark",
  // "PatientPosition" and "PatientEntry" (the lookup's errors propagate).
  RawFile(Control::ProcessingControl const& control, Calibration::AcquisitionType acquisitionType);
  ~RawFile() override;

  // Writing. The download data is stored as a copy anonymized in full with exam number 1234.
  // The XML text is made before the file is opened; a stored text of another length is
  // replaced. HDF5 errors propagate as std::runtime_error.
  void WriteHeader(Legacy::RvDownloadData const& downloadData);
  // Writes one array to the dataset of its type (k-space into group "PassSet<n>", images
  // into the root group, where the pass-set number plays no part). An existing dataset is
  // overwritten only with the same extents. Another type throws before the file is touched.
  void AddData(blitz::Array<std::complex<float>, 4> const& data, ReceiverDataType type,
               unsigned long passSet);

  // Reading. Reads the whole file at the read path: the header values, the download data
  // (the stored text with or without the archive's closing root tag), and the arrays. Image
  // arrays of more than CalibrationFile::MaximumChannels channels are refused, naming the file.
  void OnReadyForReading() override;
  // Whether the file's landmark (exactly), patient entry and patient position are this
  // object's; a file that cannot be read throws "Error reading Raw Calibration file '%s'".
  bool CheckMatch(boost::filesystem::path const& file) override;
  // The number of pass-set groups PassSet0, PassSet1, ... before the first gap.
  static unsigned long ComputeNumberOfPassSetsInFile(VoHdf5::File const& file);
  // Reads the arrays of the pass sets counted and the image arrays that the file holds.
  void ReadData(VoHdf5::File const& file);

  // The stored k-space (SurfaceKSpace or VolumeKSpace) of a pass set, sharing its data; empty
  // when the file did not hold it.
  blitz::Array<std::complex<float>, 4> KSpaceData(ReceiverDataType type,
                                                  unsigned long passSet) const;
  // One of the three stored image arrays, (x, y, channel, slice).
  blitz::Array<std::complex<float>, 4> const& ImageSpaceData(ReceiverDataType type) const;
  // The images reformatted onto a stack of nz slices of nx by ny samples between the given
  // corners of the target scan, laid out (x, y, slice, channel). The target corners are moved
  // along z by the difference of the scan centres, into the calibration scan's frame; samples
  // outside the calibration volume are 0.
  blitz::Array<std::complex<float>, 4> ImageSpaceData(ReceiverDataType type, int nx, int ny, int nz,
                                                      SliceCorners const& first,
                                                      SliceCorners const& last, float scanCenter);
  // The same onto one plane: extents (nx, ny, 1, channels).
  blitz::Array<std::complex<float>, 4> ImageSpaceData(ReceiverDataType type, int nx, int ny,
                                                      SliceCorners const& corners,
                                                      float scanCenter);

  // The calibration scan's processing control, built from the stored download data on first
  // use (by Legacy::RvControlSource), once, under the control mutex.
  Control::ProcessingControl const& Control();
  // Builds the control with the given control source (constructed from the download data)
  // and replaces any held one. Takes no lock: not to run beside Control().
  template <class ControlSourceT>
  Control::ProcessingControl const& InitializeControl();

  // What was read (or given to the constructor).
  float Landmark() const { return myLandmark; }
  int PatientPosition() const { return myPatientPosition; }
  int PatientEntry() const { return myPatientEntry; }
  int Version() const { return myVersion; }
  Calibration::AcquisitionType AcquisitionType() const { return myAcquisitionType; }
  std::uint64_t PassSetCount() const { return myPassSetCount; }
  // The calibration scan's download data as read; throws when the file was never read.
  boost::shared_ptr<Legacy::RvDownloadData const> DownloadData() const;
  bool IsRead() const { return myIsRead.load(boost::memory_order_acquire); }

private:
  typedef blitz::Array<std::complex<float>, 4> Array4;

  // Throws the recon exception at the caller's location when the file was never read.
  void RequireRead(VoSystem::CodeLocation const& location) const;
  // The reformatting forms' common part: images, slice table corners and the target corners
  // moved into the calibration scan's frame.
  Array4 const& ReformatSource(ReceiverDataType type, SliceCorners const& first,
                               SliceCorners const& last, float scanCenter,
                               SliceCorners& volumeFirst, SliceCorners& volumeLast,
                               SliceCorners& adjustedFirst, SliceCorners& adjustedLast);
  void StoreControl(boost::shared_ptr<Control::ProcessingControl> const& control);

  boost::mutex myWriteMutex;
  boost::mutex myControlMutex;
  // Per pass set: the surface-coil, then the volume-coil k-space.
  std::vector<std::pair<Array4, Array4>> myPassSets;
  Array4 mySurfaceImagesAllPassSets;
  Array4 mySurfaceImagesPairedPassSets;
  Array4 myVolumeImages;
  boost::shared_ptr<Legacy::RvDownloadData> myDownloadData;
  // Published by an atomic store, so that Control() finds it without the mutex.
  boost::shared_ptr<Control::ProcessingControl> myControl;
  Calibration::AcquisitionType myAcquisitionType;
  std::uint64_t myPassSetCount;
  float myLandmark;
  std::int32_t myPatientPosition;
  std::int32_t myPatientEntry;
  std::int32_t myVersion;
  boost::atomic<bool> myIsRead;
};

template <class ControlSourceT>
Control::ProcessingControl const& RawFile::InitializeControl()
{
  RequireRead(VO_CODE_LOCATION);
  ControlSourceT const source{boost::shared_ptr<Legacy::RvDownloadData const>(myDownloadData)};
  boost::shared_ptr<Control::ProcessingControl> const control =
      source.CreateQuorvantaProcessingControl();
  StoreControl(control);
  return *control;
}

}  // namespace Calibration
}  // namespace VoRecon
