// The slice geometry table ("SliceTable") with its shift and scale checks, the projection
// plane, order and position, and the image count.

#include <cfloat>
#include <cmath>

#include <boost/make_shared.hpp>

#include "Common/EchoHandling.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::TruncateToInt;

// Differences no larger than FLT_MIN, the smallest normal float, count as equal, so scales match
// only when equal or nearly so. ValidateShiftsAndScales uses this for the 0 and 1 checks and for
// comparing neighbouring locations.
bool SameScale(float a, float b)
{
  return std::fabs(a - b) <= FLT_MIN;
}

}  // namespace

// Builds the slice table from the RvSliceTable already in the control, using the Kissoffs,
// Overlaps and NumPhases values, then runs both checks. The second check runs only if the first
// passes, and failing either throws a ReconException.
void RvControlSource::PopulateSliceTable(VoRecon::SliceInfoTable& table,
                                         ProcessingControl const& control,
                                         RvDownloadData const& data) const
{
  RvSliceTable const& sliceMap = control.ValueStrict<RvSliceTable>("RvSliceTable");
  unsigned int const kissoffs = control.Value<unsigned int>("Kissoffs");
  unsigned int const overlaps = control.Value<unsigned int>("Overlaps");
  unsigned int const phases = control.Value<unsigned int>("NumPhases");
  PopulateSliceTableWorker(table, sliceMap, data, kissoffs, overlaps, phases);
  if (!ValidateShiftsAndScales(table, control) ||
      !ValidateShiftsAndScalesForApplication(table, control))
  {
    throw ReconException(VO_CODE_LOCATION, "Invalid condition found in Slice Table.", false);
  }
}

// Adds one table row per kept slice of each acquisition, then copies the whole geometry once for
// each extra phase. Kq data take their orientation from the header record; other data take it from
// each acquisition entry.
void RvControlSource::PopulateSliceTableWorker(VoRecon::SliceInfoTable& table,
                                               RvSliceTable const& sliceMap,
                                               RvDownloadData const& data, unsigned int kissoffs,
                                               unsigned int overlaps, unsigned int phases) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  bool const kq = IsKqData(data);
  for (auto const& acquisition : sliceMap)
  {
    unsigned int const count = static_cast<unsigned int>(acquisition.second.size());
    // Each end of the acquisition loses `kissoffs` slices, so at least one must remain: 10 slices
    // allow at most 4 kissoffs. The check also stops `count - kissoffs` below from wrapping round
    // as unsigned.
    if (2 * kissoffs >= count)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "There are not more slices[%u] than kissoffs[%u] in the current "
                           "acquisition[%u].",
                           count, 2 * kissoffs, acquisition.first, false);
    }
    // Only the inner slices, from kissoffs through count - kissoffs - 1, go into the table.
    for (unsigned int i = kissoffs; i < count - kissoffs; ++i)
    {
      unsigned int const acquired = acquisition.second[i].first;
      unsigned int const slice = acquisition.second[i].second;
      _RDB_SLICE_INFO_ENTRY const& entry = data.DataAcqTableEntry(acquired);
      // Traces once per kept slice, saying where that slice's orientation comes from.
      ControlTrace()->Buffer().Trace(
          VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
          kq ? "Kq Data to queue slice orientation" : "Rv Data to queue slice orientation");
      auto const corners = boost::make_shared<VoRecon::SliceCorners>(
          entry.gw_point1, entry.gw_point2, entry.gw_point3, VoRecon::Point3D::Units::Millimeters);
      boost::shared_ptr<VoRecon::SliceOrientation> orientation;
      if (kq)
      {
        // Older data keep one orientation for the whole scan in the header record.
        int const transpose = h.rdb_hdr_transpose == 0 ? 3 : 0;
        // A header transpose of 0 becomes code 3, and any other value becomes 0, before
        // translation. The raw rotation and the derived transpose code are kept alongside their
        // translations.
        orientation = boost::make_shared<VoRecon::SliceOrientation>(
            TranslateRotationValue(h.rdb_hdr_rotation), TranslateTransposeType(transpose),
            h.rdb_hdr_rotation, transpose);
      }
      else
      {
        orientation = boost::make_shared<VoRecon::SliceOrientation>(
            TranslateRotationValue(entry.rotate), TranslateTransposeType(entry.transpose),
            entry.rotate, entry.transpose);
      }
      // Shifts lie in plane only, along frequency and phase; the slice-axis component is always 0.
      auto const shift = boost::make_shared<VoRecon::Point3D>(
          entry.freq_loc_shift, entry.phase_loc_shift, 0.0f, VoRecon::Point3D::Units::Millimeters);
      // The passes follow each other with `count` entries each: each loses its kissoffs and
      // shares `overlaps` geometric slices with the next.
      unsigned int const pass = acquired / count;
      // Example: count 10, kissoffs 1, overlaps 2. First-pass entries 1 to 8 give geometric 0 to
      // 7. Entry 11 is in pass 1 and gives 11 - 1 - 1 × 4 = 6, so the second pass's first two
      // slices share locations 6 and 7 with the first pass.
      unsigned int const geometric = acquired - kissoffs - pass * (2 * kissoffs + overlaps);
      // The slice number is lowered by the kissoffs dropped at the front, and the three scales
      // come straight from the acquisition entry.
      table.AddSlice(acquisition.first, slice - kissoffs, geometric, corners, orientation, shift,
                     entry.fov_freq_scale, entry.fov_phase_scale, entry.slthick_scale);
    }
  }

  // Read once before copying, so the loops copy only the acquisitions built from the slice map.
  // Phase p copies acquisition a to a + p × acquisitions: with 2 acquisitions and 3 phases, copies
  // land in 2 and 3, then in 4 and 5. A NumPhases of 0 or 1 adds nothing.
  unsigned int const acquisitions = table.AcquisitionCount();
  for (unsigned int phase = 1; phase < phases; ++phase)
  {
    for (unsigned int a = 0; a < acquisitions; ++a)
    {
      unsigned int const slices = table.SliceCount(a);
      for (unsigned int w = 0; w < slices; ++w)
      {
        // Each copy gets new corner, orientation and shift objects made from the first phase's
        // values, with the same geometric number and scales.
        table.AddSlice(a + phase * acquisitions, w, table.GeometricSliceNumber(a, w),
                       boost::make_shared<VoRecon::SliceCorners>(table.SliceCorners(a, w)),
                       boost::make_shared<VoRecon::SliceOrientation>(table.SliceOrientation(a, w)),
                       boost::make_shared<VoRecon::Point3D>(table.SliceShifts(a, w)),
                       table.FrequencyAxisScale(a, w), table.PhaseAxisScale(a, w),
                       table.SliceAxisScale(a, w));
      }
    }
  }
}

