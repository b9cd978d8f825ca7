// The calibration raw file: matching, reading, the stored arrays, the calibration scan's
// processing control and the reformatting of its images onto another scan's slices.
#include "Calibration/Common/RawFile.h"

#include <sstream>
#include <string>
#include <vector>

#include <H5Cpp.h>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>

#include "Common/ReconException.h"
#include "Common/SliceInfoTable.h"
#include "Core/Reformatter.h"
#include "Hdf5/File.h"
#include "Legacy/RvControlSource.h"
#include "Legacy/RvDownloadData.h"
#include "System/Serialization/SerializerBase.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceLevel.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Calibration
{

namespace
{

typedef blitz::Array<std::complex<float>, 4> Array4;

// For example, 2 gives "PassSet2".
std::string PassSetGroup(unsigned long passSet)
{
  return RawFile::PassSetBase + std::to_string(passSet);
}

// An empty column-major array of the stored arrays' layout.
Array4 EmptyArray()
{
  // Entries for pass sets or images without a dataset remain arrays like this one, so KSpaceData
  // then returns an empty array.
  return Array4(blitz::ColumnMajorArray<4>());
}

// Extents of a reformatted result: none may be negative.
void CheckReformatSizes(VoSystem::CodeLocation const& location, int nx, int ny, int nz)
{
  // Zero is allowed and yields a result with no samples on that axis.
  if (nx < 0 || ny < 0 || nz < 0)
  {
    throw ReconException(location,
                         "Calibration images cannot be reformatted onto %d x %d x %d samples.", nx,
                         ny, nz, true);
  }
}

// Refuses stored images of more channels than a calibration may hold: the reformatting forms
// allocate their results per channel.
void CheckImageChannels(VoSystem::CodeLocation const& location, boost::filesystem::path const& file,
                        Array4 const& images, std::string const& name)
{
  // Axis 2 is the channel axis of the stored (x, y, channel, slice) images. An absent, empty array
  // has extent 0 and passes.
  if (images.extent(2) > CalibrationFile::MaximumChannels)
  {
    throw ReconException(location,
                         "Raw Calibration file '%s': its %s hold %d channels, more than the %d a "
                         "calibration may hold.",
                         file.string(), name, images.extent(2), CalibrationFile::MaximumChannels,
                         true);
  }
}

// "x, y, z" of a point, in millimetres.
std::string PointText(Point3D const& point)
{
  blitz::TinyVector<float, 3> const mm = point.XYZ_mm();
  std::ostringstream text;
  text << mm(0) << ", " << mm(1) << ", " << mm(2);
  return text.str();
}

// Refuses, before anything is allocated for it, a dataset whose declared extents hold more
// bytes than a dataset may: no size of the file's arrays follows from the scan. group is empty
// for a dataset at the root.
void CheckDeclaredSize(VoSystem::CodeLocation const& location, boost::filesystem::path const& path,
                       VoHdf5::File const& file, std::string const& group, std::string const& name,
                       std::size_t elementSize)
{
  // An empty group means the dataset lies at the root, which takes the one-name lookup.
  VoHdf5::Util::DimensionList const declared =
      group.empty() ? file.Dimensions(name) : file.Dimensions(group, name);
  // An empty refusal means the declared size is acceptable. Otherwise the text gives the reason
  // and goes into the message.
  std::string const refusal = VoHdf5::Util::ReadRefusal(declared, elementSize);
  if (!refusal.empty())
  {
    throw ReconException(location, "Raw Calibration file '%s': its dataset %s %s.", path.string(),
                         group.empty() ? name : VoHdf5::File::Join(group, name), refusal, false);
  }
}

// Reads an array after its size check.
void ReadArray(VoSystem::CodeLocation const& location, boost::filesystem::path const& path,
               VoHdf5::File const& file, std::string const& group, std::string const& name,
               Array4& target)
{
  CheckDeclaredSize(location, path, file, group, name, sizeof(std::complex<float>));
  // The same root-or-group choice as in the size check, so the dataset checked is the one read.
  if (group.empty())
  {
    file.Read(target, name);
  }
  else
  {
    file.Read(target, group, name);
  }
}

}  // namespace

bool RawFile::CheckMatch(boost::filesystem::path const& file)
{
  try
  {
    // The file is opened read-only. Only three header values are read; the arrays are not touched.
    VoHdf5::File const hdf(file.string(), VoHdf5::File::OpenMode::ReadOnly);
    int entry = 0;
    int position = 0;
    float landmark = 0.0f;
    hdf.Read(entry, HeaderGroup, PatientEntryTag);
    hdf.Read(position, HeaderGroup, PatientPositionTag);
    hdf.Read(landmark, HeaderGroup, LandmarkTag);
    hdf.Close();
    // Exact equality: a NaN landmark on either side never matches.
    return landmark == myLandmark && entry == myPatientEntry && position == myPatientPosition;
  }
  catch (ReconException const& error)
  {
    // Keeps the original reason in the message and adds the file's path.
    throw ReconException(VO_CODE_LOCATION, "Error reading Raw Calibration file '%s', because %s",
                         file.string(), std::string(error.what()), true);
  }
  catch (H5::Exception const& error)
  {
    // The HDF5 detail and function name go to the error buffer first, because the exception thrown
    // next carries only the path.
    boost::shared_ptr<VoSystem::TraceBuffer> const& errors = VoSystem::TraceBuffer::ErrorBuffer();
    errors->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "HDF5 Exception...");
    errors->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "%s", error.getDetailMsg());
    errors->Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "%s", error.getFuncName());
    throw ReconException(VO_CODE_LOCATION, "HD5F Error reading Raw Calibration file '%s'",
                         file.string(), true);
  }
  catch (...)
  {
    throw ReconException(VO_CODE_LOCATION, "Error reading Raw Calibration file '%s'", file.string(),
                         true);
  }
}

