// One slice of a Pfile's pass and slice table: where it was acquired (pass and position in
// the pass), its prescribed geometry, and the marks and location numbers of 3-D scans.
#pragma once

#include <boost/shared_ptr.hpp>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceOrientation.h"

namespace VoRecon
{
namespace Legacy
{

class SliceEntry
{
public:
  // The acquired slice number also starts as the geometric and the image index.
  SliceEntry(unsigned int acquiredSlice, unsigned int pass, unsigned int sliceInPass,
             boost::shared_ptr<VoRecon::SliceCorners> const& corners,
             boost::shared_ptr<VoRecon::SliceOrientation> const& orientation, float freqAxisScale,
             float phaseAxisScale, float sliceAxisScale,
             boost::shared_ptr<VoRecon::Point3D> const& shifts);
  ~SliceEntry();

  boost::shared_ptr<VoRecon::SliceCorners> corners;
  boost::shared_ptr<VoRecon::SliceOrientation> orientation;
  unsigned int pass;
  unsigned int sliceInPass;
  unsigned int acquiredSlice;
  unsigned int geometricIndex;
  unsigned int imageIndex;
  float freqAxisScale;
  float phaseAxisScale;
  float sliceAxisScale;
  boost::shared_ptr<VoRecon::Point3D> shifts;
  bool isKissoff;
  bool isOverlap;
};

}  // namespace Legacy
}  // namespace VoRecon
