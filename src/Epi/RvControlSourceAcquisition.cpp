// The EPI acquisition group: shots, multi-phase and realtime flags, extra frames, phase and ky
// order; the acquired phase size loses the extra frames and the baseline view, and the
// reference views are the extra frames where the traversal starts.

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
using VoRecon::Legacy::ControlRows::Do;
using VoRecon::Legacy::ControlRows::Table;
using VoRecon::Legacy::ControlRows::Walk;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

// The extra frames at the top and the bottom of the traversal; a negative count throws the
// conversion's error, naming the field.
unsigned int ExtraTop(Scan const& scan)
{
  return VoRecon::Legacy::HeaderValue<unsigned int>(scan.data, scan.header.rdb_hdr_extra_frames_top,
                                                    "rdb_hdr_extra_frames_top");
}

unsigned int ExtraBottom(Scan const& scan)
{
  return VoRecon::Legacy::HeaderValue<unsigned int>(scan.data, scan.header.rdb_hdr_extra_frames_bot,
                                                    "rdb_hdr_extra_frames_bot");
}

unsigned short KyDirection(_RDB_HEADER_REC const& h)
{
  return static_cast<unsigned short>(h.rdb_hdr_kydir);
}

void AddViewOrder(Scan const& scan)
{
  typedef RvControlSource::ViewOrder ViewOrder;
  switch (KyDirection(scan.header))
  {
    case 0:
      scan.source.CreateAndAddParam(scan.control, "ViewOrder", ViewOrder::TopDown);
      break;
    case 1:
      scan.source.CreateAndAddParam(scan.control, "ViewOrder", ViewOrder::Other);
      break;
    case 2:
      scan.source.CreateAndAddParam(scan.control, "ViewOrder", ViewOrder::BottomUp);
      break;
    default:
      break;
  }
}

// The reference views are the extra frames acquired first; no other traversal is read.
void SetReferenceViews(Scan const& scan)
{
  switch (KyDirection(scan.header))
  {
    case 0:
      scan.control.Update("NumberOfReferenceViews", boost::numeric_cast<int>(ExtraTop(scan)));
      break;
    case 2:
      scan.control.Update("NumberOfReferenceViews", boost::numeric_cast<int>(ExtraBottom(scan)));
      break;
    default:
      throw ReconException(VO_CODE_LOCATION,
                           "Unsupported kspace traversal. Expected rdb_hdr_kydir to be 0 "
                           "(TopDown) or 2 (BottomUp)",
                           false);
  }
}

}  // namespace

int ShotCount(VoRecon::Control::ProcessingControl const& control,
              VoRecon::Legacy::RvDownloadData const* data)
{
  long const shots = control.Value<long>("NumberOfShots");
  std::string field = "NumberOfShots";
  boost::filesystem::path file;
  if (data)
  {
    field += " (rdb_hdr_ileaves " + std::to_string(data->RawHeader().rdb_hdr_ileaves) + ")";
    file = data->SourceFile();
  }
  return VoRecon::Legacy::HeaderValue<int>(file, shots, field);
}

void RvControlSource::AddEpiAcquisitionParams(ProcessingControl& control,
                                              RvDownloadData const& data) const
{
  typedef RvControlSource::MultiPhaseOrdering Ordering;
  static Table const rows = {
      VO_CONTROL_PARAM(unsigned int, "NumberOfShots",
                       static_cast<unsigned int>(static_cast<int>(h.rdb_hdr_ileaves))),
      VO_CONTROL_PARAM(bool, "IsMultiPhaseEpi",
                       !Bit(h.rdb_hdr_data_collect_type1, 21) && h.rdb_hdr_reps > 1),
      VO_CONTROL_PARAM(bool, "IsRealtimeEpi", Bit(h.rdb_hdr_exec_ctrl, 10)),
      Do(
          [](Scan const& scan)
          {
            ExtraTop(scan);
            ExtraBottom(scan);
          }),
      // One baseline view precedes the frames of every slice.
      VO_CONTROL_UPDATE(int, "AcquiredYRes",
                        h.rdb_hdr_da_yres - static_cast<int>(ExtraTop(scan)) - 1 -
                            static_cast<int>(ExtraBottom(scan))),
      VO_CONTROL_PARAM(unsigned int, "ExtraFramesTop", ExtraTop(scan)),
      VO_CONTROL_PARAM(unsigned int, "ExtraFramesBottom", ExtraBottom(scan)),
      VO_CONTROL_PARAM(
          Ordering, "MultiPhaseOrdering",
          h.rdb_hdr_multiphase_type == 1 ? Ordering::Interleaved : Ordering::Sequential),
      Do(AddViewOrder),
      Do(SetReferenceViews),
  };
  Walk(rows, Scan(*this, control, data));
}

}  // namespace Epi
}  // namespace VoRecon
