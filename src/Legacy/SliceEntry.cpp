/*
 * Builds one slice entry from its acquisition position, geometry, axis scales and shifts.
 */
#include "Legacy/SliceEntry.h"

namespace VoRecon
{
namespace Legacy
{

// The shared_ptr members share the caller's corners, orientation and shifts objects rather than
// copying them, and both 3-D marks start false.
SliceEntry::SliceEntry(unsigned int acquiredSlice, unsigned int pass, unsigned int sliceInPass,
                       boost::shared_ptr<VoRecon::SliceCorners> const& corners,
                       boost::shared_ptr<VoRecon::SliceOrientation> const& orientation,
                       float freqAxisScale, float phaseAxisScale, float sliceAxisScale,
                       boost::shared_ptr<VoRecon::Point3D> const& shifts)
    : corners(corners),
      orientation(orientation),
      pass(pass),
      sliceInPass(sliceInPass),
      acquiredSlice(acquiredSlice),
      geometricIndex(acquiredSlice),
      imageIndex(acquiredSlice),
      freqAxisScale(freqAxisScale),
      phaseAxisScale(phaseAxisScale),
      sliceAxisScale(sliceAxisScale),
      shifts(shifts),
      isKissoff(false),
      isOverlap(false)
{
}

// Empty: the shared pointer members drop their references on their own.
SliceEntry::~SliceEntry() {}

}  // namespace Legacy
}  // namespace VoRecon
