/*
 * Builds MR Image Storage objects, either from a file or from pixels plus modules given by the
 * caller. It keeps five typed module pointers tied to the instance's module list by index. The
 * constructors register the modules in a fixed order through AddAndReadModule or AddModule and
 * store each returned index. Copies take over those indices, and BindModules points the typed
 * pointers at the modules of their own instance. DefaultSeries builds the patient, study,
 * equipment and frame-of-reference chain for stand-alone images. WriteRefusal returns a reason
 * whenever the pixel module holds an RGB image.
 */
#include "Dicom/MRImage.h"

#include <exception>

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include "Dicom/UID.h"
#include "System/Trace/Trace.h"

namespace VoDicom
{
namespace MR
{

namespace
{

// The module at the index when it is of class T; empty otherwise.
template <class T>
boost::shared_ptr<T> ModuleAt(VoDicom::Instance const& instance, std::size_t index)
{
  std::vector<boost::shared_ptr<Module>> const& modules = instance.Modules();
  // An index out of range or a module of another class gives an empty pointer rather than
  // throwing, so BindModules can leave a typed pointer empty.
  return index < modules.size() ? boost::dynamic_pointer_cast<T>(modules[index])
                                : boost::shared_ptr<T>();
}

// The modules of a stand-alone image: no image-level values at all.
boost::shared_ptr<ImageModule> EmptyMrImageModule()
{
  return boost::make_shared<ImageModule>(std::string(), std::string(), std::string(), std::string(),
                                         AcquisitionType::None, std::string(), std::string());
}

boost::shared_ptr<VoDicom::ImagePlaneModule> EmptyImagePlaneModule()
{
  // Spacings and thickness 0 with empty orientation and position; this constructor also sets slice
  // location and plane code to 0.
  return boost::make_shared<VoDicom::ImagePlaneModule>(0.0f, 0.0f, std::string(), std::string(),
                                                       0.0f);
}

// The fixed window of an RGB image.
int const ColorWindowWidth = 256;
// With width 256 at level 128, the window spans the 8-bit sample range 0 to 255.
short const ColorWindowLevel = 128;

}  // namespace

std::string Image::ClassUID()
{
  return "1.2.840.10008.5.1.4.1.1.4";
}

// The modules start default-built, and the calls below fill them from the file in the same order
// as AddImageModules, so the stored indices line up in both kinds of object.
Image::Image(boost::filesystem::path const& path)
    : Object(path),
      mrImageModule(boost::make_shared<ImageModule>()),
      imageModuleBase(boost::make_shared<VoDicom::ImageModuleBase>()),
      imagePlaneModule(boost::make_shared<VoDicom::ImagePlaneModule>()),
      imagePixelModule(boost::make_shared<VoDicom::ImagePixelModule>()),
      imageVOILUTModule(boost::make_shared<VoDicom::ImageVOILUTModule>())
{
  // Any std::exception is traced with the file's path and rethrown as it is, so callers still see
  // its original type.
  try
  {
    mrImageModuleIndex = AddAndReadModule(mrImageModule, ModuleUsage::Mandatory);
    imageModuleBaseIndex = AddAndReadModule(imageModuleBase, ModuleUsage::Mandatory);
    imagePlaneModuleIndex = AddAndReadModule(imagePlaneModule, ModuleUsage::Mandatory);
    imagePixelModuleIndex = AddAndReadModule(imagePixelModule, ModuleUsage::Mandatory);
    imageVOILUTModuleIndex = AddAndReadModule(imageVOILUTModule, ModuleUsage::Mandatory);
  }
  catch (std::exception const&)
  {
    // The pixel module's message does not know the file: the trace names it.
    VoDicom::DataSet::Trace()->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                                              "Cannot read the image in %s", path.string().c_str());
    throw;
  }
}

// The window is computed once from the pixels here; a later change to the shared pixel array needs
// UpdateWindowWidthWindowLevel to bring the window up to date.
Image::Image(blitz::Array<short, 2> const& pixels, boost::shared_ptr<ImageModule> const& mrImage,
             boost::shared_ptr<VoDicom::ImageModuleBase> const& imageBase,
             boost::shared_ptr<VoDicom::ImagePlaneModule> const& imagePlane,
             boost::shared_ptr<Series> const& series)
    : Object(series, ClassUID()),
      mrImageModule(mrImage),
      imageModuleBase(imageBase),
      imagePlaneModule(imagePlane),
      imagePixelModule(boost::make_shared<VoDicom::ImagePixelModule>(pixels)),
      imageVOILUTModule(boost::make_shared<VoDicom::ImageVOILUTModule>(pixels))
{
  AddImageModules();
}

// The RGB pixel module's constructor throws for any shape other than 3xCxR or CxRx3, and it does
// so in the initializer list, before AddImageModules adds any module.
Image::Image(blitz::Array<unsigned char, 3> const& pixels,
             boost::shared_ptr<ImageModule> const& mrImage,
             boost::shared_ptr<VoDicom::ImageModuleBase> const& imageBase,
             boost::shared_ptr<VoDicom::ImagePlaneModule> const& imagePlane,
             boost::shared_ptr<Series> const& series)
    : Object(series, ClassUID()),
      mrImageModule(mrImage),
      imageModuleBase(imageBase),
      imagePlaneModule(imagePlane),
      imagePixelModule(boost::make_shared<VoDicom::ImagePixelModule>(pixels)),
      imageVOILUTModule(
          boost::make_shared<VoDicom::ImageVOILUTModule>(ColorWindowWidth, ColorWindowLevel))
{
  AddImageModules();
}

// The default series is made before the object, so its frame-of-reference UID comes before
// the object's SOP instance UID.
Image::Image(blitz::Array<short, 2> const& pixels, int instanceNumber, int seriesNumber,
             int studyNumber, std::string const& patientName, std::string const& seriesDescription)
    : Image(pixels, EmptyMrImageModule(),
            boost::make_shared<VoDicom::ImageModuleBase>(instanceNumber), EmptyImagePlaneModule(),
            DefaultSeries(seriesNumber, studyNumber, patientName, seriesDescription))
{
}

// The RGB counterpart of the stand-alone grayscale form; the result can be built, but WriteRefusal
// gives it a reason for refusal.
Image::Image(blitz::Array<unsigned char, 3> const& pixels, int instanceNumber, int seriesNumber,
             int studyNumber, std::string const& patientName, std::string const& seriesDescription)
    : Image(pixels, EmptyMrImageModule(),
            boost::make_shared<VoDicom::ImageModuleBase>(instanceNumber), EmptyImagePlaneModule(),
            DefaultSeries(seriesNumber, studyNumber, patientName, seriesDescription))
{
}

// The member initializers leave the typed pointers empty; BindModules then sets them from the
// copied indices, so they point into this object's instance and not at other's modules.
Image::Image(Image const& other)
    : Object(other),
      mrImageModuleIndex(other.mrImageModuleIndex),
      imageModuleBaseIndex(other.imageModuleBaseIndex),
      imagePlaneModuleIndex(other.imagePlaneModuleIndex),
      imagePixelModuleIndex(other.imagePixelModuleIndex),
      imageVOILUTModuleIndex(other.imageVOILUTModuleIndex)
{
  BindModules();
}

Image& Image::operator=(Image const& other)
{
  if (this != &other)
  {
    Object::operator=(other);
    mrImageModuleIndex = other.mrImageModuleIndex;
    imageModuleBaseIndex = other.imageModuleBaseIndex;
    imagePlaneModuleIndex = other.imagePlaneModuleIndex;
    imagePixelModuleIndex = other.imagePixelModuleIndex;
    imageVOILUTModuleIndex = other.imageVOILUTModuleIndex;
    // Needed after Object's assignment, because the typed pointers still refer to the modules this
    // object held before it.
    BindModules();
  }
  return *this;
}

Image::~Image() = default;

boost::shared_ptr<Series> Image::DefaultSeries(int seriesNumber, int studyNumber,
                                               std::string const& patientName,
                                               std::string const& seriesDescription)
{
  // The arguments go in as (study, series), the reverse of this method's order.
  auto const seriesModule =
      boost::make_shared<SeriesModule>(studyNumber, seriesNumber, ModalityType::MR);
  // When the series module's constructor has already marked the description as overridden, the
  // description given here is dropped.
  if (!seriesModule->seriesDescriptionOverridden)
  {
    seriesModule->SetSeriesDescription(seriesDescription);
  }
  auto const studyModule = boost::make_shared<StudyModule>(std::string(), std::string(), "no_name",
                                                           studyNumber, std::string());
  auto const equipmentModule = boost::make_shared<EquipmentModule>("Vo");
  // A new instance UID on every call, so each default series gets a frame of reference of its own.
  auto const frameModule =
      boost::make_shared<FrameOfReferenceModule>(UID::Create(UID::Type::Instance), std::string());
  auto const patientStudyModule = boost::make_shared<PatientStudyModule>();
  auto const patientModule =
      boost::make_shared<PatientModule>(patientName, std::string(), std::string(), std::string());
  // Built from the bottom up: the patient goes into the study, and the study, equipment and frame
  // of reference go into the series.
  auto const patient = boost::make_shared<Patient>(patientModule);
  auto const study = boost::make_shared<Study>(studyModule, patientStudyModule, patient);
  return boost::make_shared<Series>(seriesModule, study,
                                    boost::make_shared<Equipment>(equipmentModule),
                                    boost::make_shared<FrameOfReference>(frameModule));
}

boost::shared_ptr<Image> Image::Clone() const
{
  return boost::make_shared<Image>(*this);
}

std::string Image::WriteRefusal() const
{
  // The null check covers a pointer that BindModules left empty; such an image is not refused.
  if (imagePixelModule && imagePixelModule->IsRGBImage())
  {
    return "an RGB image cannot be stored as an MR image, which holds grayscale pixels only";
  }
  return std::string();
}

void Image::AddImageModules()
{
  // Each index is the one AddModule returns; copies need it later for BindModules.
  mrImageModuleIndex = AddModule(mrImageModule, ModuleUsage::Mandatory);
  imageModuleBaseIndex = AddModule(imageModuleBase, ModuleUsage::Mandatory);
  imagePlaneModuleIndex = AddModule(imagePlaneModule, ModuleUsage::Mandatory);
  imagePixelModuleIndex = AddModule(imagePixelModule, ModuleUsage::Mandatory);
  imageVOILUTModuleIndex = AddModule(imageVOILUTModule, ModuleUsage::Mandatory);
}

void Image::BindModules()
{
  VoDicom::Instance const& instance = Instance();
  mrImageModule = ModuleAt<ImageModule>(instance, mrImageModuleIndex);
  imageModuleBase = ModuleAt<VoDicom::ImageModuleBase>(instance, imageModuleBaseIndex);
  imagePlaneModule = ModuleAt<VoDicom::ImagePlaneModule>(instance, imagePlaneModuleIndex);
  imagePixelModule = ModuleAt<VoDicom::ImagePixelModule>(instance, imagePixelModuleIndex);
  imageVOILUTModule = ModuleAt<VoDicom::ImageVOILUTModule>(instance, imageVOILUTModuleIndex);
}

}  // namespace MR
}  // namespace VoDicom
