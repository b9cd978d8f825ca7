// The multiband group (several slices excited at once: band factor, slice counts, in-plane
// acceleration, field-of-view shift and slice order of the bands, with the adaptations of
// other groups) and the Ravo group (multiplexed multi-shot EPI: acceleration rescaled by the
// shot count, Parax phase wrap and SNR scaling off).

#include <cmath>

#include "Control/InvalidParamException.h"
#include "Control/ParamKey.h"
#include "Epi/RvControlSource.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Epi
{

namespace
{
using VoRecon::Legacy::ControlRows::Do;
using VoRecon::Legacy::ControlRows::Table;
using VoRecon::Legacy::ControlRows::TraceOf;
using VoRecon::Legacy::ControlRows::TruncateToInt;
using VoRecon::Legacy::ControlRows::Walk;
using VoRecon::Legacy::ControlRows::WrapMultiply;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

// The band factor; 0 and 1 mean no multiband. A factor beyond the range of int is refused by
// the conversion, naming the field.
int BandFactor(Scan const& scan)
{
  // The checked conversion to int runs only for factors above 1, so the result is never below 1.
  // UnaliasedSlicesExtended and the MultibandNumAcquiredSlices row both divide by it.
  unsigned int const factor = scan.header.rdb_hdr_mb_factor;
  return factor > 1u ? VoRecon::Legacy::HeaderValue<int>(scan.data, factor, "rdb_hdr_mb_factor")
                     : 1;
}

// The unaliased slice count, extended so that each band holds an odd number of slices.
int UnaliasedSlicesExtended(Scan const& scan)
{
  int const phases = scan.control.Value<int>("NumPhases");
  int const slices = scan.control.Value<int>("NumSlices");
  int const factor = BandFactor(scan);
  // This is checked before the division below, whose divisor is phases × factor. Zero or negative
  // phases would make that divisor zero or negative.
  if (phases < 1)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "NumPhases is %d: the slices of a multiband scan are counted per phase, "
                         "which needs at least one phase.",
                         phases, false);
  }
  // The slices of one phase are spread over the bands and rounded up to whole slices per band. For
  // example, 20 slices, 1 phase and factor 3 give 6.67, which rounds up to 7 per band, so 21
  // slices.
  float const perBand =
      static_cast<float>(slices) / static_cast<float>(WrapMultiply(phases, factor));
  int const extended = WrapMultiply(TruncateToInt(std::ceil(perBand)), factor);
  // An even count per band is raised by one slice per band. For example, 18 slices with factor 3
  // give 6 per band, which is even, so the result is 18 + 3 = 21. The 21 of the earlier example
  // already has 7 per band, which is odd, so it stays.
  if ((extended / factor) % 2 == 0)
  {
    // The sum is formed in unsigned arithmetic, so a result beyond int's range wraps modulo 2^32
    // instead of being signed overflow.
    return static_cast<int>(static_cast<unsigned int>(extended) +
                            static_cast<unsigned int>(factor));
  }
  return extended;
}

// The acceleration is the reciprocal of the reduction factor, truncated: 0.5 gives 2 and 0.4 gives
// 2 (from 2.5). A factor of 0 gives 1 and so avoids a division by zero.
int InPlaneAcceleration(_RDB_HEADER_REC const& h)
{
  return h.rdb_hdr_parax_R != 0.0f ? TruncateToInt(1.0f / h.rdb_hdr_parax_R) : 1;
}

// Shift factors of 0 and 1 both become 1. The result is the shift negated, so 3 gives -3. The
// unsigned subtraction, converted back to int, yields -shift for any shift within int's range.
int FovShiftFactor(_RDB_HEADER_REC const& h)
{
  unsigned int const shift =
      h.rdb_hdr_mb_slice_fov_shift_factor > 1u ? h.rdb_hdr_mb_slice_fov_shift_factor : 1u;
  return static_cast<int>(0u - shift);
}

bool Multiband(Scan const& scan)
{
  return BandFactor(scan) > 1;
}

// This reads the three parameters strictly, so it must stay after the rows that add them in the
// bands table.
void TraceBands(Scan const& scan)
{
  TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                      "MultibandNumUnaliasedSlicesExtended = %d, MultibandFovShiftFactor = %d, "
                      "MultibandSliceOrderSign =%d",
                      scan.control.ValueStrict<int>("MultibandNumUnaliasedSlicesExtended"),
                      scan.control.ValueStrict<int>("MultibandFovShiftFactor"),
                      scan.control.ValueStrict<int>("MultibandSliceOrderSign"));
}

void CheckAcquisition(Scan const& scan)
{
  unsigned int const calibration = scan.header.rdb_hdr_cal_options;
  // Only this one calibration option value is accepted. Any other value is refused, and the
  // exception names the header field and the value it held.
  if (calibration != 19u)
  {
    throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "rdb_hdr_cal_options",
                                                  static_cast<int>(calibration));
  }
  if (scan.control.Value<int>("NumAcquisitionsPerRepetition") >= 2)
  {
    throw ReconException(VO_CODE_LOCATION, "Multiband only supports 1 acquisition per repetition.",
                         false);
  }
}

// This is the phase-encode size once in-plane acceleration is undone. With 40 views, an overscan
// of 8 and acceleration 2 it is 2 × 2 × 32 = 128. With no overscan it is 40 × 2 = 80.
int ZerofilledViews(Scan const& scan)
{
  int const views = scan.control.Value<int>("AcquiredYRes");
  int const acceleration = InPlaneAcceleration(scan.header);
  int const overscan = scan.header.rdb_hdr_hnover;
  if (overscan > 0)
  {
    return WrapMultiply(WrapMultiply(2, acceleration), views - overscan);
  }
  return WrapMultiply(views, acceleration);
}

