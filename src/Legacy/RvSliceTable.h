// The pass and slice table of a Pfile, built from the data acquisition table of its header:
// the pass and position in the pass of every acquired slice, its prescribed geometry, and for
// 3-D scans the kissoff and overlap marks and the location numbers across passes.
#pragma once

#include <map>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "Common/SliceOrientation.h"
#include "Legacy/SliceEntry.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;

class RvSliceTable
{
public:
  RvSliceTable();
  explicit RvSliceTable(RvDownloadData const& downloadData);

  // Fills an empty table from the header's data acquisition table.
  void Initialize(RvDownloadData const& downloadData);

  unsigned int NumPasses() const;
  unsigned int NumSlices() const;
  // 0 for a pass that is not in the table.
  unsigned int NumSlicesInPass(unsigned int pass) const;
  // The entry of an acquired slice number.
  boost::shared_ptr<SliceEntry> const& Entry(unsigned int acquiredSlice) const;
  // The entry at a pass and position in the pass.
  boost::shared_ptr<SliceEntry> const& Entry(unsigned int pass, unsigned int sliceInPass) const;
  // (position of the pass among the passes, position in that pass), by counting entries.
  std::pair<unsigned int, unsigned int> PassInfo(unsigned int acquiredSlice) const;

  // The marks change the shared entries only, not the maps.
  void TagKissoffs(unsigned int kissoffs) const;
  void TagOverlaps(unsigned int kissoffs, unsigned int overlaps) const;
  void TagGeometricIndex(unsigned int kissoffs, unsigned int overlaps) const;

  VoRecon::Rotation TranslateRotationValue(int rotate) const;
  VoRecon::Transpose TranslateTransposeType(int transpose) const;

private:
  typedef std::map<unsigned int, boost::shared_ptr<SliceEntry>> SliceMap;

  std::map<unsigned int, SliceMap> myPasses;
  SliceMap mySlices;
};

}  // namespace Legacy
}  // namespace VoRecon
