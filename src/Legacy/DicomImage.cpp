/*
 * Builds one DICOM MR image in a fixed order. The three standard modules (plane, general image, MR
 * image) are made first and passed to the base. Eight private modules are then made empty, filled
 * from the download data and added to the base's module list, and each position in that list is
 * kept as an index. Copies use those indices to point at their own modules. An image read from a
 * file skips the filling step and lets each added module read itself. The raw-header and prescan
 * records are found afterwards inside the parameter module's user block, through a small directory
 * of 32-bit offsets.
 */
#include "Legacy/DicomImage.h"

#include <cstdint>
#include <cstring>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "Legacy/DicomGeometry.h"
#include "Legacy/DicomUtils.h"
#include "Legacy/LegacyException.h"
#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/RvDownloadData.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

// The module at the index when it is of class T; empty otherwise.
template <class T>
boost::shared_ptr<T> ModuleAt(VoDicom::Instance const& instance, std::size_t index)
{
  // A module of another class at the index gives an empty pointer through the dynamic cast, the
  // same as an index past the end.
  std::vector<boost::shared_ptr<VoDicom::Module>> const& modules = instance.Modules();
  return index < modules.size() ? boost::dynamic_pointer_cast<T>(modules[index])
                                : boost::shared_ptr<T>();
}

// Where the user block's directory holds the offsets of the prescan and raw-header copies,
// and the base those offsets count from, all from the block's first byte.
constexpr std::size_t PrescanEntryOffset = 12;
// Example: if bytes 24 to 27 of the block hold 100, the raw-header copy starts at byte 12 + 100 =
// 112. The prescan entry sits at byte 12, which is also the base.
constexpr std::size_t RawHeaderEntryOffset = 24;
constexpr std::size_t DirectoryBase = 12;

}  // namespace

// The plane module comes from the corners. PopulatePrivateModules later reads its plane code and
// slice location, so it must be present in the base.
DicomImage::StandardModules DicomImage::MakeStandardModules(int imageNumber,
                                                            VoRecon::ImageCorners const& corners,
                                                            RvDownloadData const& data)
{
  StandardModules modules;
  modules.plane = DicomGeometry::PlaneModule(corners, data);
  modules.general = DicomUtils::CreateImageModuleBase(imageNumber, data);
  modules.mr = DicomUtils::CreateImageModule(imageNumber, data);
  return modules;
}

// Only makes the private modules; they are not yet in the base's module list. Each caller must
// fill them, if it has data, and then call AddPrivateModules so that the indices are set.
template <class Pixels>
DicomImage::DicomImage(Pixels const& pixels, StandardModules const& modules,
                       boost::shared_ptr<VoDicom::Series> const& series)
    : VoDicom::MR::Image(pixels, modules.mr, modules.general, modules.plane, series)
{
  MakePrivateModules();
}

DicomImage::DicomImage(blitz::Array<short, 2> const& pixels, int imageNumber,
                       VoRecon::ImageCorners const& corners,
                       boost::shared_ptr<VoDicom::Series> const& series, RvDownloadData const& data)
    : DicomImage(pixels, MakeStandardModules(imageNumber, corners, data), series)
{
  // The pixel header is built from the pixels and the corners' orientation, and the download
  // data's own image record is used.
  _TPS_PIXHDR const pixelHeader =
      DicomUtils::CreatePixHeader(pixels, corners.Orientation(), imageNumber, data);
  PopulatePrivateModules(data, pixelHeader, data.ImageHeaderData(), imageNumber);
  AddPrivateModules(false);
}

DicomImage::DicomImage(blitz::Array<unsigned char, 3> const& pixels, int imageNumber,
                       VoRecon::ImageCorners const& corners,
                       boost::shared_ptr<VoDicom::Series> const& series, RvDownloadData const& data)
    : DicomImage(pixels, MakeStandardModules(imageNumber, corners, data), series)
{
  _TPS_PIXHDR const pixelHeader =
      DicomUtils::CreatePixHeader(pixels, corners.Orientation(), imageNumber, data);
  PopulatePrivateModules(data, pixelHeader, data.ImageHeaderData(), imageNumber);
  AddPrivateModules(false);
}

