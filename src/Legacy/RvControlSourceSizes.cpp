// Matrix sizes, the channel count, echo times, the sample format, the raw-data-server mode
// and the scan-kind predicates from the raw header, and the per-channel receive weights.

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
using ControlRows::TruncateToInt;

// 1 for n <= 1, else the smallest power of two, from 2 upward, that is not less than n.
int Pow2Ceil(long long n)
{
  // Zero and negative counts also return 1, so the result is never below 1. Example: n = 200
  // doubles 2, 4, …, 128, 256 and returns 256, while n = 256 stops at 256 because the loop only
  // runs while power < n. If the power does not fit in an int, boost::numeric_cast throws instead
  // of wrapping.
  if (n <= 1)
  {
    return 1;
  }
  long long power = 2;
  while (power < n)
  {
    power *= 2;
  }
  return boost::numeric_cast<int>(power);
}

// The reference lines of a retrospectively phase-corrected (FSE) scan.
int RetrospectiveReferenceLines(_RDB_HEADER_REC const& h)
{
  // Without bit 17 of data_collect_type1 no reference lines are counted, whatever the retro
  // control bits hold.
  if (!Bit(h.rdb_hdr_data_collect_type1, 17))
  {
    return 0;
  }
  // Bit 4 is tested before bit 5, so with both set the count is one echo train length, not two.
  // With etl 8, bit 4 gives 8 and bit 5 alone gives 16.
  if (Bit(h.rdb_hdr_retro_control, 4))
  {
    return h.rdb_hdr_etl;
  }
  if (Bit(h.rdb_hdr_retro_control, 5))
  {
    return 2 * h.rdb_hdr_etl;
  }
  return 0;
}

// Upper bound on the header's channel count, checked in ChannelWeights before rec_std is indexed
// by channel.
constexpr unsigned int MaximumChannels = 256;

}  // namespace

// Parax values 1 and 6 are the same pair that RvDownloadData::IsCalibration tests, which also
// accepts miro == 1.
bool RvControlSource::IsParaxCal(RvDownloadData const& data) const
{
  int const parax = data.RawHeader().rdb_hdr_parax;
  return parax == 1 || parax == 6;
}

bool RvControlSource::IsPhaseParax(RvDownloadData const& data) const
{
  int const parax = data.RawHeader().rdb_hdr_parax;
  return parax == 2 || parax == 7;
}

bool RvControlSource::IsSliceParax(RvDownloadData const& data) const
{
  int const parax = data.RawHeader().rdb_hdr_parax;
  return parax == 3 || parax == 8;
}

// The calibration values 1 and 6 are not included, so a calibration scan is not parax here.
bool RvControlSource::IsParax(RvDownloadData const& data) const
{
  return IsPhaseParax(data) || IsSliceParax(data);
}

bool RvControlSource::IsZeb(RvDownloadData const& data) const
{
  return data.RawHeader().rdb_hdr_parax == 11;
}

bool RvControlSource::IsKqData(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Both conditions are needed: run number zero and a scan date starting with NUL. The same test
  // sends RvDownloadData::IsSpindrel to its user-variable branch.
  return h.rdb_hdr_run_int == 0 && h.rdb_hdr_scan_date[0] == '\0';
}

bool RvControlSource::ComputeResolutions(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Decides whether the Acquired and Transform sizes are derived from frame counts and image size,
  // or read from the da_ and rc_ fields. Sizes are derived when method_ctrl is 0 or parax is above
  // 0.
  return h.rdb_hdr_method_ctrl == 0 || h.rdb_hdr_parax > 0;
}

int RvControlSource::AcquiredXRes(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  return ComputeResolutions(data) ? h.rdb_hdr_frame_size : h.rdb_hdr_da_xres;
}

int RvControlSource::AcquiredYRes(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  if (!ComputeResolutions(data) || IsZeb(data))
  {
    // When sizes are read from the header, da_yres is used minus one. Zeb scans take this path
    // even when sizes are derived.
    return h.rdb_hdr_da_yres - 1;
  }
  // Example: nframes 256, hnover 16, bit 17 set and retro bit 4 with etl 8 gives 256 + 16 − 8 =
  // 264.
  return h.rdb_hdr_nframes + h.rdb_hdr_hnover - RetrospectiveReferenceLines(h);
}

