// The diffusion elements of one DICOM MR image: the value (with a large offset when an image
// stands for several), the private image-type code, the in-stack position and the three
// components of a tensor direction. Each is inserted after the image's modules, so it wins over
// what a module wrote for the same tag.
#pragma once

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

#include "Common/DiffusionImageType.h"

namespace VoDicom
{
namespace MR
{
class Image;
}
}  // namespace VoDicom

namespace VoRecon
{
namespace Epi
{

// (0043,1039) IS "offset + value\0\0\0" with offset 1000000000 when count is 2 or more, else 0;
// (0043,1030) SS the private code of the image type; (0020,9057) UL stackIndex + 1; and
// (0043,107F) IS the offset, only when it is not 0.
void FillDiffusionDicomFields(boost::shared_ptr<VoDicom::MR::Image> const& image,
                              VoRecon::DiffusionImageType imageType, int value, int stackIndex,
                              int count);

// (0019,10BB) to (0019,10BD) DS: the three direction components.
void FillTensorVectorDicomFields(boost::shared_ptr<VoDicom::MR::Image> const& image,
                                 blitz::TinyVector<float, 3> const& direction);

}  // namespace Epi
}  // namespace VoRecon
