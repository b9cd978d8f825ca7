// The pass and slice table: built from the data acquisition table, with the kissoff, overlap
// and location numbering of 3-D scans.

#include "Legacy/RvSliceTable.h"

#include <cstdint>

#include <boost/make_shared.hpp>

#include "Common/ReconException.h"
#include "Legacy/HeaderValue.h"
#include "Legacy/OrientationCodes.h"
#include "Legacy/RvDownloadData.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

typedef VoSystem::CommonExceptionBaseT<ReconExceptionInfo> ReconException;

char const* const InvalidSliceInformation =
    "Invalid slice information for slice[%u] of [%u]: Pass[%d] Slice In Pass[%d]";

}  // namespace

RvSliceTable::RvSliceTable() : myPasses(), mySlices() {}

RvSliceTable::RvSliceTable(RvDownloadData const& downloadData) : myPasses(), mySlices()
{
  Initialize(downloadData);
}

void RvSliceTable::Initialize(RvDownloadData const& downloadData)
{
  _RDB_HEADER_REC const& header = downloadData.RawHeader();
  unsigned int const zip =
      HeaderValue<unsigned int>(downloadData, header.rdb_hdr_zip_factor, "rdb_hdr_zip_factor");
  unsigned int const slices = header.rdb_hdr_nslices;
  unsigned int const phases =
      HeaderValue<unsigned int>(downloadData, header.rdb_hdr_nphases, "rdb_hdr_nphases");
  unsigned int const repetitions =
      HeaderValue<unsigned int>(downloadData, header.rdb_hdr_reps, "rdb_hdr_reps");

  // A zero zip factor, phase count or repetition count counts as 1. When repetitions equal phases
  // they are counted once, not multiplied. For example, zip 2, 12 slices, 2 phases and 3
  // repetitions give 24 slices over 6 phase groups, so 4 table entries are read. With 4 phases and
  // 4 repetitions the divisor is 4, not 16.
  unsigned int const z = zip == 0 ? 1 : zip;
  unsigned int const p = phases == 0 ? 1 : phases;
  unsigned int const r = repetitions == 0 ? 1 : repetitions;
  unsigned int const sliceCount = z * slices;
  unsigned int const phaseCount = r == p ? p : p * r;
  if (sliceCount % phaseCount != 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Slices are not balanced across repetitions/phases: slices[%u] phases[%u]",
                         sliceCount, phaseCount, true);
  }

  // Only the first entries of the data acquisition table are used, one per slice of a single phase
  // group; an index of 2048 or above makes DataAcqTableEntry throw.
  unsigned int const entries = sliceCount / phaseCount;
  for (unsigned int i = 0; i < entries; ++i)
  {
    _RDB_SLICE_INFO_ENTRY const& entry = downloadData.DataAcqTableEntry(i);
    int const pass = entry.pass_number;
    std::uint16_t const stored = static_cast<std::uint16_t>(entry.slice_in_pass);
    // Counted from 1 in the table; a 0 is taken as the first position.
    std::int16_t const slot = stored == 0 ? 0 : static_cast<std::int16_t>(stored - 1);
    if (pass < 0 || slot < 0)
    {
      throw ReconException(VO_CODE_LOCATION, InvalidSliceInformation, i, entries, pass,
                           static_cast<int>(slot), true);
    }
    // A stored 0 is kept at slot 0 but is still traced as invalid slice information.
    if (stored == 0)
    {
      VoSystem::Trace::Instance()->Buffer().Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                                                  InvalidSliceInformation, i, entries, pass,
                                                  static_cast<int>(slot));
    }
    float const ul[3] = {entry.gw_point1[0], entry.gw_point1[1], entry.gw_point1[2]};
    float const ur[3] = {entry.gw_point2[0], entry.gw_point2[1], entry.gw_point2[2]};
    float const ll[3] = {entry.gw_point3[0], entry.gw_point3[1], entry.gw_point3[2]};
    auto const corners =
        boost::make_shared<VoRecon::SliceCorners>(ul, ur, ll, VoRecon::Point3D::Units::Millimeters);
    VoRecon::Transpose const transpose = TranslateTransposeType(entry.transpose);
    VoRecon::Rotation const rotation = TranslateRotationValue(entry.rotate);
    auto const orientation = boost::make_shared<VoRecon::SliceOrientation>(
        rotation, transpose, entry.rotate, entry.transpose);
    auto const shifts = boost::make_shared<VoRecon::Point3D>(
        entry.freq_loc_shift, entry.phase_loc_shift, 0.0f, VoRecon::Point3D::Units::Millimeters);
    auto const made = boost::make_shared<SliceEntry>(
        i, static_cast<unsigned int>(pass), static_cast<unsigned int>(slot), corners, orientation,
        entry.fov_freq_scale, entry.fov_phase_scale, entry.slthick_scale, shifts);
    // Both maps hold the same entry object, so the tags set later through myPasses are seen
    // through mySlices too. A repeated pass and slot replaces the earlier entry in myPasses, while
    // mySlices keeps both.
    myPasses[static_cast<unsigned int>(pass)][static_cast<unsigned int>(slot)] = made;
    mySlices[i] = made;
  }

  unsigned int kissoffs = 0;
  unsigned int overlaps = 0;
  // Kissoffs and overlaps are read only when bit 0x40 of rdb_hdr_data_collect_type is set.
  // Otherwise both stay 0, no slice is tagged, and the geometric and image indexes equal the
  // acquired slice number.
  if ((header.rdb_hdr_data_collect_type & 0x40) != 0)
  {
    kissoffs = HeaderValue<unsigned int>(downloadData, header.rdb_hdr_slblank, "rdb_hdr_slblank");
    overlaps = HeaderValue<unsigned int>(downloadData, header.rdb_hdr_ovl, "rdb_hdr_ovl");
  }
  // Kissoffs must be tagged before TagGeometricIndex runs, because it reads isKissoff to set the
  // image index.
  TagKissoffs(kissoffs);
  TagOverlaps(kissoffs, overlaps);
  TagGeometricIndex(kissoffs, overlaps);
}