// Walks the geometric locations in order and fails on the first bad one. A location fails if its
// three scales are all zero, or if it comes after the first and its scales are not all 1 yet
// differ from the previous location's. It also fails, when slices are processed together, if it
// has a non-zero shift that differs from the previous location's. Reads MiroCalibration and
// ThreeDGradwarpEnabled, which AddEnhancementParams and AddImageParams add.
bool RvControlSource::ValidateShiftsAndScales(VoRecon::SliceInfoTable const& table,
                                              ProcessingControl const& control) const
{
  // Changing shifts are refused where the slices are processed together.
  bool const together = control.ValueStrict<bool>("ParaxCalibration") ||
                        control.ValueStrict<bool>("MiroCalibration") ||
                        control.ValueStrict<bool>("ThreeDGradwarpEnabled") ||
                        control.ValueStrict<bool>("Is3DAcquisition");
  VoRecon::Point3D const origin(0.0f, 0.0f, 0.0f, VoRecon::Point3D::Units::Millimeters);
  unsigned int const locations = table.GeometricSliceLocations();
  for (unsigned int g = 0; g < locations; ++g)
  {
    float const f = table.FrequencyAxisScale(g);
    float const p = table.PhaseAxisScale(g);
    float const s = table.SliceAxisScale(g);
    if (SameScale(f, 0.0f) && SameScale(p, 0.0f) && SameScale(s, 0.0f))
    {
      return false;
    }
    if (g == 0)
    {
      continue;
    }
    // Example: scales 1, 1, 1 followed by 1.2, 1, 1 fail, since the second location is scaled and
    // differs from the first. Scales 1.2, 1, 1 at both locations pass.
    if (!SameScale(f, 1.0f) || !SameScale(p, 1.0f) || !SameScale(s, 1.0f))
    {
      if (!SameScale(f, table.FrequencyAxisScale(g - 1)) ||
          !SameScale(p, table.PhaseAxisScale(g - 1)) || !SameScale(s, table.SliceAxisScale(g - 1)))
      {
        return false;
      }
    }
    VoRecon::Point3D const& shift = table.SliceShifts(g);
    // Location 0 never reaches this test, and a zero shift or one equal to the previous location's
    // always passes. Shifts 0, 5 mm, 5 mm fail only at the second location, and only when
    // `together` holds.
    if (shift != origin && shift != table.SliceShifts(g - 1) && together)
    {
      return false;
    }
  }
  return true;
}

