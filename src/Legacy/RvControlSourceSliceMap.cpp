// The legacy slice table: which entries of the data acquisition table each acquisition holds
// and where each stands in it, rearranged into slabs for multi-volume 3-D scans.

#include <cstdint>

#include <boost/numeric/conversion/cast.hpp>

#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;

// A count of the header as unsigned (a negative one throws the conversion's error, naming the
// field); 0 counts as 1.
unsigned int AtLeastOne(RvDownloadData const& data, short count, char const* field)
{
  unsigned int const value = HeaderValue<unsigned int>(data, count, field);
  return value == 0 ? 1u : value;
}

}  // namespace

RvControlSource::RvSliceTable RvControlSource::BuildLegacySliceTable(
    RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& header = data.RawHeader();
  unsigned int const zip = AtLeastOne(data, header.rdb_hdr_zip_factor, "rdb_hdr_zip_factor");
  // nslices gets no floor of 1 like the other counts, so 0 slices gives 0 acquisitions and an
  // empty table.
  unsigned int const slices = header.rdb_hdr_nslices;
  unsigned int const phases = AtLeastOne(data, header.rdb_hdr_nphases, "rdb_hdr_nphases");
  unsigned int const repetitions = AtLeastOne(data, header.rdb_hdr_reps, "rdb_hdr_reps");

  unsigned int const total = zip * slices;
  // When phases equal repetitions only one of them divides. Example: phases 2 and reps 2 divide by
  // 2, not 4, while phases 2 and reps 3 divide by 6. So 24 slices with zip 1 and divisor 6 give 4
  // acquisitions.
  unsigned int const divisor = phases == repetitions ? phases : phases * repetitions;
  if (total % divisor != 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Slices are not balanced across repetitions/phases: slices[%u] phases[%u]",
                         total, divisor, false);
  }

  unsigned int const acquired = total / divisor;
  RvSliceTable table;
  for (unsigned int u = 0; u < acquired; ++u)
  {
    // DataAcqTableEntry throws for an index of 2048 or more, which bounds how many acquisitions
    // this loop can read.
    _RDB_SLICE_INFO_ENTRY const& entry = data.DataAcqTableEntry(u);
    int const pass = entry.pass_number;
    // Counted from 1 in the header; the subtraction is on 16 bits as the header's.
    std::int16_t const inPass = entry.slice_in_pass;
    // A slice_in_pass of 0 stays 0, and other values become zero-based, so 5 becomes 4. A negative
    // value minus one stays negative and is rejected below.
    int const slice = inPass == 0 ? 0 : static_cast<std::int16_t>(inPass - 1);
    ControlTrace()->Buffer().Trace(
        VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
        "Rv Slice Map: Acquired Slice[%u] Pass Number[%d] Slice In Pass[%d] Rotate:[%d] "
        "Transpose[%d]",
        u, pass, slice, static_cast<int>(entry.rotate), static_cast<int>(entry.transpose));
    if (pass < 0 || slice < 0)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Invalid slice information for acquired slice[%u] of [%u]: Pass[%d] "
                           "Slice In Pass[%d]",
                           u, acquired, pass, slice, false);
    }
    // Entries are keyed by pass number. Each pair holds the acquisition index u and the zero-based
    // slice within its pass, in acquisition order.
    table[static_cast<unsigned int>(pass)].push_back(
        std::make_pair(u, static_cast<unsigned int>(slice)));
  }

  // Only a 3-D scan (bit 6) with more than one volume is cut into slabs.
  if (Bit(header.rdb_hdr_data_collect_type, 6) && header.rdb_hdr_vquant > 1)
  {
    return ModifyLegacy3DSliceTable(table, data, acquired);
  }
  return table;
}

RvControlSource::RvSliceTable RvControlSource::ModifyLegacy3DSliceTable(
    RvSliceTable& table, RvDownloadData const& data, unsigned int acquiredSliceCount) const
{
  unsigned int const volumes =
      HeaderValue<unsigned int>(data, data.RawHeader().rdb_hdr_vquant, "rdb_hdr_vquant");
  // Indexing with 0 creates an empty pass 0 in the table if none exists, and that empty pass is
  // then rejected.
  unsigned int const first = static_cast<unsigned int>(table[0].size());
  // An empty first pass would make slabs of no slices.
  if (first == 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "The first pass holds no slices: it cannot be cut into slabs for [%u] "
                         "volumes",
                         volumes, false);
  }
  if (first % volumes != 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Number of slices in first pass [%u] is not seperable into [%u] volumes",
                         first, volumes, false);
  }
  // A slab is the number of slices per volume in the first pass. Example: 32 slices and 2 volumes
  // give a slab of 16.
  unsigned int const slab = first / volumes;
  if (acquiredSliceCount % slab != 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "Number of slices [%u] is not seperable into slabs of size [%u]",
                         acquiredSliceCount, slab, false);
  }
  unsigned int const slabs = acquiredSliceCount / slab;
  unsigned int const passes = boost::numeric_cast<unsigned int>(table.size());
  // Example: 64 acquisitions in slabs of 16 give 4 slabs. A table that already has 4 or more
  // passes is returned unchanged.
  if (slabs <= passes)
  {
    return table;
  }

  RvSliceTable rearranged;
  unsigned int acquisition = 0;
  // Pass keys are walked from 0 to passes − 1. A missing key reads as an empty list, which then
  // fails the slab-size check.
  for (unsigned int k = 0; k < passes; ++k)
  {
    auto const found = table.find(k);
    std::vector<std::pair<unsigned int, unsigned int>> const empty;
    auto const& pairs = found == table.end() ? empty : found->second;
    unsigned int const count = static_cast<unsigned int>(pairs.size());
    if (count > slab)
    {
      if (count % slab != 0)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "Number of slices [%u] in pass [%u] is not seperable into slabs of "
                             "size [%u]",
                             count, k, slab, false);
      }
      for (unsigned int i = 0; i < count; ++i)
      {
        // A pass holding several slabs is split. Entry i goes to new pass acquisition + i / slab,
        // with its slice taken modulo slab. Example: 32 entries with slab 16 fill two new passes,
        // each with slices 0 to 15.
        rearranged[acquisition + i / slab].push_back(
            std::make_pair(pairs[i].first, pairs[i].second % slab));
      }
      acquisition += count / slab;
    }
    else
    {
      // A pass copied whole must hold a whole slab: the copy never reads past its list.
      if (count < slab)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "Number of slices [%u] in pass [%u] is smaller than the slab size "
                             "[%u]",
                             count, k, slab, false);
      }
      // Count equals slab at this point, so the whole pass is copied as one new pass.
      rearranged[acquisition].assign(pairs.begin(), pairs.begin() + slab);
      ++acquisition;
    }
  }
  return rearranged;
}

}  // namespace Legacy
}  // namespace VoRecon
