// The parallel-imaging groups: Parax (acceleration, calibration, regularisation and slice
// geometry) and Zeb (auto-calibrating sampling and kernel sizes).

#include <sstream>

#include <blitz/tinyvec2.h>

#include "Control/InvalidParamException.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{
using ControlRows::Bit;
using ControlRows::Do;
using ControlRows::FloatVector;
using ControlRows::HalfNex;
using ControlRows::Scan;
using ControlRows::Table;
using ControlRows::TruncateToInt;
using ControlRows::Walk;
using ControlRows::WrapMultiply;

typedef blitz::TinyVector<float, 3> FloatTriple;

// True when bit 6 of rdb_hdr_data_collect_type is set. Only such scans have their slices divided
// among passes in ParaxSlices and are counted as slabs in MeanScalingFactor.
bool Volume(_RDB_HEADER_REC const& h)
{
  return Bit(h.rdb_hdr_data_collect_type, 6);
}

// 1 / ratio, or 1 for a ratio of 0.
float Acceleration(float ratio)
{
  // For example, a ratio of 0.5 gives an acceleration of 2. A ratio of 0 gives 1 instead of
  // dividing by zero.
  return ratio != 0.0f ? 1.0f / ratio : 1.0f;
}

// The slice test comes last, so it wins. Slice R of 1 gives 0.5 whatever the phase R is. Phase R
// of 1 alone gives 0. Otherwise the factor is 0.25.
float NoPhaseWrapFactor(_RDB_HEADER_REC const& h)
{
  float factor = 0.25f;
  if (h.rdb_hdr_parax_R == 1.0f)
  {
    factor = 0.0f;
  }
  if (h.rdb_hdr_parax_slice_R == 1.0f)
  {
    factor = 0.5f;
  }
  return factor;
}

// The slices of one Parax volume; a volume scan without passes cannot be divided.
int ParaxSlices(_RDB_HEADER_REC const& h)
{
  int slices = h.rdb_hdr_nslices;
  if (Volume(h))
  {
    if (h.rdb_hdr_npasses == 0)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "rdb_hdr_npasses is 0: the %d slices of the volume scan cannot be "
                           "divided among its passes",
                           slices, false);
    }
    // This is integer division. For example, 60 slices in 4 passes give 15, and a zip factor of 2
    // then gives 30. A zip factor of 1 or less leaves the count unchanged.
    slices = h.rdb_hdr_nslices / h.rdb_hdr_npasses;
    if (h.rdb_hdr_zip_factor > 1)
    {
      slices *= h.rdb_hdr_zip_factor;
    }
  }
  return slices;
}

// The numerator is the slab count for volume scans and the denominator is a squared area ratio for
// HalfNex scans; each defaults to 1. For example, HalfNex at 256x256 gives a ratio of 1/256 and a
// denominator of 1/65536. A volume scan with 30 slices at slice R 0.5 gives 15.5, truncated to 15
// slabs, so the factor is 15 x 65536.
float MeanScalingFactor(Scan const& scan)
{
  _RDB_HEADER_REC const& h = scan.header;
  float denominator = 1.0f;
  if (HalfNex(h))
  {
    int const area = WrapMultiply(scan.control.Value<int>("TransformXRes"),
                                  scan.control.Value<int>("TransformYRes"));
    float const ratio = 256.0f / static_cast<float>(area);
    denominator = ratio * ratio;
  }
  float numerator = 1.0f;
  if (Volume(h))
  {
    int const slabs =
        TruncateToInt(static_cast<float>(ParaxSlices(h)) * h.rdb_hdr_parax_slice_R + 0.5f);
    // A slab count of 1 or less leaves the numerator at 1.
    if (static_cast<float>(slabs) > 1.0f)
    {
      numerator = static_cast<float>(slabs);
    }
  }
  return numerator / denominator;
}

