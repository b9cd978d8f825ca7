/*
 * Builds complete MR test objects. FilledSeries chains a patient into a study, adds equipment with
 * a model name and a frame of reference whose UID comes from UID::Create, then joins them with an
 * MR series module that carries a description, patient position, date and time. FilledImage fills
 * the MR, general image and image plane modules around the caller's pixels. Each call attaches a
 * series from a new FilledSeries call, so images never share series objects. Ramp gives
 * column-major pixels whose values show their position.
 */
#include "Dicom/ImageFixtures.h"

#include <boost/make_shared.hpp>

#include "Dicom/UID.h"

namespace VoDicomTest
{

boost::shared_ptr<VoDicom::Series> FilledSeries(int seriesNumber)
{
  auto const patient = boost::make_shared<VoDicom::Patient>(
      boost::make_shared<VoDicom::PatientModule>("Doe^Jane", "ID7", "19800101", "F"));
  auto const study = boost::make_shared<VoDicom::Study>(
      boost::make_shared<VoDicom::StudyModule>("20240102", "101112", "Ref^Doc", 41, "ACC"),
      boost::make_shared<VoDicom::PatientStudyModule>(), patient);
  auto const equipmentModule = boost::make_shared<VoDicom::EquipmentModule>();
  equipmentModule->SetManufacturerModelName("Model 3T");
  auto const equipment = boost::make_shared<VoDicom::Equipment>(equipmentModule);
  auto const frame = boost::make_shared<VoDicom::FrameOfReference>(
      boost::make_shared<VoDicom::FrameOfReferenceModule>(
          VoDicom::UID::Create(VoDicom::UID::Type::FrameOfReference), ""));
  auto const seriesModule =
      boost::make_shared<VoDicom::SeriesModule>(41, seriesNumber, VoDicom::ModalityType::MR);
  seriesModule->SetSeriesDescription("DTI");
  seriesModule->SetEntry(VoDicom::PatientEntry::HeadFirst);
  seriesModule->SetOrientation(VoDicom::PatientOrientation::Supine);
  seriesModule->SetSeriesDate("20240102");
  seriesModule->SetSeriesTime("101500");
  return boost::make_shared<VoDicom::Series>(seriesModule, study, equipment, frame);
}

boost::shared_ptr<VoDicom::MR::Image> FilledImage(blitz::Array<short, 2> const& pixels,
                                                  int seriesNumber)
{
  // The multi-valued strings use the backslash as the DICOM value separator.
  auto const mr =
      boost::make_shared<VoDicom::MR::ImageModule>("ORIGINAL\\PRIMARY\\OTHER", "EP", "SK\\SS", "FS",
                                                   VoDicom::MR::AcquisitionType::TwoD, "80", "1");
  mr->SetRepetitionTime("3000");
  mr->SetFlipAngle("90");
  mr->SetMagneticFieldStrength("3");
  mr->SetImagingFrequency("127.7");
  mr->SetAcquisitionMatrix({0, 128, 128, 0});
  auto const image = boost::make_shared<VoDicom::ImageModuleBase>(1);
  image->SetAcquisitionNumber(1);
  image->SetContentDate("20240102");
  image->SetContentTime("101600");
  image->SetAcquisitionDate("20240102");
  image->SetAcquisitionTime("101530");
  // Pixel spacing is 0.9375 both ways, the row and column directions run along x and y, the
  // position is (-120, -120, 10) and the thickness is 5. The slice location set below matches the
  // position's z value.
  auto const plane = boost::make_shared<VoDicom::ImagePlaneModule>(
      0.9375f, 0.9375f, "1\\0\\0\\0\\1\\0", "-120\\-120\\10", 5.0f);
  plane->SetSliceLocation(10.0f);
  return boost::make_shared<VoDicom::MR::Image>(pixels, mr, image, plane,
                                                FilledSeries(seriesNumber));
}

blitz::Array<short, 2> Ramp(int columns, int rows)
{
  // The array is indexed (column, row) and stored column-major, so columns vary fastest in memory.
  // For example, Ramp(3, 2) puts 21 in (2, 1).
  blitz::Array<short, 2> image(columns, rows, blitz::ColumnMajorArray<2>());
  for (int r = 0; r < rows; ++r)
  {
    for (int c = 0; c < columns; ++c)
    {
      // The values fit a short only while 10 (columns - 1) + rows - 1 is at most 32767.
      image(c, r) = static_cast<short>(10 * c + r);
    }
  }
  return image;
}

}  // namespace VoDicomTest
