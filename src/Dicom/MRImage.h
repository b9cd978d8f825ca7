// The DICOM object of one MR Image Storage instance: an object whose instance holds, behind
// the SOP common module, the MR image, general image, image plane, image pixel and window
// modules, in this order.
#pragma once

#include <cstddef>
#include <string>

#include <blitz/array.h>
#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include "Dicom/ImageModuleBase.h"
#include "Dicom/ImagePixelModule.h"
#include "Dicom/ImagePlaneModule.h"
#include "Dicom/ImageVOILUTModule.h"
#include "Dicom/MRImageModule.h"
#include "Dicom/Object.h"

namespace VoDicom
{
namespace MR
{

// Each typed module pointer points to the module at its stored index in the instance's
// module list, so a change through the pointer reaches the next flush. The modules given to
// a constructor are shared with the caller; a copy of the image has modules of its own (and
// a SOP instance UID of its own) and shares the series.
class Image : public Object
{
public:
  // "1.2.840.10008.5.1.4.1.1.4", MR Image Storage.
  static std::string ClassUID();

  // Loads an image file: the five modules read their values from it. Throws what loading
  // throws (std::runtime_error naming the file), and the pixel module's failures for pixel
  // data of another format.
  explicit Image(boost::filesystem::path const& path);
  // A grayscale image in an existing series; the window comes from the pixel range.
  Image(blitz::Array<short, 2> const& pixels, boost::shared_ptr<ImageModule> const& mrImage,
        boost::shared_ptr<VoDicom::ImageModuleBase> const& imageBase,
        boost::shared_ptr<VoDicom::ImagePlaneModule> const& imagePlane,
        boost::shared_ptr<Series> const& series);
  // An RGB image (3 x columns x rows or columns x rows x 3) in an existing series; window
  // width 256 and level 128. It can be made, copied and flushed, but Save and Store refuse
  // it: MR Image Storage admits no colour.
  Image(blitz::Array<unsigned char, 3> const& pixels, boost::shared_ptr<ImageModule> const& mrImage,
        boost::shared_ptr<VoDicom::ImageModuleBase> const& imageBase,
        boost::shared_ptr<VoDicom::ImagePlaneModule> const& imagePlane,
        boost::shared_ptr<Series> const& series);
  // Stand-alone images with a default series and empty image-level values.
  Image(blitz::Array<short, 2> const& pixels, int instanceNumber, int seriesNumber, int studyNumber,
        std::string const& patientName, std::string const& seriesDescription);
  Image(blitz::Array<unsigned char, 3> const& pixels, int instanceNumber, int seriesNumber,
        int studyNumber, std::string const& patientName, std::string const& seriesDescription);
  Image(Image const& other);
  Image& operator=(Image const& other);
  ~Image() override;

  // A complete series for one MR image: modality MR, the UID manager's study and series UIDs
  // for the numbers, referring physician "no_name", manufacturer "Vo", a frame of reference
  // of its own. The description is the argument unless the series-description option gave
  // one; the study override applies.
  static boost::shared_ptr<Series> DefaultSeries(int seriesNumber, int studyNumber,
                                                 std::string const& patientName,
                                                 std::string const& seriesDescription);

  boost::shared_ptr<Image> Clone() const;

  boost::shared_ptr<ImageModule> const& MrImageModule() const { return mrImageModule; }
  boost::shared_ptr<VoDicom::ImageModuleBase> const& ImageModuleBase() const
  {
    return imageModuleBase;
  }
  boost::shared_ptr<VoDicom::ImagePlaneModule> const& ImagePlaneModule() const
  {
    return imagePlaneModule;
  }
  boost::shared_ptr<VoDicom::ImagePixelModule> const& ImagePixelModule() const
  {
    return imagePixelModule;
  }
  boost::shared_ptr<VoDicom::ImageVOILUTModule> const& ImageVOILUTModule() const
  {
    return imageVOILUTModule;
  }

protected:
  boost::shared_ptr<ImageModule> mrImageModule;
  boost::shared_ptr<VoDicom::ImageModuleBase> imageModuleBase;
  boost::shared_ptr<VoDicom::ImagePlaneModule> imagePlaneModule;
  boost::shared_ptr<VoDicom::ImagePixelModule> imagePixelModule;
  boost::shared_ptr<VoDicom::ImageVOILUTModule> imageVOILUTModule;
  std::size_t mrImageModuleIndex = 0;
  std::size_t imageModuleBaseIndex = 0;
  std::size_t imagePlaneModuleIndex = 0;
  std::size_t imagePixelModuleIndex = 0;
  std::size_t imageVOILUTModuleIndex = 0;

  // An RGB image: MR Image Storage holds 16-bit grayscale pixels only.
  std::string WriteRefusal() const override;

private:
  // AddModule of the five, in order, storing their indices.
  void AddImageModules();
  // Points each typed pointer at the module of its class at its stored index.
  void BindModules();
};

}  // namespace MR
}  // namespace VoDicom
