// The control source of this scanner generation: turns a scan's raw header (its download
// data) into the scan's complete processing control, group by group in a fixed order.
#pragma once

#include <complex>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

#include "Common/DownloadData.h"
#include "Common/EnhancerType.h"
#include "Common/ProjectionTypes.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/ControlSource.h"
#include "Legacy/RealtimePacket.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;
class RvRealtimeUpdate;

// Every parameter group is a const member taking the processing control to fill and the
// download data; the groups read the header records at their start and add their
// parameters in a fixed order, later groups reading back what earlier ones added. Derived
// control sources change the virtual groups. A build keeps no state in the source: one
// source builds any number of independent controls.
class RvControlSource : public VoRecon::Control::ControlSource
{
public:
  typedef VoRecon::Control::ProcessingControl ProcessingControl;

  // Acquisition number -> (data-acquisition-table index, slice in the acquisition) of each
  // acquired slice, in the order met: the value of the parameter "RvSliceTable".
  typedef std::map<unsigned int, std::vector<std::pair<unsigned int, unsigned int>>> RvSliceTable;

  // Without download data yet.
  RvControlSource();
  // Only keeps the pointer.
  explicit RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData);
  ~RvControlSource() override;

  // Keeps the download data when it is this generation's, and none otherwise.
  void Initialize(boost::shared_ptr<VoRecon::DownloadData const> const& downloadData) override;
  // The scan's complete processing control. Any failure is rethrown as one reconstruction
  // exception carrying the failure's text; so is a build without download data.
  boost::shared_ptr<ProcessingControl> CreateQuorvantaProcessingControl() const override;
  // Applies a realtime update of this generation to a control built earlier: the packet is
  // kept in the control as "OriginalRSPStruct" for the next update's delta test, "HasDeltas"
  // says whether it changed anything. Another kind of update is a bad cast.
  void UpdateProcessingControl(ProcessingControl& control,
                               VoRecon::Control::RealtimeUpdate& update) const override;

  boost::shared_ptr<RvDownloadData const> const& HeldDownloadData() const { return myDownloadData; }

  // The parameter groups that derived sources may change, in slot order.
  virtual void AddApplicationParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddPrescanParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddAcquisitionParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddReconstructionParams(ProcessingControl& control,
                                       RvDownloadData const& data) const;
  virtual void AddEnhancedC3Params(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddVornParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddSpiralParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddWindowWidthAndLevelParams(ProcessingControl& control,
                                            RvDownloadData const& data) const;
  virtual void AddImageParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddDateTime(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddUserParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void AddDefineFilterParams(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void PopulateSliceTable(VoRecon::SliceInfoTable& table, ProcessingControl const& control,
                                  RvDownloadData const& data) const;
  virtual bool ValidateShiftsAndScalesForApplication(VoRecon::SliceInfoTable const& table,
                                                     ProcessingControl const& control) const;
  virtual int ImageCount(ProcessingControl const& control, RvDownloadData const& data) const;
  // The parameters a realtime packet changes, against the previous packet.
  virtual void ApplyBaseRTIAUpdates(ProcessingControl& control, RvRealtimeUpdate const& update,
                                    _RSP_RECN_STRUCTURE const& previous) const;
  virtual void RefineUpdatedProcessingControl(ProcessingControl& control,
                                              RvRealtimeUpdate const& update) const;
  virtual void ApplyProgramOptions(ProcessingControl& control, RvDownloadData const& data) const;
  virtual void DisableArvel(RvDownloadData const& data) const;
  virtual void DisableBaselineProcessing(RvDownloadData const& data) const;
  virtual void CreateAndLogPrognostics(ProcessingControl& control,
                                       RvDownloadData const& data) const;
  virtual void CreateAndLogScanInfoPrognostics(ProcessingControl const& control) const;
  virtual std::string CreateApplicationPrognostics(ProcessingControl const& control) const;
  // Whether two packets differ outside their prologue, the word at byte 216 and the closing
  // word; the control is not consulted.
  virtual bool RspValuesHaveDelta(ProcessingControl& control, _RSP_RECN_STRUCTURE const& current,
                                  _RSP_RECN_STRUCTURE const& previous) const;

  // The groups that every source runs unchanged.
  void AddEnhancementParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddFsePhaseCorrectionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddParaxParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddZebParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddCompressedSensingParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddChannelCompressionOptimalReconParams(ProcessingControl& control,
                                               RvDownloadData const& data) const;
  void AddCompressionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddQuadVolumeCompressionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddHomodyneParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddCollapseProjectParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddOmbraParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddEchoPhaseCorrectionParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddPhaseContrastParams(ProcessingControl& control, RvDownloadData const& data) const;
  void AddPhaseContrastImageSendingParams(ProcessingControl& control, RvDownloadData const& data,
                                          int flowDirections) const;

  // The header check that runs before any group.
  void Validate(RvDownloadData const& data) const;

  // The acquisition map of the data acquisition table, and its rearrangement into slabs for
  // multi-volume 3-D scans (which may insert an empty list under key 0 into `table`).
  RvSliceTable BuildLegacySliceTable(RvDownloadData const& data) const;
  RvSliceTable ModifyLegacy3DSliceTable(RvSliceTable& table, RvDownloadData const& data,
                                        unsigned int acquiredSliceCount) const;

  // Matrix sizes, counts and scan kinds from the raw header.
  bool ComputeResolutions(RvDownloadData const& data) const;
  int AcquiredXRes(RvDownloadData const& data) const;
  int AcquiredYRes(RvDownloadData const& data) const;
  int AcquiredZRes(RvDownloadData const& data, ProcessingControl const& control) const;
  int TransformXRes(int acquiredXRes, RvDownloadData const& data) const;
  int TransformYRes(RvDownloadData const& data) const;
  int TransformZRes(int acquiredZRes, RvDownloadData const& data) const;
  unsigned short NumChannels(RvDownloadData const& data) const;
  blitz::Array<float, 1> EchoTimes(RvDownloadData const& data) const;
  VoRecon::DataSampleType DataSampleType(short pointSize) const;
  int GenerateRdsControl(RvDownloadData const& data) const;
  bool IsParaxCal(RvDownloadData const& data) const;
  bool IsPhaseParax(RvDownloadData const& data) const;
  bool IsSliceParax(RvDownloadData const& data) const;
  bool IsParax(RvDownloadData const& data) const;
  bool IsZeb(RvDownloadData const& data) const;
  bool IsKqData(RvDownloadData const& data) const;

  // One weight per acquired channel from the prescan's receiver noise, and weights scaled
  // to a mean of 1 (all 1 when the mean is 0).
  blitz::Array<float, 1> ChannelWeights(RvDownloadData const& data) const;
  blitz::Array<float, 1> NormalizedChannelWeights(blitz::Array<float, 1> const& weights) const;

  // The two image scales: the 2-D (rational) factor and the 3-D factor.
  void ScalingParams(float& rationalScale, float& threeDScale, ProcessingControl const& control,
                     RvDownloadData const& data) const;

  // The enhancement filter kinds of the header's codes.
  VoRecon::EnhancerType InterpretDromelineType(int type) const;
  static VoRecon::EnhancerType InterpretDefineMode(int noiseReduction, bool severalSliceGroups);

  // The slice geometry table: the fill, and its checks.
  void PopulateSliceTableWorker(VoRecon::SliceInfoTable& table, RvSliceTable const& sliceMap,
                                RvDownloadData const& data, unsigned int kissoffs,
                                unsigned int overlaps, unsigned int phases) const;
  bool ValidateShiftsAndScales(VoRecon::SliceInfoTable const& table,
                               ProcessingControl const& control) const;
  // Outputs a rule does not set keep the caller's values.
  void TranslateProjectionTypes(RvDownloadData const& data, VoRecon::ScanPlane& scanPlane,
                                VoRecon::SliceOrder& sliceOrder,
                                VoRecon::PatientPosition& patientPosition) const;

  // The header's rotate and transpose codes; other codes throw.
  VoRecon::Rotation TranslateRotationValue(int rotate) const;
  VoRecon::Transpose TranslateTransposeType(int transpose) const;
  static std::string ScanPlaneAsString(RvDownloadData const& data);

  // The four regularisation values of parallel imaging, by the header's calibration kind.
  void TranslateParaxValues(float& tuningFactor, float& snrMin, float& snrMax, float& snrScalar,
                            RvDownloadData const& data) const;

  // True (and traced) when the file exists in the scanner-configuration directory; the flag
  // makes the trace an error.
  bool LockoutFeatureViaFile(std::string const& file, bool errorTrace) const;

  // Prognostic texts.
  static std::string CoilName(ProcessingControl const& control);
  std::string CreateAcquisitionPrognostics(ProcessingControl const& control) const;
  void CreateAndLogReconNotePrognostics(ProcessingControl const& control) const;

private:
  // The scan's build, outside the wrapping of its failures.
  void BuildProcessingControl(ProcessingControl& control, RvDownloadData const& data) const;

  boost::shared_ptr<RvDownloadData const> myDownloadData;
};

// Registers the slice map's holder kind for XML archives; returns true. The control source
// calls it, so that every program that builds a control links the registration.
bool RegisterControlSourceHolders();

}  // namespace Legacy
}  // namespace VoRecon