// The modules are listed inline rather than made by MakeStandardModules because the MR module must
// use the given pixel header and image record. A braced list is evaluated left to right, so they
// are still made plane, general, MR.
DicomImage::DicomImage(blitz::Array<short, 2> const& pixels, int imageNumber,
                       VoRecon::ImageCorners const& corners,
                       boost::shared_ptr<VoDicom::Series> const& series, RvDownloadData const& data,
                       _TPS_PIXHDR const& pixelHeader, _MRIMAGEDATATYPE const& imageRecord)
    : DicomImage(pixels,
                 StandardModules{
                     DicomGeometry::PlaneModule(corners, data),
                     DicomUtils::CreateImageModuleBase(imageNumber, data),
                     DicomUtils::CreateImageModule(imageNumber, data, pixelHeader, imageRecord)},
                 series)
{
  PopulatePrivateModules(data, pixelHeader, imageRecord, imageNumber);
  AddPrivateModules(false);
}

// No Populate step: AddAndReadModule makes every private module take its values from the file.
DicomImage::DicomImage(boost::filesystem::path const& file) : VoDicom::MR::Image(file)
{
  MakePrivateModules();
  AddPrivateModules(true);
}

// The indices are copied, and the pointers are then looked up again in this object's own module
// list. This way they never refer to the other image's modules.
DicomImage::DicomImage(DicomImage const& other)
    : VoDicom::MR::Image(other),
      myAcquisitionIndex(other.myAcquisitionIndex),
      myIdentityIndex(other.myIdentityIndex),
      myImageIndex(other.myImageIndex),
      myIMPSIndex(other.myIMPSIndex),
      myParameterIndex(other.myParameterIndex),
      myReliabilityIndex(other.myReliabilityIndex),
      mySeriesIndex(other.mySeriesIndex),
      myStudyIndex(other.myStudyIndex)
{
  BindPrivateModules();
}

// The base is assigned before the indices, and binding comes last because it reads both the base's
// module list and the new indices.
DicomImage& DicomImage::operator=(DicomImage const& other)
{
  if (this != &other)
  {
    VoDicom::MR::Image::operator=(other);
    myAcquisitionIndex = other.myAcquisitionIndex;
    myIdentityIndex = other.myIdentityIndex;
    myImageIndex = other.myImageIndex;
    myIMPSIndex = other.myIMPSIndex;
    myParameterIndex = other.myParameterIndex;
    myReliabilityIndex = other.myReliabilityIndex;
    mySeriesIndex = other.mySeriesIndex;
    myStudyIndex = other.myStudyIndex;
    BindPrivateModules();
  }
  return *this;
}

DicomImage::~DicomImage() = default;

// The directory entry at byte 24 of the user block. This throws LegacyException if the copy is
// missing, too short or misaligned.
_RDB_HEADER_REC const& DicomImage::RdbHeader() const
{
  return *static_cast<_RDB_HEADER_REC const*>(UserBlockRecord(
      RawHeaderEntryOffset, sizeof(_RDB_HEADER_REC), alignof(_RDB_HEADER_REC), "raw-header"));
}

// The directory entry at byte 12 of the user block, with the same checks as RdbHeader.
_PRESCAN_HEADER const& DicomImage::PrescanHeader() const
{
  return *static_cast<_PRESCAN_HEADER const*>(UserBlockRecord(
      PrescanEntryOffset, sizeof(_PRESCAN_HEADER), alignof(_PRESCAN_HEADER), "prescan"));
}

// The plane module must already be in the base, since the private image module takes its plane
// letter and slice location from it. The given image record is either the download data's own or
// the one passed to the constructor.
void DicomImage::PopulatePrivateModules(RvDownloadData const& data, _TPS_PIXHDR const& pixelHeader,
                                        _MRIMAGEDATATYPE const& imageRecord, int imageNumber)
{
  VoDicom::ImagePlaneModule const& plane = *ImagePlaneModule();
  PrivateDicomUtils::Populate(*myParameterModule, data, pixelHeader, imageRecord);
  PrivateDicomUtils::Populate(*myAcquisitionModule, data, imageNumber, imageRecord);
  PrivateDicomUtils::Populate(*myIdentityModule, data, imageRecord);
  PrivateDicomUtils::Populate(*myImageModule, imageRecord, plane.PlaneCode(),
                              plane.SliceLocation());
  PrivateDicomUtils::Populate(*myIMPSModule, imageRecord);
  PrivateDicomUtils::Populate(*myReliabilityModule, imageRecord);
  PrivateDicomUtils::Populate(*mySeriesModule, data);
  PrivateDicomUtils::Populate(*myStudyModule, data);
}

