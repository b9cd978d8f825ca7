/*
 * Implements the dependency map as a multimap from geometric slice to records, kept in the order
 * added. The one-argument getters read a slice's first record, found with lower_bound. The
 * two-argument getters scan that slice's records for a matching acquisition index and fall back to
 * the first record. Only a geometric slice without any record is an error; it raises the
 * reconstruction exception with the getter's own message. An unmatched acquisition index is not
 * reported.
 */
#include "Common/SliceDependencyMap.h"

#include <boost/numeric/conversion/cast.hpp>

#include "Common/ReconException.h"

namespace VoRecon
{

namespace
{

// Each getter has its own message; the %u is filled with the geometric slice number asked for.
char const* const FirstDependentMessage =
    "Cannot get first dependent slice for geometric slice number [%u]. That slice does not exist.";
char const* const LastDependentMessage =
    "Cannot get last dependent slice for geometric slice number [%u]. That slice does not exist.";
char const* const AcquisitionIndexMessage =
    "Cannot get last acquisition index for geometric slice number [%u]. That slice does not exist.";
char const* const SliceIndexMessage =
    "Cannot get last slice index for geometric slice number [%u]. That slice does not exist.";

// Used by all eight getters to find a slice's first record, or to raise the given message at the
// given location.
template <typename Records>
typename Records::const_iterator FirstRecord(Records const& records, unsigned int geometricSlice,
                                             VoSystem::CodeLocation const& location,
                                             char const* message)
{
  // The first record added for a key is the one at lower_bound.
  typename Records::const_iterator const first = records.lower_bound(geometricSlice);
  // Both tests are needed. With records only for slices 2 and 5, asking for 3 lands on 5's record
  // and fails the key test, while asking for 7 lands on end.
  if (first == records.end() || first->first != geometricSlice)
  {
    throw ReconException(location, message, geometricSlice, false);
  }
  return first;
}

// The first record of the geometric slice with that acquisition index, else its first record.
template <typename Records>
typename Records::const_iterator RecordOfAcquisition(Records const& records,
                                                     unsigned int geometricSlice,
                                                     unsigned int acquisitionIndex,
                                                     VoSystem::CodeLocation const& location,
                                                     char const* message)
{
  typename Records::const_iterator const first =
      FirstRecord(records, geometricSlice, location, message);
  // end is the first record past the slice, which bounds the linear scan to that slice's records.
  typename Records::const_iterator const end = records.upper_bound(geometricSlice);
  for (typename Records::const_iterator record = first; record != end; ++record)
  {
    if (record->second.acquisitionIndex == acquisitionIndex)
    {
      return record;
    }
  }
  // Example: slice 4 is added with acquisition index 0 and then 1. Asking for index 1 gives the
  // second record; asking for 7 gives the first, whose index is 0. AcquisitionIndex(4, 7)
  // therefore returns 0, which lets a caller tell the fallback from a match.
  return first;
}

}  // namespace

SliceDependencyMap::DependencyInfo::DependencyInfo(unsigned int firstDependentSlice,
                                                   unsigned int lastDependentSlice,
                                                   unsigned int acquisitionIndex,
                                                   unsigned int sliceIndex)
    : firstDependentSlice(firstDependentSlice),
      lastDependentSlice(lastDependentSlice),
      acquisitionIndex(acquisitionIndex),
      sliceIndex(sliceIndex)
{
}

// Identical records are all kept. Among records with equal acquisition index, the two-argument
// getters reach only the first.
void SliceDependencyMap::AddSlice(unsigned int geometricSlice, unsigned int firstDependentSlice,
                                  unsigned int lastDependentSlice, unsigned int acquisitionIndex,
                                  unsigned int sliceIndex)
{
  // A multimap inserts after the equal keys already present: the order of addition is kept.
  myRecords.insert(Records::value_type(
      geometricSlice,
      DependencyInfo(firstDependentSlice, lastDependentSlice, acquisitionIndex, sliceIndex)));
}

bool SliceDependencyMap::IsEmpty() const
{
  return myRecords.empty();
}

unsigned int SliceDependencyMap::SliceCount() const
{
  // numeric_cast throws instead of truncating if the record count does not fit an unsigned int.
  return boost::numeric_cast<unsigned int>(myRecords.size());
}

unsigned int SliceDependencyMap::FirstDependentSlice(unsigned int geometricSlice) const
{
  return FirstRecord(myRecords, geometricSlice, VO_CODE_LOCATION, FirstDependentMessage)
      ->second.firstDependentSlice;
}

unsigned int SliceDependencyMap::LastDependentSlice(unsigned int geometricSlice) const
{
  return FirstRecord(myRecords, geometricSlice, VO_CODE_LOCATION, LastDependentMessage)
      ->second.lastDependentSlice;
}

unsigned int SliceDependencyMap::AcquisitionIndex(unsigned int geometricSlice) const
{
  return FirstRecord(myRecords, geometricSlice, VO_CODE_LOCATION, AcquisitionIndexMessage)
      ->second.acquisitionIndex;
}

unsigned int SliceDependencyMap::SliceIndex(unsigned int geometricSlice) const
{
  return FirstRecord(myRecords, geometricSlice, VO_CODE_LOCATION, SliceIndexMessage)
      ->second.sliceIndex;
}

unsigned int SliceDependencyMap::FirstDependentSlice(unsigned int geometricSlice,
                                                     unsigned int acquisitionIndex) const
{
  return RecordOfAcquisition(myRecords, geometricSlice, acquisitionIndex, VO_CODE_LOCATION,
                             FirstDependentMessage)
      ->second.firstDependentSlice;
}

unsigned int SliceDependencyMap::LastDependentSlice(unsigned int geometricSlice,
                                                    unsigned int acquisitionIndex) const
{
  return RecordOfAcquisition(myRecords, geometricSlice, acquisitionIndex, VO_CODE_LOCATION,
                             LastDependentMessage)
      ->second.lastDependentSlice;
}

// On a match this returns the index asked for; any other value means the fallback record was used.
unsigned int SliceDependencyMap::AcquisitionIndex(unsigned int geometricSlice,
                                                  unsigned int acquisitionIndex) const
{
  return RecordOfAcquisition(myRecords, geometricSlice, acquisitionIndex, VO_CODE_LOCATION,
                             AcquisitionIndexMessage)
      ->second.acquisitionIndex;
}

unsigned int SliceDependencyMap::SliceIndex(unsigned int geometricSlice,
                                            unsigned int acquisitionIndex) const
{
  return RecordOfAcquisition(myRecords, geometricSlice, acquisitionIndex, VO_CODE_LOCATION,
                             SliceIndexMessage)
      ->second.sliceIndex;
}

}  // namespace VoRecon