// Reads, in order, the header values, the download data, the pass-set count, the arrays, then the
// channel checks. The read flag is set last, so a throw at any step leaves the object counted as
// unread, even though members already read keep their new values.
void RawFile::OnReadyForReading()
{
  VoHdf5::File const file(ReadPath().string(), VoHdf5::File::OpenMode::ReadOnly);
  file.Read(myLandmark, HeaderGroup, LandmarkTag);
  file.Read(myPatientPosition, HeaderGroup, PatientPositionTag);
  file.Read(myPatientEntry, HeaderGroup, PatientEntryTag);
  file.Read(myVersion, HeaderGroup, VersionTag);
  std::int32_t acquisitionType = 0;
  file.Read(acquisitionType, HeaderGroup, AcquisitionTypeTag);
  // Any stored 32-bit value is accepted as an acquisition type.
  myAcquisitionType = static_cast<Calibration::AcquisitionType>(acquisitionType);

  std::vector<char> bytes;
  // The size is checked first, so a huge declared length throws before the byte vector is
  // allocated.
  CheckDeclaredSize(VO_CODE_LOCATION, ReadPath(), file, HeaderGroup, DownloadDataTag, sizeof(char));
  file.Read(bytes, HeaderGroup, DownloadDataTag);
  std::string const text(bytes.begin(), bytes.end());
  // A fresh object replaces the held one. Callers that already hold the old pointer keep the old
  // object.
  myDownloadData = boost::make_shared<Legacy::RvDownloadData>();
  VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                           Legacy::RvDownloadData>::LoadObject(*myDownloadData, text,
                                                               DownloadDataTag.c_str());
  // Its header-value errors name this file.
  myDownloadData->SourceFile(ReadPath());

  // The count must come before ReadData, which sizes the pass-set table from it.
  myPassSetCount = ComputeNumberOfPassSetsInFile(file);
  ReadData(file);
  CheckImageChannels(VO_CODE_LOCATION, ReadPath(), mySurfaceImagesAllPassSets,
                     SurfaceImagesAllPassSetsTag);
  CheckImageChannels(VO_CODE_LOCATION, ReadPath(), mySurfaceImagesPairedPassSets,
                     SurfaceImagesSurfaceVolumePairedPassSetsTag);
  CheckImageChannels(VO_CODE_LOCATION, ReadPath(), myVolumeImages, VolumeImagesTag);
  file.Close();
  // The release store pairs with the acquire load in IsRead. A thread that sees true also sees
  // every member written above.
  myIsRead.store(true, boost::memory_order_release);
}

unsigned long RawFile::ComputeNumberOfPassSetsInFile(VoHdf5::File const& file)
{
  unsigned long count = 0;
  // Stops at the first missing index: groups PassSet0, PassSet1 and PassSet3 give 2.
  while (file.ContainsDataset(PassSetGroup(count)))
  {
    ++count;
  }
  return count;
}

