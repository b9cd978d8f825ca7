/*
 * Writes diffusion elements into a DICOM MR image, refusing a null image before anything is
 * inserted; every insert uses the Always policy.
 */
#include "source11/Epi/DiffusionDicomFields.h"

#include <string>

#include "Common/ReconException.h"
#include "Dicom/MRImage.h"
#include "Legacy/PrivateDicomUtils.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

int const MultipleImageOffset = 1000000000;

void RequireImage(boost::shared_ptr<VoDicom::MR::Image> const& image)
{
  if (!image)
  {
    throw ReconException(VO_CODE_LOCATION, "No DICOM image to write diffusion fields into.", false);
  }
}

}  // namespace

void FillDiffusionDicomFields(boost::shared_ptr<VoDicom::MR::Image> const& image,
                              VoRecon::DiffusionImageType imageType, int value, int stackIndex,
                              int count)
{
  RequireImage(image);
  // For count 2 and value 5, total is 1000000005 and 107F is written as well; for count 1 it is
  // just 5.
  int const offset = count >= 2 ? MultipleImageOffset : 0;
  // In 32-bit arithmetic, as the private element has always held it.
  int const total =
      static_cast<int>(static_cast<unsigned int>(offset) + static_cast<unsigned int>(value));
  // The literal backslashes separate DICOM values, giving four values: the total and three zeros.
  std::string const text = std::to_string(total) + "\\0\\0\\0";
  image->Insert<VoDicom::VRType::IS, std::string>(0x0043, 0x1039, text,
                                                  VoDicom::InsertPolicy::Always);
  // The translated code is narrowed to the short that SS holds.
  short const code = static_cast<short>(
      VoRecon::Legacy::PrivateDicomUtils::TranslateDiffusionImageTypeValue(imageType));
  image->Insert<VoDicom::VRType::SS, short>(0x0043, 0x1030, code, VoDicom::InsertPolicy::Always);
  // The zero-based stack index is stored one-based.
  image->Insert<VoDicom::VRType::UL, unsigned int>(
      0x0020, 0x9057, static_cast<unsigned int>(stackIndex) + 1u, VoDicom::InsertPolicy::Always);
  if (offset > 0)
  {
    image->Insert<VoDicom::VRType::IS, int>(0x0043, 0x107F, offset, VoDicom::InsertPolicy::Always);
  }
}

void FillTensorVectorDicomFields(boost::shared_ptr<VoDicom::MR::Image> const& image,
                                 blitz::TinyVector<float, 3> const& direction)
{
  RequireImage(image);
  for (int i = 0; i < 3; ++i)
  {
    // Tags 10BB, 10BC and 10BD take components 0, 1 and 2.
    image->Insert<VoDicom::VRType::DS, float>(0x0019, static_cast<unsigned short>(0x10BB + i),
                                              direction(i), VoDicom::InsertPolicy::Always);
  }
}

}  // namespace Epi
}  // namespace VoRecon
