/*
 * Implements the slice table. AddSlice rejects a repeated slice-in-acquisition number and builds
 * one SliceInfo. It files copies by geometric slice and by acquisition and slice, and records the
 * numbers in a geometric set and per-acquisition sets. The copies share the caller's corners,
 * orientation and shift through their shared pointers. Validate checks that geometric slices, each
 * acquisition's slices and the acquisitions each run from 0 to n-1. Lookups by acquisition and
 * slice go through Find. Lookups by geometric slice first resolve the slice's first-added entry to
 * an acquisition and slice, then delegate.
 */
#include "Common/SliceInfoTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Common/ReconException.h"

namespace VoRecon
{

namespace
{

// Absent-acquisition messages handed to Find; several getters share the corners message.
char const* const CornersAbsentAcquisition =
    "Cannot get slice corners from acquisition [%u]. That acquisition does not exist.";
char const* const OrientationAbsentAcquisition =
    "Cannot get slice orientation from acquisition [%u]. That acquisition does not exist.";
char const* const GeometricAbsentAcquisition =
    "Cannot get geometric slice number from acquisition [%u]. That acquisition does not exist.";

// A count minus 1 for the "valid range" of a message, 0 when there is nothing.
unsigned int LastIndex(unsigned int count)
{
  // Example: 5 slices give a range of [0-4]; none gives [0-0] instead of wrapping to the largest
  // unsigned value.
  return count == 0 ? 0 : count - 1;
}

// The tolerance is the smallest normalised float, far below the float spacing near 1. So only a
// scale of exactly 1.0f counts as unchanged; the next float above 1 already differs.
bool ScaleDiffersFromOne(float scale)
{
  // NaN counts as a difference.
  return !(std::fabs(scale - 1.0f) <= std::numeric_limits<float>::min());
}

}  // namespace

// --- SliceInfo ---------------------------------------------------------------------------

SliceInfoTable::SliceInfo::SliceInfo()
    : acquisitionNumber(0),
      sliceNumberInAcq(0),
      geometricSliceNumber(0),
      frequencyAxisScale(1.0f),
      phaseAxisScale(1.0f),
      sliceAxisScale(1.0f)
{
}

SliceInfoTable::SliceInfo::SliceInfo(
    unsigned int acquisitionNumber, unsigned int sliceNumberInAcq,
    unsigned int geometricSliceNumber, boost::shared_ptr<VoRecon::SliceCorners> const& corners,
    boost::shared_ptr<VoRecon::SliceOrientation> const& orientation,
    boost::shared_ptr<Point3D> const& shift, float frequencyAxisScale, float phaseAxisScale,
    float sliceAxisScale)
    : acquisitionNumber(acquisitionNumber),
      sliceNumberInAcq(sliceNumberInAcq),
      geometricSliceNumber(geometricSliceNumber),
      corners(corners),
      orientation(orientation),
      shift(shift),
      frequencyAxisScale(frequencyAxisScale),
      phaseAxisScale(phaseAxisScale),
      sliceAxisScale(sliceAxisScale)
{
  // All three pointers are required. AddSlice builds the info before inserting anything, so this
  // exception leaves the table untouched.
  if (!corners || !orientation || !shift)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot add slice [%u] of acquisition [%u] without corners, orientation "
                         "and shift.",
                         sliceNumberInAcq, acquisitionNumber, false);
  }
  // acquiredCorners is a value copy; it keeps the values computed here even if the shared corners
  // object is later changed.
  acquiredCorners = *corners;
  // A shift alone still passes through ScaledSliceCorners with factors of 1, which reproduce the
  // shifted corners only up to rounding. Example: a shift of (0,0,2) mm with all scales 1 moves
  // every acquired corner 2 mm along z.
  if (IsShiftAndScaleEnabled())
  {
    // Shift first, then scale about the shifted plane's centre; the slice axis scale does
    // not move the corners.
    acquiredCorners =
        corners->ShiftedSliceCorners(*shift).ScaledSliceCorners(frequencyAxisScale, phaseAxisScale);
  }
}

bool SliceInfoTable::SliceInfo::IsShiftAndScaleEnabled() const
{
  // The null test covers default-constructed infos, whose shift pointer is empty.
  bool const shifted = shift && *shift != Point3D();
  // A slice-axis scale other than 1 enables the path on its own, though it does not move the
  // corners; the acquired corners then equal the corners up to rounding.
  return shifted || ScaleDiffersFromOne(frequencyAxisScale) ||
         ScaleDiffersFromOne(phaseAxisScale) || ScaleDiffersFromOne(sliceAxisScale);
}