int RvControlSource::AcquiredZRes(RvDownloadData const& data,
                                  ProcessingControl const& control) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Bit 6 is the 0x0040 mask that RvDownloadData::Is3D tests. A scan without it reports nslices
  // directly, without zip or parax adjustment.
  if (!Bit(h.rdb_hdr_data_collect_type, 6))
  {
    return h.rdb_hdr_nslices;
  }
  RvSliceTable const& table = control.ValueStrict<RvSliceTable>("RvSliceTable");
  // For 3-D the count is the number of entries in the first pass that the table yields, and an
  // empty table gives 0.
  int slices = table.empty() ? 0 : boost::numeric_cast<int>(table.begin()->second.size());
  if (h.rdb_hdr_zip_factor > 1)
  {
    // Integer division undoes zip here, and TransformZRes multiplies it back. Example: 64 slices
    // with zip 2 gives 32, which transforms back to 64.
    slices /= h.rdb_hdr_zip_factor;
  }
  if (IsSliceParax(data))
  {
    // The slice count is scaled by parax_slice_R with 0.5 added before the conversion to int.
    // Example: 32 × 0.75 + 0.5 = 24.5.
    return TruncateToInt(static_cast<float>(slices) * h.rdb_hdr_parax_slice_R + 0.5f);
  }
  return slices;
}

int RvControlSource::TransformXRes(int acquiredXRes, RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  if (!ComputeResolutions(data))
  {
    // Checks run in order, so the first matching case decides the size.
    return h.rdb_hdr_rc_xres;
  }
  if (Bit(h.rdb_hdr_data_collect_type, 10))
  {
    // Bit 10 forces a power of two regardless of im_size. Example: an acquired width of 300 gives
    // 512.
    return Pow2Ceil(acquiredXRes);
  }
  if (Bit(h.rdb_hdr_data_collect_type, 9))
  {
    return 2 * h.rdb_hdr_im_size;
  }
  // Otherwise im_size is used when the acquisition is no wider than it, or when vrgf, the 0x0400
  // spiral bit of data_collect_type1, or bits 5 or 7 of data_format is set. Example: 320 acquired
  // with im_size 256 and none of these set falls through and gives 512.
  if (acquiredXRes <= h.rdb_hdr_im_size || h.rdb_hdr_vrgf != 0 ||
      Bit(h.rdb_hdr_data_collect_type1, 10) || Bit(h.rdb_hdr_data_format, 5) ||
      Bit(h.rdb_hdr_data_format, 7))
  {
    return h.rdb_hdr_im_size;
  }
  return Pow2Ceil(acquiredXRes);
}

int RvControlSource::TransformYRes(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  int const image = h.rdb_hdr_im_size;
  float const phaseScale = h.rdb_hdr_phase_scale;
  short const collect = h.rdb_hdr_data_collect_type;
  // A phase scale of 0 counts as unscaled, just like 1.
  bool const unscaled = phaseScale == 0.0f || phaseScale == 1.0f;

  int y = 0;
  if (!ComputeResolutions(data))
  {
    y = h.rdb_hdr_rc_yres;
  }
  else
  {
    // Lines are summed in 64 bits so the 4/3 growth and doubling below cannot overflow a short or
    // int sum.
    long long lines = static_cast<long long>(h.rdb_hdr_nframes) + h.rdb_hdr_hnover;
    if (Bit(collect, 13))
    {
      // Bit 13 grows the line count by a third, with truncation: 192 becomes 256, and 100 becomes
      // 133.
      lines = 4 * lines / 3;
    }
    if (Bit(collect, 5))
    {
      // With phase scaling in effect, bit 5 defers to rc_yres instead of rounding lines up.
      y = unscaled ? Pow2Ceil(lines) : h.rdb_hdr_rc_yres;
    }
    else if (Bit(collect, 8))
    {
      y = 2 * image;
    }
    else
    {
      // Extra lines are the retrospective reference lines plus, when bit 0 of echo_pc_ctrl is set,
      // the extra bottom frames. Both are removed before sizing.
      long long extra = RetrospectiveReferenceLines(h);
      if (Bit(h.rdb_hdr_echo_pc_ctrl, 0))
      {
        extra += h.rdb_hdr_echo_pc_extra_frames_bot;
      }
      if (Bit(collect, 4))
      {
        long long const width = 2 * (lines - h.rdb_hdr_hnover - extra);
        y = width <= image ? image : Pow2Ceil(width);
      }
      else if (IsParax(data))
      {
        y = image;
      }
      else
      {
        long long const width = lines - extra;
        y = width <= image ? image : Pow2Ceil(width);
      }
    }
  }

  // Any of these conditions keeps the size computed above and skips phase scaling entirely.
  if (unscaled || h.rdb_hdr_parax > 0 || h.rdb_hdr_fatwater > 0 || Bit(collect, 8) ||
      Bit(h.rdb_hdr_data_format, 6))
  {
    return y;
  }
  // A scaled size that is a power of two (within 0.001) is used; any other falls back to
  // the image size.
  float const scaled = static_cast<float>(image) * phaseScale;
  float power = 1.0f;
  // Finds the smallest power of two that is not below scaled − 0.001. Example: 256 × 0.5 = 128
  // stops at 128 and is accepted. 256 × 0.75 = 192 stops at 256, which misses by more than 0.001,
  // so the image size is returned.
  while (power - scaled < -0.001f)
  {
    power *= 2.0f;
  }
  // Bit 13 of data_collect_type1 returns the image size even when a matching power of two was
  // found.
  if (Bit(h.rdb_hdr_data_collect_type1, 13))
  {
    return image;
  }
  if (power - scaled <= 0.001f)
  {
    // HeaderValue converts the float power to int and names both fields if the conversion fails.
    return HeaderValue<int>(data, power, "rdb_hdr_im_size x rdb_hdr_phase_scale");
  }
  return image;
}