// Maps the truncated user2 to user5 header values to a plane, a slice order and a patient
// position. Some branches set no position and leave the caller's patientPosition as it was. These
// are the case where user2 and user3 are both zero, the Plane2 case, and the last case when user2
// is not 0, 1 or 2.
void RvControlSource::TranslateProjectionTypes(RvDownloadData const& data,
                                               VoRecon::ScanPlane& scanPlane,
                                               VoRecon::SliceOrder& sliceOrder,
                                               VoRecon::PatientPosition& patientPosition) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  int const u2 = TruncateToInt(h.rdb_hdr_user2);
  int const u3 = TruncateToInt(h.rdb_hdr_user3);
  int const u4 = TruncateToInt(h.rdb_hdr_user4);
  int const u5 = TruncateToInt(h.rdb_hdr_user5);
  // With user2 and user3 both 0, user5 alone picks the order and user4 is unused.
  if (u2 == 0 && u3 == 0)
  {
    scanPlane = VoRecon::ScanPlane::Plane3;
    sliceOrder = u5 == 0 ? VoRecon::SliceOrder::Order4 : VoRecon::SliceOrder::Order3;
    return;
  }
  if (u3 == 1 && u2 == 3)
  {
    if (u5 == 0 && u4 == 3)
    {
      scanPlane = VoRecon::ScanPlane::Plane1;
      sliceOrder = VoRecon::SliceOrder::Order1;
      patientPosition = VoRecon::PatientPosition::Position2;
    }
    else if (u5 == 1 && u4 == 2)
    {
      scanPlane = VoRecon::ScanPlane::Plane1;
      sliceOrder = VoRecon::SliceOrder::Order2;
      patientPosition = VoRecon::PatientPosition::Position2;
    }
    else
    {
      scanPlane = VoRecon::ScanPlane::Plane2;
      sliceOrder = u5 == 0 ? VoRecon::SliceOrder::Order6 : VoRecon::SliceOrder::Order5;
    }
    return;
  }
  // Any other pair ends here, e.g. user2 3 with user3 0. The result is Plane1, with user5 0 giving
  // Order1 and any other user5 giving Order2.
  scanPlane = VoRecon::ScanPlane::Plane1;
  sliceOrder = u5 == 0 ? VoRecon::SliceOrder::Order1 : VoRecon::SliceOrder::Order2;
  switch (u2)
  {
    case 0:
      patientPosition = VoRecon::PatientPosition::Position3;
      break;
    case 1:
      patientPosition = VoRecon::PatientPosition::Position1;
      break;
    case 2:
      patientPosition = VoRecon::PatientPosition::Position4;
      break;
  }
}

// Counts the images the scan yields from the geometric locations in SliceTable, so the slice table
// must already be in the control. Phase-contrast scans add one set of images per location for each
// enabled kind. Other scans multiply locations by echoes, repetitions and phases. Flags in v_type
// then add fixed extras.
int RvControlSource::ImageCount(ProcessingControl const& control, RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  int const locations = static_cast<int>(
      control.ValueStrict<VoRecon::SliceInfoTable>("SliceTable").GeometricSliceLocations());
  int count = 0;
  if (control.ValueStrict<bool>("PhaseContrastEnabled"))
  {
    count = locations;
    if (control.Value<bool>("SendMagnitudeImage"))
    {
      count += locations;
    }
    // The per-direction phase images count only when there is more than one flow direction.
    if (control.Value<int>("NumberOfFlowDirections") > 1)
    {
      for (char const* const direction :
           {"SendFlowPhaseImageDirection0", "SendFlowPhaseImageDirection1",
            "SendFlowPhaseImageDirection2"})
      {
        if (control.Value<bool>(direction))
        {
          count += locations;
        }
      }
    }
  }
  else
  {
    // Echoes count separately only when they are not combined; with any combine method they give
    // one image per location.
    int const echoes = control.ValueStrict<VoRecon::EchoHandling::CombineMethod>(
                           "EchoCombineType") == VoRecon::EchoHandling::CombineMethod::None
                           ? control.Value<int>("NumEchoes")
                           : 1;
    // Repetition and phase counts of 1 or less, zero and negatives included, count as 1. Example:
    // 10 locations, 2 uncombined echoes, 3 repetitions and 0 phases give 60 images, or 79 with
    // position 19 of v_type set.
    int const repetitions = h.rdb_hdr_reps > 1 ? h.rdb_hdr_reps : 1;
    int const phases = h.rdb_hdr_nphases > 1 ? h.rdb_hdr_nphases : 1;
    count = locations * echoes * repetitions * phases;
  }
  // The collapse and projection images.
  if (Bit(h.rdb_hdr_v_type, 12))
  {
    count += 1;
  }
  // Position 19 is tested first, so when it is set, position 20 adds nothing.
  if (Bit(h.rdb_hdr_v_type, 19))
  {
    count += 19;
  }
  else if (Bit(h.rdb_hdr_v_type, 20))
  {
    count += 37;
  }
  return count;
}

}  // namespace Legacy
}  // namespace VoRecon