// --- Building ----------------------------------------------------------------------------

SliceInfoTable::SliceInfoTable() = default;

void SliceInfoTable::AddSlice(unsigned int acquisitionNumber, unsigned int sliceNumberInAcq,
                              unsigned int geometricSliceNumber,
                              boost::shared_ptr<VoRecon::SliceCorners> const& corners,
                              boost::shared_ptr<VoRecon::SliceOrientation> const& orientation,
                              boost::shared_ptr<Point3D> const& shift, float frequencyAxisScale,
                              float phaseAxisScale, float sliceAxisScale)
{
  // The duplicate check comes first, so that a refused slice leaves every container as it
  // was.
  AcquisitionMapping::const_iterator const acquisition =
      myAcquisitionMapping.find(acquisitionNumber);
  // Only the pair of acquisition and slice-in-acquisition number must be new; a geometric slice
  // number may repeat across entries.
  if (acquisition != myAcquisitionMapping.end() && acquisition->second.count(sliceNumberInAcq) != 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot insert a duplicate 'slice-in-acq' number [%u] for geometric slice "
                         "[%u] in acquisition [%u]",
                         sliceNumberInAcq, geometricSliceNumber, acquisitionNumber, false);
  }
  // The SliceInfo constructor may still throw for a null pointer; that too happens before any
  // container changes.
  SliceInfo const info(acquisitionNumber, sliceNumberInAcq, geometricSliceNumber, corners,
                       orientation, shift, frequencyAxisScale, phaseAxisScale, sliceAxisScale);
  // A multimap inserts after the equal keys present: entries of one geometric slice keep the
  // order in which they were added.
  myGeometricMapping.insert(GeometricMapping::value_type(geometricSliceNumber, info));
  // The set ignores repeats, so its size counts distinct geometric slices.
  myGeometricSlices.insert(geometricSliceNumber);
  // operator[] creates the acquisition's set and map on its first slice, so neither
  // per-acquisition container is ever empty.
  myAcquiredSlices[acquisitionNumber].insert(sliceNumberInAcq);
  // insert does not replace here, because the duplicate test above has already refused an existing
  // pair.
  myAcquisitionMapping[acquisitionNumber].insert(std::make_pair(sliceNumberInAcq, info));
}

void SliceInfoTable::Validate() const
{
  // An empty table passes. AddSlice fills all containers together, so with no geometric slices
  // there are no acquisitions either.
  if (myGeometricSlices.empty())
  {
    return;
  }
  unsigned int const geometricCount = GeometricSliceLocations();
  unsigned int const lastGeometric = *myGeometricSlices.rbegin();
  // The set is sorted and holds each number once, so its largest element equals count - 1 exactly
  // when it is 0 to count - 1. Example: {0, 1, 3} has count 3 and largest 3, not 2, and is refused
  // with range [0-2].
  if (lastGeometric != geometricCount - 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Table does not contain a contiguous set of slices. Last slice inserted "
                         "[%u], expected range [0-%u]",
                         lastGeometric, geometricCount - 1, false);
  }
  for (AcquisitionMapping::const_iterator acquisition = myAcquisitionMapping.begin();
       acquisition != myAcquisitionMapping.end(); ++acquisition)
  {
    unsigned int const count = boost::numeric_cast<unsigned int>(acquisition->second.size());
    // Each per-acquisition map is non-empty, so rbegin is valid; the same largest-key test applies
    // to its slice numbers.
    unsigned int const lastSlice = acquisition->second.rbegin()->first;
    if (lastSlice != count - 1)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Acquisition [%u] does not contain a valid set of acquired slices. Last "
                           "slice inserted [%u], expected range [0-%u]",
                           acquisition->first, lastSlice, count - 1, false);
    }
  }
  unsigned int const acquisitionCount = AcquisitionCount();
  // The acquisition map is non-empty here because the geometric set was.
  unsigned int const lastAcquisition = myAcquisitionMapping.rbegin()->first;
  if (lastAcquisition != acquisitionCount - 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Table does not contain a contiguous set of acquisitions. Last acq "
                         "inserted [%u], expected range [0-%u]",
                         lastAcquisition, acquisitionCount - 1, false);
  }
}

// --- Counts ------------------------------------------------------------------------------

unsigned int SliceInfoTable::SliceCount() const
{
  // Counts every added slice across all acquisitions; two entries at one geometric location count
  // twice.
  return boost::numeric_cast<unsigned int>(myGeometricMapping.size());
}