// Header values of 1 or less give 1, so RavoFactor is never 0 even when RavoEnabled is false.
int RavoFactor(_RDB_HEADER_REC const& h)
{
  return h.rdb_hdr_ravo > 1 ? h.rdb_hdr_ravo : 1;
}

// The shot count that Ravo divides by.
float Shots(Scan const& scan)
{
  return static_cast<float>(ShotCount(scan.control, &scan.data));
}

void CheckShots(Scan const& scan)
{
  // This runs first in the shots table, ahead of the rows that scale by the shot count and the
  // HomodyneCenter row that divides by NumberOfShots.
  if (ShotCount(scan.control, &scan.data) == 0)
  {
    throw ReconException(VO_CODE_LOCATION,
                         "NumberOfShots is 0: the Ravo parameters are divided by the number of "
                         "shots (rdb_hdr_ileaves).",
                         false);
  }
}

}  // namespace

// Both tables are static: they are built on the first call, and their rows are evaluated again
// against a new Scan on each Walk.
void RvControlSource::AddMultibandParams(ProcessingControl& control,
                                         RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(int, "MultibandFactor", BandFactor(scan)),
      Do(
          [](Scan const& scan)
          {
            TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION,
                                "MultibandFactor = %d", BandFactor(scan));
          }),
      VO_CONTROL_PARAM(bool, "MultibandEnabled", Multiband(scan)),
  };
  // Row order matters. MultibandNumAcquiredSlices reads the extended count strictly, and
  // TraceBands reads all three band parameters, so each must follow the rows that add them. ChopY
  // is inverted, so this table must run only once per control.
  static Table const bands = {
      VO_CONTROL_PARAM(int, "MultibandNumUnaliasedSlicesExtended", UnaliasedSlicesExtended(scan)),
      VO_CONTROL_PARAM(
          int, "MultibandNumAcquiredSlices",
          scan.control.ValueStrict<int>("MultibandNumUnaliasedSlicesExtended") / BandFactor(scan)),
      VO_CONTROL_PARAM(int, "MultibandInPlaneAccelerationFactor", InPlaneAcceleration(h)),
      VO_CONTROL_PARAM(int, "MultibandFovShiftFactor", FovShiftFactor(h)),
      VO_CONTROL_PARAM(int, "MultibandSliceOrderSign", h.rdb_hdr_mb_slice_order_sign),
      Do(TraceBands),
      Do(CheckAcquisition),
      VO_CONTROL_UPDATE(int, "ZerofilledYRes", ZerofilledViews(scan)),
      VO_CONTROL_UPDATE(
          int, "HomodyneCenter",
          WrapMultiply(scan.control.Value<int>("HomodyneCenter"), InPlaneAcceleration(h))),
      VO_CONTROL_UPDATE(int, "ZebUnacceleratedDimKernelSize", 7),
      VO_CONTROL_UPDATE(int, "ZebAcceleratedDimKernelSize", 2),
      VO_CONTROL_UPDATE(bool, "ChopY", !scan.control.ValueStrict<bool>("ChopY")),
  };
  // Scan bundles this source, the control and the download data, so that each row can read the
  // header (as h) and the current control values.
  Scan const scan(*this, control, data);
  Walk(rows, scan);
  // A single-band scan gets only MultibandFactor 1 and MultibandEnabled false. None of the band
  // parameters or their adaptations are added.
  if (Multiband(scan))
  {
    Walk(bands, scan);
  }
}

void RvControlSource::AddRavoParams(ProcessingControl& control, RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(int, "RavoFactor", RavoFactor(h)),
      Do(
          [](Scan const& scan)
          {
            TraceOf(scan).Trace(VoSystem::TraceLevel::Info, VO_CODE_LOCATION, "RavoFactor = %d",
                                RavoFactor(scan.header));
          }),
      VO_CONTROL_PARAM(bool, "RavoEnabled", h.rdb_hdr_ravo != 0),
  };
  // CheckShots must stay first. The HomodyneCenter row sets the value from the header overscan
  // divided by NumberOfShots (16 / 4 gives 4). AddEpiReconstructionParams calls this group after
  // the multiband group, so this row overwrites the multiband scaling.
  static Table const shots = {
      Do(CheckShots),
      VO_CONTROL_UPDATE(float, "ParaxNoPhaseWrapFactor", 0.0f),
      Do(
          [](Scan const& scan)
          {
            scan.control.Collection()
                .Get(VoRecon::Control::ParamKey("StandardModeParax"))
                ->ValueStrict(false);
          }),
      VO_CONTROL_UPDATE(float, "PhaseParaxAcceleration",
                        scan.control.Value<float>("PhaseParaxAcceleration") * Shots(scan)),
      VO_CONTROL_UPDATE(float, "HoecInPlaneAcceleration",
                        Shots(scan) * scan.control.Value<float>("HoecInPlaneAcceleration")),
      // This replaces the multiband scaling of the homodyne centre.
      VO_CONTROL_UPDATE(int, "HomodyneCenter",
                        h.rdb_hdr_hnover / scan.control.Value<int>("NumberOfShots")),
      VO_CONTROL_UPDATE(float, "ParaxSnrScalar", 0.0f),
  };
  Scan const scan(*this, control, data);
  Walk(rows, scan);
  // The test is rdb_hdr_ravo != 0, not RavoFactor > 1. A header value of 1 therefore still runs
  // the shots table, with RavoFactor reported as 1.
  if (scan.header.rdb_hdr_ravo != 0)
  {
    Walk(shots, scan);
  }
}

}  // namespace Epi
}  // namespace VoRecon