// This reads acquisition-table entries 0 and 1, so it needs at least two. Each axis is the step in
// gw_point1 times ParaxSlices times slice R. For example, a step of (0, 0, 2) with 15 slices at
// slice R 0.5 gives (0, 0, 15).
FloatTriple SliceOffset(Scan const& scan)
{
  _RDB_SLICE_INFO_ENTRY const& first = scan.data.DataAcqTableEntry(0);
  _RDB_SLICE_INFO_ENTRY const& second = scan.data.DataAcqTableEntry(1);
  float const span =
      static_cast<float>(ParaxSlices(scan.header)) * scan.header.rdb_hdr_parax_slice_R;
  FloatTriple offset;
  for (int i = 0; i < 3; ++i)
  {
    offset(i) = (second.gw_point1[i] - first.gw_point1[i]) * span;
  }
  return offset;
}

struct Tuning
{
  float factor;
  float snrMin;
  float snrMax;
  float snrScalar;
};

Tuning TuningOf(Scan const& scan)
{
  // The fields are zeroed so the result is defined before TranslateParaxValues fills all four.
  Tuning tuning{0.0f, 0.0f, 0.0f, 0.0f};
  scan.source.TranslateParaxValues(tuning.factor, tuning.snrMin, tuning.snrMax, tuning.snrScalar,
                                   scan.data);
  return tuning;
}

}  // namespace

// This creates the Parax parameters from the header, then the four tuning values and the caching
// flag. Finally it checks the masking combination method. ApplyProgramOptions may later replace
// the four tuning values, but not the caching flag derived from them here.
void RvControlSource::AddParaxParams(ProcessingControl& control, RvDownloadData const& data) const
{
  // The table is static, so it is built once and reused for every call; each row reads from the
  // Scan passed to Walk.
  static Table const leading = {
      VO_CONTROL_PARAM(bool, "ParaxCalibration", scan.source.IsParaxCal(scan.data)),
      VO_CONTROL_PARAM(bool, "PhaseParax", scan.source.IsPhaseParax(scan.data)),
      VO_CONTROL_PARAM(bool, "SliceParax", scan.source.IsSliceParax(scan.data)),
      VO_CONTROL_PARAM(bool, "Parax", scan.source.IsParax(scan.data)),
      VO_CONTROL_PARAM(float, "PhaseParaxAcceleration", Acceleration(h.rdb_hdr_parax_R)),
      VO_CONTROL_PARAM(float, "SliceParaxAcceleration", Acceleration(h.rdb_hdr_parax_slice_R)),
      VO_CONTROL_PARAM(bool, "StandardModeParax", h.rdb_hdr_parax_torso == 0),
      VO_CONTROL_PARAM(bool, "AlternateCalibrationType", h.rdb_hdr_parax_alt_cal != 0),
      VO_CONTROL_PARAM(float, "ParaxNoPhaseWrapFactor", NoPhaseWrapFactor(h)),
      VO_CONTROL_PARAM(float, "ParaxMeanScalingFactor", MeanScalingFactor(scan)),
      VO_CONTROL_PARAM(int, "ParaxEdgeOffset", TruncateToInt(h.rdb_hdr_parax_slabwrap)),
      VO_CONTROL_PARAM(int, "ParaxSlices", ParaxSlices(h)),
      VO_CONTROL_PARAM(FloatTriple, "ParaxSliceOffset", SliceOffset(scan)),
  };
  Scan const scan(*this, control, data);
  Walk(leading, scan);

  Tuning const tuning = TuningOf(scan);
  CreateAndAddParam(control, "ParaxTuningFactor", tuning.factor);
  CreateAndAddParam(control, "ParaxSnrMin", tuning.snrMin);
  CreateAndAddParam(control, "ParaxSnrMax", tuning.snrMax);
  CreateAndAddParam(control, "ParaxSnrScalar", tuning.snrScalar);
  _RDB_HEADER_REC const& h = scan.header;
  // Caching needs rdb_hdr_parax_torso set and equal SNR limits. For example, the torso branch of
  // TranslateParaxValues gives 75 and 75, so caching is on. If rdb_hdr_parax_alt_cal is also set,
  // that branch wins with 10 and 75, and caching is off.
  bool const cache = h.rdb_hdr_parax_torso != 0 && tuning.snrMin == tuning.snrMax;
  CreateAndAddParam(control, "ParaxCacheInverseSensitivities", cache);
  if (cache)
  {
    ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                   "Caching Inverse Sensitivities");
  }

  // Parax masking combination takes the place of Parax unfolding.
  if (h.rdb_hdr_channel_combine_method == 3)
  {
    // A Parax value already true from the table is rejected. Otherwise Parax is forced on and the
    // phase acceleration computed by the table is overwritten with 1.
    if (control.Value<bool>("Parax"))
    {
      ControlTrace()->Buffer().Trace(
          VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
          "Parax cannot be enabled when Parax masking channel combination is selected");
      throw VoRecon::Control::InvalidParamException(
          VO_CODE_LOCATION, "rdb_hdr_channel_combine_method", h.rdb_hdr_channel_combine_method);
    }
    control.Update("Parax", true);
    control.Update("PhaseParaxAcceleration", 1.0f);
  }
}