unsigned int SliceInfoTable::SliceCount(unsigned int acquisitionNumber) const
{
  AcquisitionMapping::const_iterator const acquisition =
      myAcquisitionMapping.find(acquisitionNumber);
  if (acquisition == myAcquisitionMapping.end())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot get slice count for acquisition [%u]. That acquisition does not "
                         "exist. Valid range [0-%u]",
                         acquisitionNumber, LastIndex(AcquisitionCount()), false);
  }
  return boost::numeric_cast<unsigned int>(acquisition->second.size());
}

unsigned int SliceInfoTable::AcquisitionCount() const
{
  return boost::numeric_cast<unsigned int>(myAcquisitionMapping.size());
}

unsigned int SliceInfoTable::GeometricSliceLocations() const
{
  // Distinct geometric numbers; once Validate holds, this is also the largest geometric number
  // plus one.
  return boost::numeric_cast<unsigned int>(myGeometricSlices.size());
}

// --- Lookups by acquisition and slice ----------------------------------------------------

SliceInfoTable::SliceInfo const& SliceInfoTable::Find(VoSystem::CodeLocation const& location,
                                                      char const* absentAcquisition,
                                                      unsigned int acquisitionNumber,
                                                      unsigned int sliceNumberInAcq) const
{
  // Two-stage lookup shared by every getter by acquisition and slice. The caller supplies the
  // location and the absent-acquisition message, while an absent slice always gets the common
  // range message.
  AcquisitionMapping::const_iterator const acquisition =
      myAcquisitionMapping.find(acquisitionNumber);
  if (acquisition == myAcquisitionMapping.end())
  {
    throw ReconException(location, absentAcquisition, acquisitionNumber, false);
  }
  std::map<unsigned int, SliceInfo>::const_iterator const slice =
      acquisition->second.find(sliceNumberInAcq);
  if (slice == acquisition->second.end())
  {
    unsigned int const count = boost::numeric_cast<unsigned int>(acquisition->second.size());
    throw ReconException(location,
                         "Invalid acquired slice number [%u]. Valid range [0-%u] for acquisition "
                         "[%u].",
                         sliceNumberInAcq, LastIndex(count), acquisitionNumber, false);
  }
  // std::map nodes do not move when later slices are added, so the returned reference stays valid
  // as the table grows.
  return slice->second;
}

unsigned int SliceInfoTable::GeometricSliceNumber(unsigned int acquisitionNumber,
                                                  unsigned int sliceNumberInAcq) const
{
  return Find(VO_CODE_LOCATION, GeometricAbsentAcquisition, acquisitionNumber, sliceNumberInAcq)
      .geometricSliceNumber;
}

VoRecon::SliceCorners const& SliceInfoTable::SliceCorners(unsigned int acquisitionNumber,
                                                          unsigned int sliceNumberInAcq) const
{
  // Returns the shared corners object passed to AddSlice, not acquiredCorners.
  return *Find(VO_CODE_LOCATION, CornersAbsentAcquisition, acquisitionNumber, sliceNumberInAcq)
              .corners;
}

VoRecon::SliceCorners const& SliceInfoTable::AcquiredSliceCorners(
    unsigned int acquisitionNumber, unsigned int sliceNumberInAcq) const
{
  SliceInfo const& info =
      Find(VO_CODE_LOCATION, CornersAbsentAcquisition, acquisitionNumber, sliceNumberInAcq);
  // When the corners were not shifted or scaled, or came back equal, the reference is to the
  // shared corners object rather than the copy; the values are the same either way.
  if (info.acquiredCorners != *info.corners)
  {
    return info.acquiredCorners;
  }
  return *info.corners;
}

VoRecon::SliceOrientation const& SliceInfoTable::SliceOrientation(
    unsigned int acquisitionNumber, unsigned int sliceNumberInAcq) const
{
  return *Find(VO_CODE_LOCATION, OrientationAbsentAcquisition, acquisitionNumber, sliceNumberInAcq)
              .orientation;
}

Point3D const& SliceInfoTable::SliceShifts(unsigned int acquisitionNumber,
                                           unsigned int sliceNumberInAcq) const
{
  return *Find(VO_CODE_LOCATION, CornersAbsentAcquisition, acquisitionNumber, sliceNumberInAcq)
              .shift;
}

float SliceInfoTable::FrequencyAxisScale(unsigned int acquisitionNumber,
                                         unsigned int sliceNumberInAcq) const
{
  return Find(VO_CODE_LOCATION, CornersAbsentAcquisition, acquisitionNumber, sliceNumberInAcq)
      .frequencyAxisScale;
}