void RawFile::ReadData(VoHdf5::File const& file)
{
  // On a first read every entry starts as two empty arrays. A pass set lacking one of its datasets
  // then keeps an empty array for it.
  myPassSets.resize(static_cast<std::size_t>(myPassSetCount),
                    std::make_pair(EmptyArray(), EmptyArray()));
  for (std::size_t g = 0; g < myPassSets.size(); ++g)
  {
    std::string const group = PassSetGroup(g);
    if (file.ContainsDataset(group, SurfaceKSpaceTag))
    {
      ReadArray(VO_CODE_LOCATION, ReadPath(), file, group, SurfaceKSpaceTag, myPassSets[g].first);
    }
    if (file.ContainsDataset(group, VolumeKSpaceTag))
    {
      ReadArray(VO_CODE_LOCATION, ReadPath(), file, group, VolumeKSpaceTag, myPassSets[g].second);
    }
  }
  // Each image dataset is optional. One that is absent leaves its member as it was, which is empty
  // after construction.
  if (file.ContainsDataset(SurfaceImagesAllPassSetsTag))
  {
    ReadArray(VO_CODE_LOCATION, ReadPath(), file, "", SurfaceImagesAllPassSetsTag,
              mySurfaceImagesAllPassSets);
  }
  if (file.ContainsDataset(SurfaceImagesSurfaceVolumePairedPassSetsTag))
  {
    ReadArray(VO_CODE_LOCATION, ReadPath(), file, "", SurfaceImagesSurfaceVolumePairedPassSetsTag,
              mySurfaceImagesPairedPassSets);
  }
  if (file.ContainsDataset(VolumeImagesTag))
  {
    ReadArray(VO_CODE_LOCATION, ReadPath(), file, "", VolumeImagesTag, myVolumeImages);
  }
}

Array4 RawFile::KSpaceData(ReceiverDataType type, unsigned long passSet) const
{
  RequireRead(VO_CODE_LOCATION);
  // The index is checked against the table that ReadData sized, not against myPassSetCount.
  if (passSet >= myPassSets.size())
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Pass-set index (%d) out of bounds when requesting calibration kspace. Num pass-sets = %d",
        passSet, static_cast<unsigned long>(myPassSets.size()), true);
  }
  std::pair<Array4, Array4> const& pair = myPassSets[passSet];
  switch (type)
  {
    case ReceiverDataType::SurfaceKSpace:
      // A blitz array is returned by value; it refers to the stored data rather than holding a
      // separate copy.
      return pair.first;
    case ReceiverDataType::VolumeKSpace:
      return pair.second;
    default:
      throw ReconException(VO_CODE_LOCATION,
                           "Unexpected volumeOrSurface enum parameter when requesting calibration "
                           "kspace. Expected VolumeKSpace or SurfaceKSpace",
                           true);
  }
}

Array4 const& RawFile::ImageSpaceData(ReceiverDataType type) const
{
  RequireRead(VO_CODE_LOCATION);
  switch (type)
  {
    case ReceiverDataType::SurfaceImageSpaceAllPassSets:
      // Returned by reference to the member, so the array is valid as long as this object is.
      return mySurfaceImagesAllPassSets;
    case ReceiverDataType::SurfaceImageSpacePairedPassSets:
      return mySurfaceImagesPairedPassSets;
    case ReceiverDataType::VolumeImageSpace:
      return myVolumeImages;
    default:
      throw ReconException(VO_CODE_LOCATION,
                           "Unexpected surface image type enum parameter when requesting "
                           "calibration kspace. Expected SurfaceImageSpaceAllPassSets, "
                           "SurfaceImageSpacePairedPassSets, or VolumeImageSpace",
                           true);
  }
}

Array4 const& RawFile::ReformatSource(ReceiverDataType type, SliceCorners const& first,
                                      SliceCorners const& last, float scanCenter,
                                      SliceCorners& volumeFirst, SliceCorners& volumeLast,
                                      SliceCorners& adjustedFirst, SliceCorners& adjustedLast)
{
  Array4 const& images = ImageSpaceData(type);
  // On first use, this may build the control from the download data under the control mutex.
  Control::ProcessingControl const& control = Control();
  SliceInfoTable const& table = control.ValueStrict<SliceInfoTable>("SliceTable");
  volumeFirst = table.FirstSliceCorners();
  volumeLast = table.LastSliceCorners();
  // Slices without a slice axis between them would all be resampled as nothing but zeros.
  int const slices = images.extent(3);
  // One slice needs no slice axis. From two slices on, the first and last slices must be spaced
  // apart.
  if (slices >= 2 && !Reformatter::HasSliceSpacing(volumeFirst, volumeLast, slices))
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Raw Calibration file '%s': the first and the last of its %d slices have "
                         "the same upper-left corner (%s mm), so there is no slice axis to "
                         "reformat its images along.",
                         ReadPath().string(), slices, PointText(volumeFirst.UL), false);
  }
  // The target slices move from the target scan's table position into the calibration's.
  float const dz = scanCenter - control.Value<float>("ScanCenter");
  // For example, a target scan centre of 40 with a calibration ScanCenter of 15 gives a dz of 25,
  // applied to both target corners.
  Reformatter::AdjustCornersZCoordinate(adjustedFirst, adjustedLast, first, last, dz);
  return images;
}