int RvControlSource::TransformZRes(int acquiredZRes, RvDownloadData const& data) const
{
  short const zip = data.RawHeader().rdb_hdr_zip_factor;
  // Zip values of 0 and below leave the size unchanged.
  return zip <= 1 ? acquiredZRes : acquiredZRes * zip;
}

unsigned short RvControlSource::NumChannels(RvDownloadData const& data) const
{
  return HeaderChannelCount<unsigned short>(data);
}

blitz::Array<float, 1> RvControlSource::EchoTimes(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Always 64 entries are copied from rdb_hdr_echotimes, including slots for echoes the scan does
  // not use.
  blitz::Array<float, 1> times(64);
  for (int i = 0; i < 64; ++i)
  {
    times(i) = h.rdb_hdr_echotimes[i];
  }
  return times;
}

VoRecon::DataSampleType RvControlSource::DataSampleType(short pointSize) const
{
  // Only point sizes 2 and 4 map to a sample type. Any other value, 0 included, reaches the throw.
  switch (pointSize)
  {
    case 2:
      return VoRecon::DataSampleType::Sample16;
    case 4:
      return VoRecon::DataSampleType::Sample32;
  }
  throw ReconException(VO_CODE_LOCATION, "Legacy point size value %u is not valid.",
                       static_cast<unsigned int>(pointSize), false);
}

int RvControlSource::GenerateRdsControl(RvDownloadData const& data) const
{
  _RDB_HEADER_REC const& h = data.RawHeader();
  // Checked in order: scanner_mode 1 returns 0 before any bit is examined. Without bit 19 of
  // data_collect_type1 the result is 3. With bit 20 it is 2 (server path), and otherwise 1 (recon
  // path).
  if (h.rdb_hdr_scanner_mode == 1)
  {
    return 0;
  }
  if (!Bit(h.rdb_hdr_data_collect_type1, 19))
  {
    return 3;
  }
  if (Bit(h.rdb_hdr_data_collect_type1, 20))
  {
    ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                   "RAW DATA SERVER: in research mode... setting RDS_SERVER_PATH.");
    return 2;
  }
  ControlTrace()->Buffer().Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                 "RAW DATA SERVER: in research mode... setting RDS_RECON_PATH.");
  return 1;
}

blitz::Array<float, 1> RvControlSource::ChannelWeights(RvDownloadData const& data) const
{
  unsigned int const channels = NumChannels(data);
  // The channel count is rejected before reading, so the loop below reads at most 256 rec_std
  // entries.
  if (channels > MaximumChannels)
  {
    throw ReconException(
        VO_CODE_LOCATION,
        "Number of channels in the raw header (%u) is greater than the maximum allowed (%u)!",
        channels, MaximumChannels, false);
  }
  _PRESCAN_HEADER const& prescan = data.PrescanHeader();
  // One weight per channel with zero-based indices. Zero channels give an empty array.
  blitz::Array<float, 1> weights(static_cast<int>(channels));
  for (int c = 0; c < static_cast<int>(channels); ++c)
  {
    weights(c) = prescan.rec_std[c];
  }
  return weights;
}

blitz::Array<float, 1> RvControlSource::NormalizedChannelWeights(
    blitz::Array<float, 1> const& weights) const
{
  double sum = 0.0;
  // The sum runs over the array's own bounds, so an array whose lower bound is not 0 is summed
  // correctly.
  for (int i = weights.lbound(0); i <= weights.ubound(0); ++i)
  {
    sum += weights(i);
  }
  // Blitz copy() makes separate storage, so dividing below leaves the caller's array unchanged.
  blitz::Array<float, 1> normalized(weights.copy());
  int const count = weights.extent(0);
  // An empty array returns here, before the mean would divide by a zero count.
  if (count < 1)
  {
    return normalized;
  }
  // Example: weights 1, 2, 3 give mean 2 and normalized weights 0.5, 1, 1.5.
  float const mean = static_cast<float>(sum) / static_cast<float>(count);
  if (mean != 0.0f)
  {
    normalized /= mean;
  }
  else
  {
    // Weights whose sum is zero cannot be scaled by their mean, so every weight becomes 1.
    normalized = 1.0f;
  }
  return normalized;
}

}  // namespace Legacy
}  // namespace VoRecon