// Starts from the defaults 15, 10, 75 and 1, then applies only the first matching case in the
// order alternate calibration, torvane, torso, local transmit, slice Parax. A trace is written
// only when a case matches.
void RvControlSource::TranslateParaxValues(float& tuningFactor, float& snrMin, float& snrMax,
                                           float& snrScalar, RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  char const* text = nullptr;
  tuningFactor = 15.0f;
  snrMin = 10.0f;
  snrMax = 75.0f;
  snrScalar = 1.0f;
  if (h.rdb_hdr_parax_alt_cal != 0)
  {
    text = "Parax Tuning: Using Alternate Calibration Settings";
    tuningFactor = 2.0f;
  }
  else if (h.rdb_hdr_torvane != 0)
  {
    text = "Parax Tuning: Using Axial Torvane Settings";
    tuningFactor = 75.0f;
    snrMin = 75.0f;
  }
  else if (h.rdb_hdr_parax_torso != 0)
  {
    text = "Parax Tuning: Using Torso Settings";
    snrMin = 75.0f;
  }
  else if (h.rdb_hdr_parax_localTx != 0)
  {
    text = "Parax Tuning: Using Local Transmit Settings";
    // The reciprocal of the mean channel weight.
    FloatVector const weights = ChannelWeights(data);
    float sum = 0.0f;
    for (int i = 0; i < weights.extent(0); ++i)
    {
      sum += weights(i);
    }
    // For example, weights of 0.5 and 1.5 average 1 and give a scalar of 1, while weights of 0.5
    // and 0.5 give 2.
    snrScalar = 1.0f / (sum / static_cast<float>(weights.extent(0)));
  }
  else if (IsSliceParax(data))
  {
    text = "Parax Tuning: Using Slice PARAX Settings";
    snrMin = 75.0f;
  }
  if (text != nullptr)
  {
    ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, text);
  }
}

// ZebScan is set when rdb_hdr_parax is 11. The check row reads ZebScan back from control, so it
// must stay after the row that creates it.
void RvControlSource::AddZebParams(ProcessingControl& control, RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "ZebScan", h.rdb_hdr_parax == 11),
      VO_CONTROL_PARAM(int, "ZebSamplingPatternID", h.rdb_hdr_kacq_uid),
      VO_CONTROL_PARAM(int, "ZebKYPeak",
                       HalfNex(h) ? h.rdb_hdr_da_yres - 1 - h.rdb_hdr_hnover : -1),
      Do(
          [](Scan const& scan)
          {
            // A ZEB scan whose sample type is anything but Sample32 is rejected with
            // InvalidParamException before the kernel sizes are added.
            VoRecon::DataSampleType const sampleType =
                scan.control.Get("DataSampleType")->RawValue().As<VoRecon::DataSampleType>();
            if (scan.control.Value<bool>("ZebScan") &&
                sampleType != VoRecon::DataSampleType::Sample32)
            {
              std::ostringstream text;
              text << "ZEB is not supported with EDR disabled";
              throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION,
                                                            "header.rdb_hdr_parax", text.str());
            }
          }),
      VO_CONTROL_PARAM(int, "ZebUnacceleratedDimKernelSize", 3),
      VO_CONTROL_PARAM(int, "ZebAcceleratedDimKernelSize",
                       scan.source.NumChannels(scan.data) < 16 ? 2 : 1),
  };
  Walk(rows, Scan(*this, control, data));
}

}  // namespace Legacy
}  // namespace VoRecon