unsigned int RvSliceTable::NumPasses() const
{
  return static_cast<unsigned int>(myPasses.size());
}

unsigned int RvSliceTable::NumSlices() const
{
  return static_cast<unsigned int>(mySlices.size());
}

unsigned int RvSliceTable::NumSlicesInPass(unsigned int pass) const
{
  auto const found = myPasses.find(pass);
  // A pass that is not in the table reports 0 slices instead of throwing.
  return found == myPasses.end() ? 0u : static_cast<unsigned int>(found->second.size());
}

boost::shared_ptr<SliceEntry> const& RvSliceTable::Entry(unsigned int acquiredSlice) const
{
  auto const found = mySlices.find(acquiredSlice);
  if (found == mySlices.end())
  {
    throw ReconException(VO_CODE_LOCATION, "Invalid slice index [%u]. Valid range [0 - %u].",
                         acquiredSlice, NumSlices() - 1, true);
  }
  return found->second;
}

boost::shared_ptr<SliceEntry> const& RvSliceTable::Entry(unsigned int pass,
                                                         unsigned int sliceInPass) const
{
  auto const passFound = myPasses.find(pass);
  if (passFound == myPasses.end())
  {
    throw ReconException(VO_CODE_LOCATION, "Invalid pass index [%u]. Valid range [0 - %u].", pass,
                         NumPasses() - 1, true);
  }
  auto const found = passFound->second.find(sliceInPass);
  if (found == passFound->second.end())
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Invalid slice index [%u] for pass [%u]. Valid range [0 - %u].",
                         sliceInPass, pass, NumSlicesInPass(pass) - 1, true);
  }
  return found->second;
}

std::pair<unsigned int, unsigned int> RvSliceTable::PassInfo(unsigned int acquiredSlice) const
{
  unsigned int total = 0;
  unsigned int position = 0;
  // Slices are counted pass by pass in the map's order, and position is the count of passes
  // visited, not the pass key. For example, with two passes of 10 slices, acquired slice 13 gives
  // pass 1, slice 3.
  for (auto const& pass : myPasses)
  {
    unsigned int const before = total;
    total += static_cast<unsigned int>(pass.second.size());
    if (total > acquiredSlice)
    {
      return std::make_pair(position, acquiredSlice - before);
    }
    ++position;
  }
  throw ReconException(VO_CODE_LOCATION, "Invalid acquired slice number [%u]. Valid range [0-%u].",
                       acquiredSlice, total == 0 ? 0u : total - 1, true);
}