float SliceInfoTable::PhaseAxisScale(unsigned int acquisitionNumber,
                                     unsigned int sliceNumberInAcq) const
{
  return Find(VO_CODE_LOCATION, CornersAbsentAcquisition, acquisitionNumber, sliceNumberInAcq)
      .phaseAxisScale;
}

float SliceInfoTable::SliceAxisScale(unsigned int acquisitionNumber,
                                     unsigned int sliceNumberInAcq) const
{
  return Find(VO_CODE_LOCATION, CornersAbsentAcquisition, acquisitionNumber, sliceNumberInAcq)
      .sliceAxisScale;
}

// --- Lookups by geometric slice ----------------------------------------------------------

SliceInfoTable::AcquiredSlice SliceInfoTable::AcquiredSliceInfo(unsigned int geometricSlice) const
{
  // lower_bound gives the first entry added for the geometric slice. A missing slice either fails
  // the key test or lands on end.
  GeometricMapping::const_iterator const first = myGeometricMapping.lower_bound(geometricSlice);
  if (first == myGeometricMapping.end() || first->first != geometricSlice)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot get acquired slice info for geometric slice number [%u]. That "
                         "slice does not exist.",
                         geometricSlice, false);
  }
  // The pair is the acquisition number and the slice-in-acquisition number of that entry.
  return AcquiredSlice(first->second.acquisitionNumber, first->second.sliceNumberInAcq);
}

SliceInfoTable::AcquiredSlice SliceInfoTable::AcquiredSliceInfo(
    unsigned int geometricSlice, unsigned int acquisitionNumber) const
{
  // Called first so that a missing geometric slice throws, and to hold the fallback. Example:
  // geometric slice 3 added from acquisition 0 and then from acquisition 1 yields acquisition 1's
  // entry when asked for 1, and acquisition 0's entry when asked for 5.
  AcquiredSlice const first = AcquiredSliceInfo(geometricSlice);
  GeometricMapping::const_iterator const end = myGeometricMapping.upper_bound(geometricSlice);
  for (GeometricMapping::const_iterator entry = myGeometricMapping.lower_bound(geometricSlice);
       entry != end; ++entry)
  {
    if (entry->second.acquisitionNumber == acquisitionNumber)
    {
      return AcquiredSlice(entry->second.acquisitionNumber, entry->second.sliceNumberInAcq);
    }
  }
  return first;
}

VoRecon::SliceCorners const& SliceInfoTable::SliceCorners(unsigned int geometricSlice) const
{
  // Each geometric getter uses the slice's first-added entry. Entries from later acquisitions at
  // the same location are reached only through the getters by acquisition and slice.
  AcquiredSlice const acquired = AcquiredSliceInfo(geometricSlice);
  return SliceCorners(acquired.first, acquired.second);
}

VoRecon::SliceCorners const& SliceInfoTable::AcquiredSliceCorners(unsigned int geometricSlice) const
{
  AcquiredSlice const acquired = AcquiredSliceInfo(geometricSlice);
  return AcquiredSliceCorners(acquired.first, acquired.second);
}

VoRecon::SliceOrientation const& SliceInfoTable::SliceOrientation(unsigned int geometricSlice) const
{
  AcquiredSlice const acquired = AcquiredSliceInfo(geometricSlice);
  return SliceOrientation(acquired.first, acquired.second);
}

Point3D const& SliceInfoTable::SliceShifts(unsigned int geometricSlice) const
{
  AcquiredSlice const acquired = AcquiredSliceInfo(geometricSlice);
  return SliceShifts(acquired.first, acquired.second);
}

float SliceInfoTable::FrequencyAxisScale(unsigned int geometricSlice) const
{
  AcquiredSlice const acquired = AcquiredSliceInfo(geometricSlice);
  return FrequencyAxisScale(acquired.first, acquired.second);
}

float SliceInfoTable::PhaseAxisScale(unsigned int geometricSlice) const
{
  AcquiredSlice const acquired = AcquiredSliceInfo(geometricSlice);
  return PhaseAxisScale(acquired.first, acquired.second);
}

float SliceInfoTable::SliceAxisScale(unsigned int geometricSlice) const
{
  AcquiredSlice const acquired = AcquiredSliceInfo(geometricSlice);
  return SliceAxisScale(acquired.first, acquired.second);
}

VoRecon::SliceCorners const& SliceInfoTable::FirstSliceCorners() const
{
  // Geometric slice 0; on an empty table the lookup throws for that slice.
  return SliceCorners(0u);
}

VoRecon::SliceCorners const& SliceInfoTable::FirstAcquiredSliceCorners() const
{
  return AcquiredSliceCorners(0u);
}

