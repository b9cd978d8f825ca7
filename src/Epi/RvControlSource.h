// The control source of echo-planar scans: the legacy build of the processing control, with
// the EPI groups as its application step, the EPI slice table and image count, baseline views
// accepted in raw mode, and the EPI features in the prognostics.
#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Legacy/RvControlSource.h"

namespace VoRecon
{
namespace Epi
{

class RvControlSource : public VoRecon::Legacy::RvControlSource
{
public:
  typedef VoRecon::Legacy::RvDownloadData RvDownloadData;

  // The order of the ky lines ("ViewOrder").
  enum class ViewOrder : std::int32_t
  {
    TopDown = 423,
    BottomUp = 234,
    Other = 182
  };

  // The order of the phases of a multi-phase scan ("MultiPhaseOrdering").
  enum class MultiPhaseOrdering : std::int32_t
  {
    Interleaved = 21,
    Sequential = 672
  };

  // The EPI phase correction that the reference-scan kind asks for ("PhaseCorrectionType").
  enum class PhaseCorrectionType : std::int32_t
  {
    SingleShot = 111,
    Static = 235,
    DynamicBaselinePhase = 432,
    Dynamic = 659,
    None = 999
  };

  // How the excitations of a diffusion scan are combined ("DiffusionNexType").
  enum class NexType : std::int32_t
  {
    Complex = 35,
    Standard = 73
  };

  // Without download data yet.
  RvControlSource();
  explicit RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData);
  ~RvControlSource() override;

  // The EPI groups, in order: acquisition, reconstruction (with its sub-groups), system tools,
  // the user-tag report and the EPI program options.
  void AddApplicationParams(ProcessingControl& control, RvDownloadData const& data) const override;
  // One phase of the scan, numbered by the data acquisition table.
  void PopulateSliceTable(VoRecon::SliceInfoTable& table, ProcessingControl const& control,
                          RvDownloadData const& data) const override;
  // Multiband and slice-specific phase correction need every slice shift to be 0 or its
  // predecessor's.
  bool ValidateShiftsAndScalesForApplication(VoRecon::SliceInfoTable const& table,
                                             ProcessingControl const& control) const override;
  int ImageCount(ProcessingControl const& control, RvDownloadData const& data) const override;
  // The baseline-view check, skipped in raw mode.
  void DisableBaselineProcessing(RvDownloadData const& data) const override;
  // "CompNex ", "HOEC ", "Integrated Reference Scan " and "MultiBand:<factor> " as they apply.
  std::string CreateApplicationPrognostics(ProcessingControl const& control) const override;

  // The EPI groups.
  void AddEpiAcquisitionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddEpiReconstructionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddSystemToolsParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddPhaseCorrectionParams(ProcessingControl& control, RvDownloadData const& data) const;
  // The phase-correction type of the reference-scan kind `rhref`; refuses the kinds and shot
  // counts that cannot be corrected.
  void InterpretRhref(ProcessingControl& control, int rhref, bool diffusion) const;
  void AddLegacyPhaseCorrectionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddDiffusionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddHoecParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddMultibandParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddRavoParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddDistortionCorrectionParams(ProcessingControl& control, RvDownloadData const& data) const;
  // "VoRecon.DynamicPhaseCorrection.TemporalFilterRate" and "VoRecon.DistCorr".
  void ApplyEpiProgramOptions(ProcessingControl& control) const;
  // Reports user-variable tags that conflict with the reconstruction's; refuses nothing.
  void CheckUserUsageTagValidity(RvDownloadData const& data) const;
  // Bit 0 of the system-tools control: the data pass through unprocessed.
  bool IsRawModeEnabled(RvDownloadData const& data) const;
};

// "NumberOfShots" as int. The parameter holds rdb_hdr_ileaves sign-extended to unsigned, so a
// negative field gives a count beyond int: refused naming the field, its value and the file of
// `data` (no file when null), as HeaderValue refuses a header value.
int ShotCount(VoRecon::Control::ProcessingControl const& control,
              VoRecon::Legacy::RvDownloadData const* data);

// Registers the four enumerations as parameter value kinds for XML archives; returns true.
// The control source calls it, so that every program that builds an EPI control links it.
bool RegisterEpiControlSourceHolders();

}  // namespace Epi
}  // namespace VoRecon
