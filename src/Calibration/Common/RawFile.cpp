// The calibration raw file: names, construction and the writing side.
#include "Calibration/Common/RawFile.h"

#include <string>
#include <vector>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>

#include "Common/AnonymizationPolicy.h"
#include "Common/ReconException.h"
#include "Hdf5/File.h"
#include "Legacy/RvDownloadData.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Calibration
{

namespace
{

// The type name and extension go into the storage info with the exam and coil, which places the
// file.
std::string const TypeName = "RawCalibration";
std::string const Extension = "h5";

// The stored download data carries this exam number, whatever the scan's was.
std::uint16_t const AnonymizedExamNumber = 1234;

}  // namespace

// These strings are the HDF5 group and dataset names that both the writing and the reading code
// look up. Renaming one hides data stored under the old name.
std::string const RawFile::DownloadDataTag = "DownloadData";
// The pass-set number is appended to this base: "PassSet0", "PassSet1", and so on. The reader
// counts these groups until the first gap.
std::string const RawFile::PassSetBase = "PassSet";
std::string const RawFile::VersionTag = "Version";
std::string const RawFile::AcquisitionTypeTag = "AcquisitionType";
std::string const RawFile::SurfaceKSpaceTag = "SurfaceKSpace";
std::string const RawFile::VolumeKSpaceTag = "VolumeKSpace";
std::string const RawFile::SurfaceImagesAllPassSetsTag = "SurfaceImagesAllPassSets";
// The stored name, "SurfaceImagesPairedPassSets", is shorter than the identifier.
std::string const RawFile::SurfaceImagesSurfaceVolumePairedPassSetsTag =
    "SurfaceImagesPairedPassSets";
std::string const RawFile::VolumeImagesTag = "VolumeImages";

// Every header value starts at zero and the acquisition type at Unspecified. The arrays start
// empty and column-major, the layout the reader fills. The object counts as unread until
// OnReadyForReading completes.
RawFile::RawFile(unsigned int examNumber, int coilConfig)
    : CalibrationFile(CalibrationStorageInfo(examNumber, TypeName, Extension, coilConfig)),
      myPassSets(),
      mySurfaceImagesAllPassSets(blitz::ColumnMajorArray<4>()),
      mySurfaceImagesPairedPassSets(blitz::ColumnMajorArray<4>()),
      myVolumeImages(blitz::ColumnMajorArray<4>()),
      myDownloadData(),
      myControl(),
      myAcquisitionType(Calibration::AcquisitionType::Unspecified),
      myPassSetCount(0),
      myLandmark(0.0f),
      myPatientPosition(0),
      myPatientEntry(0),
      myVersion(0),
      myIsRead(false)
{
}

// The base's storage info is built in a lambda, because it is needed before the members exist. The
// landmark, position and entry are then looked up in member declaration order.
RawFile::RawFile(Control::ProcessingControl const& control,
                 Calibration::AcquisitionType acquisitionType)
    : CalibrationFile(
          [&control]
          {
            // Looked up in this order, the coil configuration first.
            int const coil = control.Value<int>("CoilConfigUID");
            // Looked up after the coil configuration, so a missing coil configuration is the error
            // reported even when the exam number is also absent.
            unsigned int const exam = control.Value<unsigned int>("ExamNumber");
            return CalibrationStorageInfo(exam, TypeName, Extension, coil);
          }()),
      myPassSets(),
      mySurfaceImagesAllPassSets(blitz::ColumnMajorArray<4>()),
      mySurfaceImagesPairedPassSets(blitz::ColumnMajorArray<4>()),
      myVolumeImages(blitz::ColumnMajorArray<4>()),
      myDownloadData(),
      myControl(),
      myAcquisitionType(acquisitionType),
      myPassSetCount(0),
      myLandmark(control.Value<float>("Landmark")),
      myPatientPosition(control.Value<int>("PatientPosition")),
      myPatientEntry(control.Value<int>("PatientEntry")),
      myVersion(0),
      myIsRead(false)
{
}

// Nothing to release by hand: the arrays, shared pointers and mutexes clean up themselves.
RawFile::~RawFile() {}

void RawFile::WriteHeader(Legacy::RvDownloadData const& downloadData)
{
  // The text first: a download data that cannot be serialized leaves the file untouched.
  boost::shared_ptr<Legacy::RvDownloadData> const copy = downloadData.Clone();
  // Only the clone is anonymized; the caller's download data is left as it was.
  copy->Anonymize(
      AnonymizationPolicy(AnonymizationPolicy::Full, AnonymizedExamNumber, std::string(), ""));
  std::string const text =
      VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                               Legacy::RvDownloadData>::BuildOpenDocument(*copy,
                                                                          DownloadDataTag.c_str());
  // The XML is stored as raw bytes with no terminating zero. The reader rebuilds the string from
  // exactly these bytes.
  std::vector<char> const bytes(text.begin(), text.end());

  // The file is opened at the second write path, created if absent, and closed before return.
  VoHdf5::File const file(SecondWritePath().string(), VoHdf5::File::OpenMode::OpenOrCreate);
  // A text of another length cannot overwrite the stored one: it replaces it, before any
  // value is rewritten.
  std::vector<std::string> const textPath{HeaderGroup, DownloadDataTag};
  // The text is a one-dimensional dataset of bytes. For example, a stored 500-byte text followed
  // by a new 480-byte text leads to removal, then a fresh write below.
  if (file.ContainsDataset(HeaderGroup, DownloadDataTag) &&
      file.Dimensions(HeaderGroup, DownloadDataTag) != VoHdf5::Util::DimensionList(1, bytes.size()))
  {
    file.Remove(textPath);
  }
  // The header values come from the members, that is, from the constructor or from a previous
  // read.
  file.Write(myPatientEntry, HeaderGroup, PatientEntryTag);
  file.Write(myPatientPosition, HeaderGroup, PatientPositionTag);
  file.Write(myLandmark, HeaderGroup, LandmarkTag);
  file.Write(myVersion, HeaderGroup, VersionTag);
  // The enum is written as its 32-bit underlying value. The reader casts it back without checking
  // it.
  file.Write(static_cast<std::int32_t>(myAcquisitionType), HeaderGroup, AcquisitionTypeTag);
  file.Write(bytes, textPath);
  file.Close();
}

void RawFile::AddData(blitz::Array<std::complex<float>, 4> const& data, ReceiverDataType type,
                      unsigned long passSet)
{
  std::vector<std::string> path;
  // The group is built for every type, but only the two k-space cases use it.
  std::string const group = PassSetBase + std::to_string(passSet);
  switch (type)
  {
    case ReceiverDataType::SurfaceKSpace:
      path = {group, SurfaceKSpaceTag};
      break;
    case ReceiverDataType::VolumeKSpace:
      path = {group, VolumeKSpaceTag};
      break;
    // The image types all go to the root group, so every pass-set number writes the same dataset.
    case ReceiverDataType::SurfaceImageSpaceAllPassSets:
      path = {SurfaceImagesAllPassSetsTag};
      break;
    case ReceiverDataType::SurfaceImageSpacePairedPassSets:
      path = {SurfaceImagesSurfaceVolumePairedPassSetsTag};
      break;
    case ReceiverDataType::VolumeImageSpace:
      path = {VolumeImagesTag};
      break;
    default:
      // Checked before the file is opened, so that a wrong type leaves no file behind.
      throw ReconException(VO_CODE_LOCATION,
                           "Unexpected receiver data type when writing raw calibration file.",
                           true);
  }
  // Serializes AddData calls on this object, so that two of them never open the file at the same
  // time.
  boost::mutex::scoped_lock const lock(myWriteMutex);
  VoHdf5::File const file(SecondWritePath().string(), VoHdf5::File::OpenMode::OpenOrCreate);
  file.Write(data, path);
  file.Close();
}

}  // namespace Calibration
}  // namespace VoRecon
