// The prescan and acquisition groups: receive weights and prescan hardware settings, then
// how the scan was acquired (counts, matrix, data kinds, sample format, coil table and its
// volume-receive weights, position, echo times, bandwidth, view sharing).

#include <complex>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>

#include "Common/ChannelTranslationTable.h"
#include "Common/PrescanHardwareValues.h"
#include "Legacy/ControlSourceRows.h"
#include "Legacy/CttTranslator.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::ComplexVector;
using ControlRows::Do;
using ControlRows::FloatVector;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::TraceOf;
using ControlRows::Walk;

// The count of prescan transmit-gain deltas used: the header's, when the array holds it.
int DeltaTgCount(_PRESCAN_HEADER const& prescan)
{
  // Only counts from 0 to 127 are used; any other count, negative or too large, becomes 0.
  // Examples: 12 gives 12, -3 gives 0 and 200 gives 0.
  int const count = prescan.delta_tg_num_slices;
  return count >= 0 && count < 128 ? count : 0;
}

// The header's value minus 1, wrapping as 32-bit arithmetic does.
int LessOne(int value)
{
  // The subtraction is done in unsigned arithmetic, so no signed overflow can occur. Examples: 5
  // gives 4 and 0 gives -1.
  return static_cast<int>(static_cast<unsigned int>(value) - 1u);
}

void TraceEchoFlips(Scan const& scan)
{
  short const flips = scan.header.rdb_hdr_dacq_ctrl;
  // The header's bit 1 is the odd echoes' phase flip although it is reported as the even
  // echoes'; so are the other three bits paired.
  char const* const texts[] = {"Image Orientation SWVP: even echo phase flip",
                               "Image Orientation SWVP: odd echo phase flip",
                               "Image Orientation SWVP: even echo frequency flip",
                               "Image Orientation SWVP: odd echo frequency flip"};
  // Bits 1 to 4 are tested in turn, and texts[bit - 1] is traced for each bit that is set; several
  // lines can appear for one scan.
  for (unsigned int bit = 1; bit <= 4; ++bit)
  {
    if (Bit(flips, bit))
    {
      TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, texts[bit - 1]);
    }
  }
}

}  // namespace

void RvControlSource::AddPrescanParams(ProcessingControl& control, RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  _PRESCAN_HEADER const& prescan = data.PrescanHeader();
  typedef VoRecon::PrescanHardwareValues::ExciterTypes Exciter;
  // Selects 1, 0 and all negative values give the standard exciter; anything above 1 gives the
  // broad-band exciter.
  Exciter const exciter =
      h.rdb_hdr_broad_band_select <= 1 ? Exciter::StandardExciter : Exciter::BroadBandExciter;
  int const ta = h.rdb_hdr_psc_ta;
  int const r1 = LessOne(h.rdb_hdr_ps_mps_r1);
  int const r2 = LessOne(h.rdb_hdr_ps_mps_r2);
  // The division truncates toward zero before the conversion. Example: 1234567.0 gives 123456.
  unsigned int const cf = static_cast<unsigned int>(h.rdb_hdr_ps_mps_freq / 10.0);
  // Dual transmit is off for the modes 0 and -1 only.
  bool const dualTransmit = static_cast<unsigned short>(h.rdb_hdr_dd_mode + 1) > 1;
  int const qOffset = h.rdb_hdr_dd_q_ta_offset;

  // The weights are computed once, and the normalized array is derived from that same array.
  blitz::Array<float, 1> const weights = ChannelWeights(data);
  CreateAndAddParam(control, "ChannelWeights", weights);
  CreateAndAddParam(control, "NormalizedChannelWeights", NormalizedChannelWeights(weights));

  int const deltaCount = DeltaTgCount(prescan);
  ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                 " prescanHeader.delta_tg_num_slices=%d, deltaTgNumSlices=%d",
                                 static_cast<int>(prescan.delta_tg_num_slices), deltaCount);
  // Only the first deltaCount entries of the prescan array are copied. The same vector goes into
  // "DeltaTGs" and into the hardware values.
  std::vector<int> const deltas(prescan.delta_tg, prescan.delta_tg + deltaCount);
  CreateAndAddParam(control, "DeltaTGs", deltas);
  CreateAndAddParam(
      control, "PrescanValues",
      VoRecon::PrescanHardwareValues(exciter, ta, r1, r2, cf, dualTransmit, qOffset, deltas));
}

