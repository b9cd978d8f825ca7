// Per geometric slice, the range of slices it depends on and the acquired slice it comes from.
#pragma once

#include <map>

namespace VoRecon
{

// Records, per geometric slice, one or more (first dependent slice, last dependent slice,
// acquisition index, slice index) entries in the order they were added. A plain value.
class SliceDependencyMap
{
public:
  // One record; owns nothing.
  struct DependencyInfo
  {
    DependencyInfo(unsigned int firstDependentSlice, unsigned int lastDependentSlice,
                   unsigned int acquisitionIndex, unsigned int sliceIndex);

    unsigned int firstDependentSlice;
    unsigned int lastDependentSlice;
    unsigned int acquisitionIndex;
    unsigned int sliceIndex;
  };

  SliceDependencyMap() = default;
  SliceDependencyMap(SliceDependencyMap const& other) = default;
  SliceDependencyMap& operator=(SliceDependencyMap const& other) = default;
  virtual ~SliceDependencyMap() = default;

  // Adds a record after those already held for the geometric slice; checks nothing.
  void AddSlice(unsigned int geometricSlice, unsigned int firstDependentSlice,
                unsigned int lastDependentSlice, unsigned int acquisitionIndex,
                unsigned int sliceIndex);

  bool IsEmpty() const;
  // The number of records, not of distinct geometric slices.
  unsigned int SliceCount() const;

  // Fields of the first record of a geometric slice; a slice without records raises the
  // reconstruction exception naming it.
  unsigned int FirstDependentSlice(unsigned int geometricSlice) const;
  unsigned int LastDependentSlice(unsigned int geometricSlice) const;
  unsigned int AcquisitionIndex(unsigned int geometricSlice) const;
  unsigned int SliceIndex(unsigned int geometricSlice) const;

  // Fields of the first record of the geometric slice with that acquisition index; without
  // such a record, those of the slice's first record.
  unsigned int FirstDependentSlice(unsigned int geometricSlice,
                                   unsigned int acquisitionIndex) const;
  unsigned int LastDependentSlice(unsigned int geometricSlice, unsigned int acquisitionIndex) const;
  unsigned int AcquisitionIndex(unsigned int geometricSlice, unsigned int acquisitionIndex) const;
  unsigned int SliceIndex(unsigned int geometricSlice, unsigned int acquisitionIndex) const;

private:
  typedef std::multimap<unsigned int, DependencyInfo> Records;

  Records myRecords;
};

}  // namespace VoRecon