Point3D const& SliceInfoTable::FirstSliceShifts() const
{
  return SliceShifts(0u);
}

float SliceInfoTable::FirstFrequencyAxisScale() const
{
  return FrequencyAxisScale(0u);
}

float SliceInfoTable::FirstPhaseAxisScale() const
{
  return PhaseAxisScale(0u);
}

float SliceInfoTable::FirstSliceAxisScale() const
{
  return SliceAxisScale(0u);
}

VoRecon::SliceCorners const& SliceInfoTable::LastSliceCorners() const
{
  // count - 1 is the highest geometric number only once Validate holds. On an empty table it wraps
  // to the largest unsigned value, and the lookup throws.
  return SliceCorners(GeometricSliceLocations() - 1u);
}

VoRecon::SliceCorners const& SliceInfoTable::LastAcquiredSliceCorners() const
{
  return AcquiredSliceCorners(GeometricSliceLocations() - 1u);
}

// --- Further lookups ---------------------------------------------------------------------

unsigned int SliceInfoTable::GeometricSliceNumber(unsigned int acquiredSliceIndex) const
{
  // Acquisitions are counted by their position in ascending order; after Validate the
  // position equals the acquisition number.
  unsigned int position = 0;
  // before is the number of slices in the acquisitions already passed, held as unsigned long long
  // so the running sum cannot overflow. Example: acquisitions 0 and 1 with 3 and 2 slices; index 4
  // passes acquisition 0 (total 3), falls in acquisition 1 (total 5) and becomes slice 4 - 3 = 1
  // of acquisition 1.
  unsigned long long before = 0;
  for (AcquisitionMapping::const_iterator acquisition = myAcquisitionMapping.begin();
       acquisition != myAcquisitionMapping.end(); ++acquisition, ++position)
  {
    unsigned long long const total = before + acquisition->second.size();
    if (acquiredSliceIndex < total)
    {
      // The offset is used as the slice-in-acquisition number. That matches once Validate has
      // found each acquisition's slices to be 0 to n-1.
      return GeometricSliceNumber(position, static_cast<unsigned int>(acquiredSliceIndex - before));
    }
    before = total;
  }
  // Reached for an index at or past the total of all acquisitions. SliceCount equals that total,
  // since each AddSlice adds one entry to every container.
  throw ReconException(VO_CODE_LOCATION, "Invalid acquired slice number [%u]. Valid range [0-%u].",
                       acquiredSliceIndex, LastIndex(SliceCount()), false);
}

unsigned int SliceInfoTable::FirstGeometricSlice(unsigned int acquisitionNumber) const
{
  AcquisitionMapping::const_iterator const acquisition =
      myAcquisitionMapping.find(acquisitionNumber);
  if (acquisition == myAcquisitionMapping.end())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot get first geometric slice number from acquisition [%u]. That "
                         "acquisition does not exist.",
                         acquisitionNumber, false);
  }
  // The maximum is only a start value. An acquisition in the map always has at least one slice, so
  // the minimum over its slices replaces it.
  unsigned int first = std::numeric_limits<unsigned int>::max();
  for (auto const& slice : acquisition->second)
  {
    first = std::min(first, slice.second.geometricSliceNumber);
  }
  return first;
}

unsigned int SliceInfoTable::LastGeometricSlice(unsigned int acquisitionNumber) const
{
  AcquisitionMapping::const_iterator const acquisition =
      myAcquisitionMapping.find(acquisitionNumber);
  if (acquisition == myAcquisitionMapping.end())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Cannot get last geometric slice number from acquisition [%u]. That "
                         "acquisition does not exist.",
                         acquisitionNumber, false);
  }
  // 0 is only a start value; the maximum over the acquisition's at least one slice replaces it.
  unsigned int last = 0;
  for (auto const& slice : acquisition->second)
  {
    last = std::max(last, slice.second.geometricSliceNumber);
  }
  return last;
}

std::set<unsigned int> const& SliceInfoTable::AcquiredSliceNumbersInAcq(
    unsigned int acquisitionNumber) const
{
  // AddSlice gives this container a key exactly when it gives the acquisition map one. This fails
  // for the same acquisitions as the other lookups, but with its own message.
  AcquiredSlices::const_iterator const slices = myAcquiredSlices.find(acquisitionNumber);
  if (slices == myAcquiredSlices.end())
  {
    throw ReconException(VO_CODE_LOCATION, "Cannot find slice set for acquisition %u",
                         acquisitionNumber, false);
  }
  // The reference is to the table's own set, which grows as further slices of the acquisition are
  // added.
  return slices->second;
}

}  // namespace VoRecon