void RvControlSource::AddAcquisitionParams(ProcessingControl& control,
                                           RvDownloadData const& data) const
{
  // Both tables are static, so they are built on the first call and shared by every later call.
  // Each row's value is evaluated against the Scan that Walk receives, and rows are added in table
  // order.
  static Table const leading = {
      VO_CONTROL_PARAM(bool, "IsKqData", scan.source.IsKqData(scan.data)),
      VO_CONTROL_PARAM(int, "NumPasses", h.rdb_hdr_npasses),
      VO_CONTROL_PARAM(int, "NumSlices", h.rdb_hdr_nslices),
      VO_CONTROL_PARAM(int, "NumEchoes", h.rdb_hdr_nechoes),
      VO_CONTROL_PARAM(int, "NumChannels", scan.source.NumChannels(scan.data)),
      VO_CONTROL_PARAM(int, "NumVolumes", h.rdb_hdr_vquant),
      VO_CONTROL_PARAM(int, "NumBaselineViews", h.rdb_hdr_baseline_views),
      VO_CONTROL_PARAM(int, "NumPhases", std::max(h.rdb_hdr_nphases, h.rdb_hdr_reps)),
      VO_CONTROL_PARAM(int, "NumAcquisitions",
                       Bit(h.rdb_hdr_data_collect_type, 6) && h.rdb_hdr_vquant > 1
                           ? boost::numeric_cast<int>(
                                 scan.control.ValueStrict<RvSliceTable>("RvSliceTable").size())
                           : h.rdb_hdr_npasses),
      VO_CONTROL_PARAM(int, "AcquiredXRes", scan.source.AcquiredXRes(scan.data)),
      VO_CONTROL_PARAM(int, "AcquiredYRes", scan.source.AcquiredYRes(scan.data)),
      VO_CONTROL_PARAM(int, "AcquiredZRes", scan.source.AcquiredZRes(scan.data, scan.control)),
      VO_CONTROL_PARAM(bool, "IsRealtimeScan", Bit(h.rdb_hdr_exec_ctrl, 11)),
      VO_CONTROL_PARAM(bool, "IsLossyRealtimeScan", !Bit(h.rdb_hdr_data_collect_type1, 12)),
      VO_CONTROL_PARAM(bool, "Is3DAcquisition", Bit(h.rdb_hdr_data_collect_type, 6)),
      Do(TraceEchoFlips),
      VO_CONTROL_PARAM(bool, "EvenEchoPhaseFlip", Bit(h.rdb_hdr_dacq_ctrl, 2)),
      VO_CONTROL_PARAM(bool, "OddEchoPhaseFlip",
                       Bit(h.rdb_hdr_dacq_ctrl, 1) && h.rdb_hdr_nechoes > 1),
      VO_CONTROL_PARAM(bool, "EvenEchoFrequencyFlip", Bit(h.rdb_hdr_dacq_ctrl, 4)),
      VO_CONTROL_PARAM(bool, "OddEchoFrequencyFlip",
                       Bit(h.rdb_hdr_dacq_ctrl, 3) && h.rdb_hdr_nechoes > 1),
      VO_CONTROL_PARAM(bool, "ChoppedData", Bit(h.rdb_hdr_data_collect_type, 0)),
      VO_CONTROL_PARAM(bool, "CineData", Bit(h.rdb_hdr_data_collect_type, 1)),
      VO_CONTROL_PARAM(bool, "ShimData", Bit(h.rdb_hdr_data_collect_type, 2)),
      VO_CONTROL_PARAM(bool, "TarvikData", Bit(h.rdb_hdr_data_collect_type, 3)),
      VO_CONTROL_PARAM(bool, "NoPhaseWrapData", Bit(h.rdb_hdr_data_collect_type, 8)),
      VO_CONTROL_PARAM(bool, "NoFrequencyWrapData", Bit(h.rdb_hdr_data_collect_type, 9)),
      VO_CONTROL_PARAM(bool, "OverscanData", Bit(h.rdb_hdr_data_collect_type, 12)),
      VO_CONTROL_PARAM(bool, "ThreeQuarterNexData", Bit(h.rdb_hdr_data_collect_type, 13)),
      VO_CONTROL_PARAM(VoRecon::DataSampleType, "DataSampleType",
                       scan.source.DataSampleType(h.rdb_hdr_point_size)),
      VO_CONTROL_PARAM(int, "DataSampleSize",
                       static_cast<int>(VoRecon::DataSampleSize(
                           scan.source.DataSampleType(h.rdb_hdr_point_size)))),
      VO_CONTROL_PARAM(unsigned int, "RawNex", static_cast<unsigned int>(h.rdb_hdr_raw_nex)),
      VO_CONTROL_PARAM(VoRecon::ChannelTranslationTable, "CTT",
                       CttTranslator::CreateNativeChannelTranslationTable(scan.data.CTTEntry())),
  };
  // These rows are walked only after the volume-receive parameters, so they follow those
  // parameters in the control.
  static Table const trailing = {
      VO_CONTROL_PARAM(float, "ScanCenter", h.rdb_hdr_scancent),
      VO_CONTROL_PARAM(int, "PatientPosition", h.rdb_hdr_position),
      VO_CONTROL_PARAM(int, "PatientEntry", h.rdb_hdr_entry),
      VO_CONTROL_PARAM(float, "Landmark", h.rdb_hdr_lmhor),
      VO_CONTROL_PARAM(unsigned int, "CoilConfigUID", h.rdb_hdr_coilConfigUID),
      VO_CONTROL_PARAM(FloatVector, "EchoTimes", scan.source.EchoTimes(scan.data)),
      VO_CONTROL_PARAM(float, "Bandwidth", h.rdb_hdr_bw),
      VO_CONTROL_PARAM(float, "DeltaFrequency", h.rdb_hdr_df),
      VO_CONTROL_PARAM(float, "SliceThicknessMM", scan.data.ImageHeaderData().slthick),
      VO_CONTROL_PARAM(unsigned long, "RawPassSize", h.rdb_hdr_raw_pass_size),
      VO_CONTROL_PARAM(int, "RawDataServerControlMode", scan.source.GenerateRdsControl(scan.data)),
      VO_CONTROL_PARAM(int, "NumSharedViews", h.rdb_hdr_viewshd_num),
      VO_CONTROL_PARAM(bool, "ViewSharingEnabled", h.rdb_hdr_viewshd_num > 0),
  };

  // One Scan serves both walks, and the values computed between the walks are added to the same
  // control.
  Scan const scan(*this, control, data);
  Walk(leading, scan);

  // The volume-receive values describe the table as stored, which later steps read.
  VoRecon::ChannelTranslationTable const& table =
      control.ValueStrict<VoRecon::ChannelTranslationTable>("CTT");
  std::vector<std::complex<float>> const volumeWeights = table.VolumeReceiverWeights();
  // numeric_cast throws when the weight count does not fit an int, and that failure reaches the
  // build's wrapper. The weights are copied one by one into the complex vector.
  ComplexVector weights(boost::numeric_cast<int>(volumeWeights.size()));
  for (int i = 0; i < weights.extent(0); ++i)
  {
    weights(i) = volumeWeights[static_cast<std::size_t>(i)];
  }
  unsigned short const channels = NumChannels(data);
  // The volume test is given the header's channel count. Only the volume case reports the number
  // of volume receivers; the other case reports the channel count.
  bool const volume = table.ImagingReceiverIsVolume(channels);
  int const volumeReceivers = boost::numeric_cast<int>(table.NumVolumeReceivers());
  if (volume)
  {
    ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                   "Reconstruction SSVP: Imaging with %d ch Receive Type: Volume",
                                   volumeReceivers);
  }
  else
  {
    ControlTrace()->Buffer().Trace(
        VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
        "Reconstruction SSVP: Imaging with %d ch Receive Type: Surface or DST",
        static_cast<int>(channels));
  }
  CreateAndAddParam(control, "IsVolumeReceive", volume);
  CreateAndAddParam(control, "NumVolumeReceivers", volumeReceivers);
  CreateAndAddParam(control, "VolumeReceiverWeights", weights);

  Walk(trailing, scan);
}

}  // namespace Legacy
}  // namespace VoRecon
