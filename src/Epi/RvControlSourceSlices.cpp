// The EPI slice table (one phase, geometric slices numbered by the data acquisition table),
// the EPI image count, the EPI shift check and the report of conflicting user-variable tags.

#include <map>
#include <utility>

#include <boost/make_shared.hpp>

#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Utilities/SyslogEntry.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
using VoRecon::Legacy::ControlRows::WrapMultiply;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

void RvControlSource::PopulateSliceTable(VoRecon::SliceInfoTable& table,
                                         ProcessingControl const& control,
                                         RvDownloadData const& data) const
{
  int const slices = control.Value<int>("NumSlices");
  short const acquisitions = control.Value<short>("NumAcquisitions");
  int phases = control.Value<int>("NumPhases");
  // A phase count below 1 is taken as 1 here, whereas UnaliasedSlicesExtended throws for it.
  if (phases < 1)
  {
    phases = 1;
  }
  ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                 "Slices[%d] Acqs[%d] Repetitions[%d]", slices, acquisitions,
                                 phases);

  // The table holds one phase: the first slices / phases entries of the acquisition table.
  int const acquired = slices / phases;
  // The outer key is the pass number, and the inner key is the acquisition index. Each value holds
  // the pass and the 0-based slice within that pass. Both maps are ordered, so slices are added by
  // pass and then by acquisition index.
  std::map<int, std::map<int, std::pair<int, int>>> passes;
  for (int i = 0; i < acquired; ++i)
  {
    _RDB_SLICE_INFO_ENTRY const& entry = data.DataAcqTableEntry(static_cast<unsigned int>(i));
    // slice_in_pass is 1-based. Zero or a negative value would give a negative position, so it is
    // refused.
    if (entry.slice_in_pass <= 0)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Invalid slice information for acquired slice[%d] of [%d]", i, acquired,
                           false);
    }
    passes[entry.pass_number][i] = std::make_pair(entry.pass_number, entry.slice_in_pass - 1);
  }

  // Passes are numbered from 0; any other number is left out, and the table's own check
  // then finds the gap.
  int const passCount = static_cast<int>(passes.size());
  // Only pass numbers from 0 to the count of distinct passes minus 1 are visited. With passes {0,
  // 2} the count is 2, so pass 2 is never added.
  for (int a = 0; a < passCount; ++a)
  {
    auto const pass = passes.find(a);
    if (pass == passes.end())
    {
      continue;
    }
    for (auto const& slice : pass->second)
    {
      // The entry is read again by its acquisition index. That index is also handed to the table
      // as the slice's acquisition number.
      unsigned int const index = static_cast<unsigned int>(slice.first);
      _RDB_SLICE_INFO_ENTRY const& entry = data.DataAcqTableEntry(index);
      auto const corners = boost::make_shared<VoRecon::SliceCorners>(
          entry.gw_point1, entry.gw_point2, entry.gw_point3, VoRecon::Point3D::Units::Millimeters);
      auto const orientation = boost::make_shared<VoRecon::SliceOrientation>(
          TranslateRotationValue(entry.rotate), TranslateTransposeType(entry.transpose),
          entry.rotate, entry.transpose);
      auto const shift = boost::make_shared<VoRecon::Point3D>(
          entry.freq_loc_shift, entry.phase_loc_shift, 0.0f, VoRecon::Point3D::Units::Millimeters);
      // The arguments are the pass, then the slice within the pass (both from the map value), then
      // the acquisition index.
      table.AddSlice(static_cast<unsigned int>(slice.second.first),
                     static_cast<unsigned int>(slice.second.second), index, corners, orientation,
                     shift, entry.fov_freq_scale, entry.fov_phase_scale, entry.slthick_scale);
    }
  }
}