// Each call replaces all eight pointers with fresh, empty modules.
void DicomImage::MakePrivateModules()
{
  myAcquisitionModule = boost::make_shared<VoDicom::MR::PrivateAcquisitionModule>();
  myIdentityModule = boost::make_shared<VoDicom::MR::PrivateIdentityModule>();
  myImageModule = boost::make_shared<VoDicom::MR::PrivateImageModule>();
  myIMPSModule = boost::make_shared<VoDicom::MR::PrivateIMPSModule>();
  myParameterModule = boost::make_shared<VoDicom::MR::PrivateParameterModule>();
  myReliabilityModule = boost::make_shared<VoDicom::MR::PrivateReliabilityModule>();
  mySeriesModule = boost::make_shared<VoDicom::MR::PrivateSeriesModule>();
  myStudyModule = boost::make_shared<VoDicom::MR::PrivateStudyModule>();
}

// The order of the calls fixes each module's position in the list. BindPrivateModules finds the
// modules by the indices stored here.
void DicomImage::AddPrivateModules(bool read)
{
  auto const add = [this, read](boost::shared_ptr<VoDicom::Module> const& module)
  {
    VoDicom::ModuleUsage const usage = VoDicom::ModuleUsage::UserOptional;
    return read ? AddAndReadModule(module, usage) : AddModule(module, usage);
  };
  myAcquisitionIndex = add(myAcquisitionModule);
  myIdentityIndex = add(myIdentityModule);
  myImageIndex = add(myImageModule);
  myIMPSIndex = add(myIMPSModule);
  myParameterIndex = add(myParameterModule);
  myReliabilityIndex = add(myReliabilityModule);
  mySeriesIndex = add(mySeriesModule);
  myStudyIndex = add(myStudyModule);
}

// A module whose class does not match, or whose index is out of range, leaves its pointer empty.
// An empty parameter module then makes UserBlockRecord throw.
void DicomImage::BindPrivateModules()
{
  VoDicom::Instance const& instance = Instance();
  myAcquisitionModule =
      ModuleAt<VoDicom::MR::PrivateAcquisitionModule>(instance, myAcquisitionIndex);
  myIdentityModule = ModuleAt<VoDicom::MR::PrivateIdentityModule>(instance, myIdentityIndex);
  myImageModule = ModuleAt<VoDicom::MR::PrivateImageModule>(instance, myImageIndex);
  myIMPSModule = ModuleAt<VoDicom::MR::PrivateIMPSModule>(instance, myIMPSIndex);
  myParameterModule = ModuleAt<VoDicom::MR::PrivateParameterModule>(instance, myParameterIndex);
  myReliabilityModule =
      ModuleAt<VoDicom::MR::PrivateReliabilityModule>(instance, myReliabilityIndex);
  mySeriesModule = ModuleAt<VoDicom::MR::PrivateSeriesModule>(instance, mySeriesIndex);
  myStudyModule = ModuleAt<VoDicom::MR::PrivateStudyModule>(instance, myStudyIndex);
}

// The steps are: read the 32-bit offset stored at entryOffset, reject a negative offset, and add
// DirectoryBase. The record must then lie wholly inside the block and be aligned for its type.
// Example: in a 200-byte block whose entry holds 100, a record of up to 88 bytes at byte 112
// passes. Any failing step throws, and the message reports the block's size.
void const* DicomImage::UserBlockRecord(std::size_t entryOffset, std::size_t size,
                                        std::size_t alignment, char const* name) const
{
  // With no parameter module, an empty block stands in, so the checks fail and the message reports
  // 0 bytes.
  static std::vector<char> const none;
  std::vector<char> const& block = myParameterModule ? myParameterModule->UserData() : none;
  if (block.size() >= entryOffset + sizeof(std::int32_t))
  {
    std::int32_t offset;
    // memcpy reads the offset without needing the entry to be aligned.
    std::memcpy(&offset, block.data() + entryOffset, sizeof(offset));
    if (offset >= 0)
    {
      std::size_t const start = DirectoryBase + static_cast<std::size_t>(offset);
      char const* const record = block.data() + start;
      if (start + size <= block.size() && reinterpret_cast<std::uintptr_t>(record) % alignment == 0)
      {
        return record;
      }
    }
  }
  throw LegacyException(VO_CODE_LOCATION,
                        "The image's private parameter module holds no %s copy: its user block "
                        "has %zu bytes.",
                        name, block.size(), false);
}

}  // namespace Legacy
}  // namespace VoRecon
