// MR images as the image series writer builds them, with every value an MR image needs, for
// the tests that save objects and check them with outside readers.
#pragma once

#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

#include "Dicom/MRImage.h"

namespace VoDicomTest
{

// The SOP class of MR images.
inline std::string const MrImageStorage = "1.2.840.10008.5.1.4.1.1.4";

// A series of study 41 with the given number: a named patient, a dated study, an MR series
// "DTI" of a head-first supine patient, default equipment and a frame of reference.
boost::shared_ptr<VoDicom::Series> FilledSeries(int seriesNumber);

// An axial EPI image of that series: image type, sequence, timing, plane geometry and dates
// filled in.
boost::shared_ptr<VoDicom::MR::Image> FilledImage(blitz::Array<short, 2> const& pixels,
                                                  int seriesNumber);

// Element (c, r) of a columns x rows image holds 10 c + r.
blitz::Array<short, 2> Ramp(int columns, int rows);

}  // namespace VoDicomTest