// Declared const because only the shared entries change, not the maps; the same holds for the
// other Tag methods.
void RvSliceTable::TagKissoffs(unsigned int kissoffs) const
{
  for (auto const& pass : myPasses)
  {
    unsigned int const count = static_cast<unsigned int>(pass.second.size());
    // Each pass needs at least one slice left after the kissoffs at both ends. With 10 slices, 4
    // kissoffs tag positions 0–3 and 6–9, while 5 kissoffs throw. The message reports twice the
    // kissoff count.
    if (2 * kissoffs >= count)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "There are not more slices[%u] than kissoffs[%u] in the current "
                           "pass[%u].",
                           count, 2 * kissoffs, pass.first, true);
    }
    unsigned int position = 0;
    for (auto const& slot : pass.second)
    {
      if (position < kissoffs || position >= count - kissoffs)
      {
        slot.second->isKissoff = true;
      }
      ++position;
    }
  }
}

void RvSliceTable::TagOverlaps(unsigned int kissoffs, unsigned int overlaps) const
{
  unsigned int const edge = kissoffs + overlaps;
  unsigned int const passes = NumPasses();
  // With a single pass, nothing overlaps a neighbour.
  if (passes < 2 || edge == 0)
  {
    return;
  }
  for (auto const& pass : myPasses)
  {
    unsigned int const count = static_cast<unsigned int>(pass.second.size());
    bool const first = pass.first == 0;
    bool const last = pass.first == passes - 1;
    // The first pass overlaps only at its end and the last only at its start, so they need edge
    // slices, while middle passes need edge at both ends. For example, with 12 slices and an edge
    // of 3, a middle pass tags positions 0–2 and 9–11. Kissoff slots inside the edge carry both
    // flags. Because count is at least edge here, count − edge cannot wrap.
    unsigned int const required = (first || last) ? edge : 2 * edge;
    if (count < required)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "There are not more slices[%u] than overlaps[%u] in the current "
                           "pass[%u].",
                           count, required, pass.first, true);
    }
    unsigned int position = 0;
    for (auto const& slot : pass.second)
    {
      bool const leading = position < edge;
      bool const trailing = position >= count - edge;
      if ((first && trailing) || (last && leading) || (!first && !last && (leading || trailing)))
      {
        slot.second->isOverlap = true;
      }
      ++position;
    }
  }
}

void RvSliceTable::TagGeometricIndex(unsigned int kissoffs, unsigned int overlaps) const
{
  // Each earlier group of count slices removes 2·kissoffs + overlaps positions from the numbering.
  // For example, with count 10, 1 kissoff and 2 overlaps, acquired slice 13 is in group 1, so its
  // geometric index is 13 − 4 = 9 and its image index is 13 − 1 − 4 = 8. Kissoff slices get image
  // index 0.
  unsigned int const dropped = 2 * kissoffs + overlaps;
  for (auto const& pass : myPasses)
  {
    unsigned int const count = static_cast<unsigned int>(pass.second.size());
    for (auto const& slot : pass.second)
    {
      SliceEntry& entry = *slot.second;
      unsigned int const group = entry.acquiredSlice / count;
      entry.geometricIndex = entry.acquiredSlice - group * dropped;
      entry.imageIndex = entry.isKissoff ? 0u : entry.acquiredSlice - kissoffs - group * dropped;
    }
  }
}

// Both translations hand the raw header code to the shared orientation-code helpers; the raw codes
// are also kept in SliceOrientation by Initialize.
VoRecon::Rotation RvSliceTable::TranslateRotationValue(int rotate) const
{
  return RotationOfCode(rotate, true);
}

VoRecon::Transpose RvSliceTable::TranslateTransposeType(int transpose) const
{
  return TransposeOfCode(transpose, true);
}

}  // namespace Legacy
}  // namespace VoRecon
