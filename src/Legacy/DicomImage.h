// One DICOM MR image of the image series writer: the MR image object of the DICOM object model
// with its standard modules and eight maker-private modules filled from the scan's legacy
// raw-header download data.
#pragma once

#include <cstddef>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Common/ImageCorners.h"
#include "Dicom/Entities.h"
#include "Dicom/MRImage.h"
#include "Dicom/PrivateImageModules.h"
#include "Dicom/PrivateModules.h"
#include "Legacy/PoolHeader/HeaderRecord.h"
#include "Legacy/PoolHeader/ImageRecord.h"
#include "Legacy/PoolHeader/PrescanHeader.h"
#include "Legacy/TpsPixelHeader.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;

// The private modules follow the base's modules in the object's module list, in the order
// acquisition, identity, image, IMPS, parameter, reliability, series, study, each with usage
// UserOptional. The image keeps nothing of the download data, corners or pixel header it is
// made from; copies have modules of their own.
class DicomImage : public VoDicom::MR::Image
{
public:
  // A grayscale image, the one the series writer saves.
  DicomImage(blitz::Array<short, 2> const& pixels, int imageNumber,
             VoRecon::ImageCorners const& corners, boost::shared_ptr<VoDicom::Series> const& series,
             RvDownloadData const& data);
  // A colour image of three components.
  DicomImage(blitz::Array<unsigned char, 3> const& pixels, int imageNumber,
             VoRecon::ImageCorners const& corners, boost::shared_ptr<VoDicom::Series> const& series,
             RvDownloadData const& data);
  // A grayscale image whose pixel header and image record are given; the image record takes
  // the place of the download data's own.
  DicomImage(blitz::Array<short, 2> const& pixels, int imageNumber,
             VoRecon::ImageCorners const& corners, boost::shared_ptr<VoDicom::Series> const& series,
             RvDownloadData const& data, _TPS_PIXHDR const& pixelHeader,
             _MRIMAGEDATATYPE const& imageRecord);
  // An image read from a DICOM file; every module reads its values from it.
  explicit DicomImage(boost::filesystem::path const& file);
  DicomImage(DicomImage const& other);
  DicomImage& operator=(DicomImage const& other);
  ~DicomImage() override;

  // The copies of the raw-header and prescan records inside the parameter module's user block,
  // found through the block's directory. Throws LegacyException when the block does not hold
  // the copy (an image read from a file without it).
  _RDB_HEADER_REC const& RdbHeader() const;
  _PRESCAN_HEADER const& PrescanHeader() const;

  boost::shared_ptr<VoDicom::MR::PrivateAcquisitionModule> const& AcquisitionModule() const
  {
    return myAcquisitionModule;
  }
  boost::shared_ptr<VoDicom::MR::PrivateIdentityModule> const& IdentityModule() const
  {
    return myIdentityModule;
  }
  boost::shared_ptr<VoDicom::MR::PrivateImageModule> const& PrivateImageModule() const
  {
    return myImageModule;
  }
  boost::shared_ptr<VoDicom::MR::PrivateIMPSModule> const& IMPSModule() const
  {
    return myIMPSModule;
  }
  boost::shared_ptr<VoDicom::MR::PrivateParameterModule> const& ParameterModule() const
  {
    return myParameterModule;
  }
  boost::shared_ptr<VoDicom::MR::PrivateReliabilityModule> const& ReliabilityModule() const
  {
    return myReliabilityModule;
  }
  boost::shared_ptr<VoDicom::MR::PrivateSeriesModule> const& PrivateSeriesModule() const
  {
    return mySeriesModule;
  }
  boost::shared_ptr<VoDicom::MR::PrivateStudyModule> const& PrivateStudyModule() const
  {
    return myStudyModule;
  }

private:
  // The image-level modules the base is made with, made in this order.
  struct StandardModules
  {
    boost::shared_ptr<VoDicom::ImagePlaneModule> plane;
    boost::shared_ptr<VoDicom::ImageModuleBase> general;
    boost::shared_ptr<VoDicom::MR::ImageModule> mr;
  };
  static StandardModules MakeStandardModules(int imageNumber, VoRecon::ImageCorners const& corners,
                                             RvDownloadData const& data);

  template <class Pixels>
  DicomImage(Pixels const& pixels, StandardModules const& modules,
             boost::shared_ptr<VoDicom::Series> const& series);

  // Fills the eight modules from the download data and the pixel header, with the image record
  // the builders are to read.
  void PopulatePrivateModules(RvDownloadData const& data, _TPS_PIXHDR const& pixelHeader,
                              _MRIMAGEDATATYPE const& imageRecord, int imageNumber);
  // The eight modules, empty.
  void MakePrivateModules();
  // Adds the eight modules with AddModule (or AddAndReadModule) and keeps their indices.
  void AddPrivateModules(bool read);
  // Points each module pointer at the module of its class at its index.
  void BindPrivateModules();
  // The record at the directory entry whose offset is stored at `entryOffset` of the block.
  void const* UserBlockRecord(std::size_t entryOffset, std::size_t size, std::size_t alignment,
                              char const* name) const;

  boost::shared_ptr<VoDicom::MR::PrivateAcquisitionModule> myAcquisitionModule;
  boost::shared_ptr<VoDicom::MR::PrivateIdentityModule> myIdentityModule;
  boost::shared_ptr<VoDicom::MR::PrivateImageModule> myImageModule;
  boost::shared_ptr<VoDicom::MR::PrivateIMPSModule> myIMPSModule;
  boost::shared_ptr<VoDicom::MR::PrivateParameterModule> myParameterModule;
  boost::shared_ptr<VoDicom::MR::PrivateReliabilityModule> myReliabilityModule;
  boost::shared_ptr<VoDicom::MR::PrivateSeriesModule> mySeriesModule;
  boost::shared_ptr<VoDicom::MR::PrivateStudyModule> myStudyModule;
  std::size_t myAcquisitionIndex = 0;
  std::size_t myIdentityIndex = 0;
  std::size_t myImageIndex = 0;
  std::size_t myIMPSIndex = 0;
  std::size_t myParameterIndex = 0;
  std::size_t myReliabilityIndex = 0;
  std::size_t mySeriesIndex = 0;
  std::size_t myStudyIndex = 0;
};

}  // namespace Legacy
}  // namespace VoRecon