Array4 RawFile::ImageSpaceData(ReceiverDataType type, int nx, int ny, int nz,
                               SliceCorners const& first, SliceCorners const& last,
                               float scanCenter)
{
  // Checked before any lookup or allocation, so negative extents throw without touching the
  // control.
  CheckReformatSizes(VO_CODE_LOCATION, nx, ny, nz);
  SliceCorners volumeFirst, volumeLast, adjustedFirst, adjustedLast;
  Array4 const& images = ReformatSource(type, first, last, scanCenter, volumeFirst, volumeLast,
                                        adjustedFirst, adjustedLast);
  int const channels = images.extent(2);
  // The result is laid out (x, y, slice, channel), unlike the source's (x, y, channel, slice). It
  // starts at zero.
  Array4 result(nx, ny, nz, channels, blitz::ColumnMajorArray<4>());
  result = std::complex<float>(0);
  for (int c = 0; c < channels; ++c)
  {
    // Offsetting by lbound(2) picks channel c whatever the source's channel base. The result is
    // built with base 0, so it takes c directly.
    blitz::Array<std::complex<float>, 3> const volume =
        images(blitz::Range::all(), blitz::Range::all(), images.lbound(2) + c, blitz::Range::all());
    // The stack is a view into the result, so Reformat3D writes straight into it.
    blitz::Array<std::complex<float>, 3> stack =
        result(blitz::Range::all(), blitz::Range::all(), blitz::Range::all(), c);
    Reformatter::Reformat3D(stack, adjustedFirst, adjustedLast, volume, volumeFirst, volumeLast);
  }
  return result;
}

Array4 RawFile::ImageSpaceData(ReceiverDataType type, int nx, int ny, SliceCorners const& corners,
                               float scanCenter)
{
  // The single plane counts as one slice in the size check.
  CheckReformatSizes(VO_CODE_LOCATION, nx, ny, 1);
  SliceCorners volumeFirst, volumeLast, adjusted, unused;
  // The same corners serve as first and last. Only the first adjusted output is used; the second
  // is discarded.
  Array4 const& images =
      ReformatSource(type, corners, corners, scanCenter, volumeFirst, volumeLast, adjusted, unused);
  int const channels = images.extent(2);
  Array4 result(nx, ny, 1, channels, blitz::ColumnMajorArray<4>());
  result = std::complex<float>(0);
  for (int c = 0; c < channels; ++c)
  {
    blitz::Array<std::complex<float>, 3> const volume =
        images(blitz::Range::all(), blitz::Range::all(), images.lbound(2) + c, blitz::Range::all());
    blitz::Array<std::complex<float>, 2> plane =
        result(blitz::Range::all(), blitz::Range::all(), 0, c);
    Reformatter::Reformat2D(plane, adjusted, volume, volumeFirst, volumeLast);
  }
  return result;
}

// Double-checked: a lock-free load serves the common case. The load is repeated under the mutex,
// so only one thread builds the control.
Control::ProcessingControl const& RawFile::Control()
{
  boost::shared_ptr<Control::ProcessingControl> control = boost::atomic_load(&myControl);
  if (control)
  {
    return *control;
  }
  boost::mutex::scoped_lock const lock(myControlMutex);
  control = boost::atomic_load(&myControl);
  if (control)
  {
    return *control;
  }
  // Throws through RequireRead when the file was never read. The result is published by
  // StoreControl's atomic store.
  return InitializeControl<Legacy::RvControlSource>();
}

void RawFile::StoreControl(boost::shared_ptr<Control::ProcessingControl> const& control)
{
  // Pairs with the atomic loads in Control(), which may read the pointer without the mutex.
  boost::atomic_store(&myControl, control);
}

boost::shared_ptr<Legacy::RvDownloadData const> RawFile::DownloadData() const
{
  RequireRead(VO_CODE_LOCATION);
  return myDownloadData;
}

void RawFile::RequireRead(VoSystem::CodeLocation const& location) const
{
  // The acquire load pairs with the release store at the end of OnReadyForReading.
  if (!IsRead())
  {
    throw ReconException(location, "Raw Calibration file %s of exam %u has not been read.",
                         StorageInfo().Identifier(), StorageInfo().Exam(), true);
  }
}

}  // namespace Calibration
}  // namespace VoRecon