int RvControlSource::ImageCount(ProcessingControl const& control, RvDownloadData const& data) const
{
  int const phases = control.Value<int>("NumPhases");
  int const locations = static_cast<int>(
      control.ValueStrict<VoRecon::SliceInfoTable>("SliceTable").GeometricSliceLocations());
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Without bit 21 the count is locations times phases. A single phase goes to the base count
  // instead.
  if (!Bit(h.rdb_hdr_data_collect_type1, 21))
  {
    if (phases <= 1)
    {
      return VoRecon::Legacy::RvControlSource::ImageCount(control, data);
    }
    return WrapMultiply(locations, phases);
  }

  // A diffusion scan: the repetitions that give images, by the derived images asked for.
  int repetitions = h.rdb_hdr_reps > 1 ? h.rdb_hdr_reps : 1;
  int const bValues = h.rdb_hdr_numbvals;
  int const directions = h.rdb_hdr_numdifdirs;
  // The adjustment follows the header's dp_type. With 10 repetitions, 2 b-values and 3 directions,
  // type 0 keeps 10, type 1 gives 10 - 6 + 2 = 6, type 3 gives 12, and any other type gives 4.
  switch (static_cast<unsigned short>(h.rdb_hdr_dp_type))
  {
    case 0:
      break;
    case 1:
      repetitions = repetitions - bValues * directions + bValues;
      break;
    case 3:
      repetitions = repetitions + bValues;
      break;
    default:
      repetitions = repetitions - bValues * directions;
      break;
  }
  // An integrated reference scan gives no image.
  if (h.rdb_hdr_ref == 5)
  {
    repetitions -= 1;
  }
  // The result is repetitions times geometric locations, multiplied with WrapMultiply.
  return WrapMultiply(repetitions, locations);
}

bool RvControlSource::ValidateShiftsAndScalesForApplication(VoRecon::SliceInfoTable const& table,
                                                            ProcessingControl const& control) const
{
  bool const multiband = control.ValueStrict<bool>("MultibandEnabled");
  bool const sliceSpecific = (control.ValueStrict<bool>("ApplyConstantPhaseCorrection") ||
                              control.ValueStrict<bool>("ApplyLinearPhaseCorrection")) &&
                             control.Value<int>("SliceSpecificPhaseCorrection") >= 1;
  // The shifts need to agree only when multiband or slice-specific correction will use them.
  // Otherwise any table passes.
  if (!multiband && !sliceSpecific)
  {
    return true;
  }
  VoRecon::Point3D const origin(0.0f, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters);
  unsigned int const locations = table.GeometricSliceLocations();
  for (unsigned int g = 1; g < locations; ++g)
  {
    VoRecon::Point3D const& shift = table.SliceShifts(g);
    // Each shift must be the origin or equal to the shift before it. The sequence A, A, origin, B
    // fails at B, because B is compared with the origin before it.
    if (shift != origin && shift != table.SliceShifts(g - 1))
    {
      return false;
    }
  }
  return true;
}

void RvControlSource::CheckUserUsageTagValidity(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  unsigned int const tag = h.rdb_hdr_user_usage_tag;
  unsigned int const fillMap = h.rdb_hdr_user_fill_mapLSW;
  // The user variables that the reconstruction fills itself for tag 2.
  unsigned int const reconMask = tag == 2u ? 0x01F00000u : 0u;
  VoSystem::TraceBuffer& errors = *VoSystem::TraceBuffer::ErrorBuffer();
  // A tag using only its low 16 bits reaches the overlap check. Any high bit reports an error
  // instead. Neither path throws, so the caller continues.
  if ((tag >> 16) == 0u)
  {
    if ((fillMap & reconMask) != 0u)
    {
      VoSystem::SyslogEntry entry(VO_CODE_LOCATION, 2228050u);
      entry.Send();
      errors.Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
                   "ERROR: The rdb_hdr_user_fill_mapLSW and recon_fill_mapLSW from recon have "
                   "common bits set");
    }
    return;
  }
  VoSystem::SyslogEntry entry(VO_CODE_LOCATION, 2228049u);
  entry.Send();
  errors.Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
               "ERROR: only LSW of rdb_hdr_user_usage_tag should be used by psd");
  errors.Trace(VoSystem::TraceLevel::Error, VO_CODE_LOCATION,
               " downloadData.RawHeader().rdb_hdr_user_usage_tag = 0x%x", tag);
}

}  // namespace Epi
}  // namespace VoRecon
