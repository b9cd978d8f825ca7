// The parameter module from the image's pixel header (with its prescan and raw-header copies),
// the image, series and exam records and the side files; some values only under conditions,
// which never clear what the module already holds.

#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/DicomValueText.h"

#include <cstdint>

#include "Dicom/ValueFormat.h"
#include "Legacy/DicomUtilHelper.h"
#include "Legacy/RvDownloadData.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

using DicomValueText::Fixed;
using DicomValueText::Text;

using VoDicom::Format;
using VoDicom::FormatMode;

// Plain decimal text with a leading minus for negatives and no padding; the integer fields passed
// here widen to long long, so -5 gives "-5".
std::string Decimal(long long value)
{
  return std::to_string(value);
}

// Takes the field as an array reference so its size N is kept in the call; callers check the first
// byte for zero before using it.
template <std::size_t N>
std::string Uid(char const (&field)[N])
{
  return DicomUtilHelper::CreateUID(field);
}

// Marks a value of the prescan record that was not measured.
constexpr int NotMeasured = -999;
// An imode of 6 turns on the spectroscopy values.
constexpr short ParameterSpectroscopyMode = 6;
// A pseq of 101 stores osf, but only when the series content qualification is ResearchContent.
constexpr short RecoveryTimeSequence = 101;
constexpr short ResearchContent = 2;
// A vas_collapse of 39 stores the driver frequency and direction, and menc.
constexpr short ElastographyCollapse = 39;
// A pseq of 98 stores the ihbs offset frequency.
constexpr short OffsetFrequencySequence = 98;
// Bit of iopt3 that, together with a non-negative rescan_time, stores the rescan time.
constexpr int RescanTimeOption = 0x100;
// Bit 26 of iopt, 0x4000000, which turns on the eddy correction text.
constexpr int EddyCorrectionOption = 1 << 26;

// Series of type 1, subtype 0 with this collapse leave the in-plane phase encoding unset.
constexpr short UnsetPhaseEncodingCollapse = 6;

// Series types 10 and 11 are the only ones for which a non-zero label duration is stored.
bool IsLabelled(short seriesType)
{
  return seriesType == 10 || seriesType == 11;
}

}  // namespace

// Prescan and raw-header values come from the pixel header's copies, while the cine bit and outer
// acceleration at the end come from the download's raw header. A setter whose condition fails is
// skipped, not called with an empty value, so the module's earlier contents stay.
void PrivateDicomUtils::Populate(VoDicom::MR::PrivateParameterModule& module,
                                 RvDownloadData const& data, _TPS_PIXHDR const& pixelHeader,
                                 _MRIMAGEDATATYPE const& image)
{
  _SERIESDATATYPE const& series = data.SeriesData();
  _EXAMDATATYPE const& exam = data.ExamData();
  // The pixel header's prescan copy, which the spectroscopy test and the dd_mode values below
  // read.
  _PRESCAN_HEADER const& prescan = pixelHeader.user_prescan;
  _RDB_HEADER_REC const& rawCopy = pixelHeader.user_raw_header;
  // A user length of zero or less means no user block: Value107D is then 0 and the parax values
  // are not written.
  bool const userBlock = pixelHeader.pix_user_length > 0;

  module.SetPrescanOptions(PreScanOptions(image, pixelHeader));
  module.SetValue1002(prescan.xshim);
  module.SetValue1003(prescan.yshim);
  module.SetValue1004(prescan.zshim);
  module.SetInterleaves(image.interleaves);
  module.SetViewsPerSegment(image.viewsperseg);
  module.SetRbpm(image.rbpm);
  module.SetRtPoint(image.rtpoint);
  module.SetReceiverType(image.rcvrtype);
  module.SetDbdt(Fixed(image.dbdt));
  module.SetDbdtPercent(Fixed(image.dbdtper));
  module.SetEstimatedDbdtPercent(Fixed(image.estdbdtper));
  module.SetEstimatedDbdtTs(Fixed(image.estdbdtts));
  module.SetIntegrity(image.integrity);
  module.SetHistogram(Histogram(pixelHeader));
  module.SetUserData(UserData(pixelHeader));
  module.SetEffectiveEchoSpacing(image.effechospace);
  module.SetFilterMode(Text(image.filter_mode));
  module.SetSlopString2(Text(image.slop_str_2));
  module.SetImageType(image.image_type);
  module.SetVasCollapse(image.vas_collapse);
  module.SetVasFlags(image.vasflags);
  module.SetNegScanSpacing(image.neg_scanspacing);
  module.SetOffsetFrequency(Decimal(image.offsetfreq));
  module.SetValue1035(rawCopy.rdb_hdr_user_usage_tag);
  module.SetUserFillMapMsw(image.user_fill_mapMSW);
  module.SetUserFillMapLsw(image.user_fill_mapLSW);
  module.SetUserFields(UserFields(image));
  module.SetSlopInt6To9(SlopInt6To9(image));
  module.SetSlopInt10To17(SlopInt10To17(image));
  module.SetScannerTableEntry(ScannerTableEntry(series));

  // The fMRI block is written only with the paradigm values, so it is read only for them.
  if (series.BWRT != 0)
  {
    module.SetFmriDataPresent(true);
    module.SetParadigmName(
        Format(series.PdgmStr, sizeof(series.PdgmStr), FormatMode::AsciiNoSlash));
    module.SetParadigmDescription(Text(series.PdgmDesc));
    module.SetParadigmUid(Text(series.PdgmUID));
    module.SetExpType(static_cast<unsigned short>(series.ExpType));
    module.SetTrRest(static_cast<unsigned short>(series.TrRest));
    module.SetTrActive(static_cast<unsigned short>(series.TrActive));
    module.SetDumAcq(static_cast<unsigned short>(series.DumAcq));
    module.SetApplicationName(Text(series.ApplName));
    module.SetApplicationVersion(Text(series.ApplVer));
    module.SetSliceQuantity(static_cast<unsigned short>(image.slquant));
    module.SetFPhase(static_cast<unsigned short>(image.fphase));
    module.SetRegressorValues(Fixed(image.RegressorVal));
    // delAcq is divided by one million, so 2500000 becomes 2.5.
    module.SetDelAcq(static_cast<float>(image.delAcq) / 1000000.0f);
    module.SetFmriDataBlock(FMRIDataBlock(image, series));
  }

  module.SetValue107D(userBlock ? rawCopy.rdb_hdr_ime_scic_enable : 0);
  module.SetUsedCoilData(Text(image.usedCoilData));
  module.SetCoilName(Text(image.Vocname));
  module.SetSystemConfigInfo(SystemConfigInfo(exam, series, image));
  if (userBlock)
  {
    module.SetParaxRFactors(ParaxRFactors(pixelHeader));
    module.SetAdditionalParaxData(AdditionalParaxData(series, pixelHeader));
  }
  if (image.mirocalseriesuid[0] != 0)
  {
    module.SetMiroCalibrationSeriesUid(Uid(image.mirocalseriesuid));
  }
  module.SetGoverningBody(GoverningBody(image));

  // Only the low bytes of type and subtype are compared, so a se_typ of 0x0101 counts as type 1.
  bool const unsetPhaseEncoding = (series.se_typ & 0xFF) == 1 && (series.se_subtype & 0xFF) == 0 &&
                                  image.vas_collapse == UnsetPhaseEncodingCollapse;
  if (!unsetPhaseEncoding)
  {
    module.SetInPlanePhaseEncoding(InPlanePhaseEncoding(image));
  }

  if (image.imode == ParameterSpectroscopyMode)
  {
    module.SetSpectroDataPresent(true);
    module.SetSpectroParams(SpectroParams(image, pixelHeader));
    module.SetVoxelLocation(VoxelLocation(image));
    // All three prescan values must differ from -999; one unmeasured value skips the spectroscopy
    // prescan text.
    if (prescan.line_width != NotMeasured && prescan.ws_flip != NotMeasured &&
        prescan.supp_lvl != NotMeasured)
    {
      module.SetSpectroPrescanValues(SpectroPrescanValues(pixelHeader));
    }
  }
  module.SetSatBandLocation(SATBandLocation(image, pixelHeader));

  // A sarDefinition of zero or less leaves both SAR values as they were.
  if (image.sarDefinition > 0)
  {
    module.SetSarDefinition(Format(SARDefinition(image), FormatMode::Ascii));
    module.SetSarValue(Format(SARValue(image), FormatMode::Ascii));
  }
  module.SetPrescanReuseStrings(PrescanReuseStrings(pixelHeader));
  module.SetContentQualification(ContentQualification(series));
  module.SetImageFilterParams(ImageFilterParams(series, pixelHeader));
  if (image.prxcalseriesuid[0] != 0)
  {
    module.SetParaxCalibrationSeriesUid(Uid(image.prxcalseriesuid));
  }
  if (image.number_of_slice_groups != 0)
  {
    module.SetNumberOfSliceGroups(Decimal(image.number_of_slice_groups));
  }
  if (image.pseq == RecoveryTimeSequence && series.content_qualifn == ResearchContent)
  {
    module.SetOsf(Fixed(image.osf));
  }
  if (image.vas_collapse == ElastographyCollapse)
  {
    // Two decimals joined by a backslash: driver_freq 60 with MEG_dir 2 gives "60\2".
    module.SetDriverFrequencyAndDirection(Decimal(image.driver_freq) + "\\" +
                                          Decimal(image.MEG_dir));
    module.SetMenc(Fixed(image.menc));
  }
  module.SetAslContrastTechnique(ASLContrastTechnique(series));
  module.SetLabellingTechnique(LabellingTechnique(series));
  if (image.label_duration != 0 && IsLabelled(series.se_typ))
  {
    module.SetLabelDuration(Decimal(image.label_duration));
  }
  if (image.pseq == OffsetFrequencySequence)
  {
    module.SetIhbsOffsetFrequency(Decimal(image.ihbsoffsetfreq));
  }
  if (prescan.dd_mode != 0)
  {
    // Three values joined by backslashes, written only when dd_mode is non-zero.
    module.SetValue10A8(Decimal(prescan.dd_mode) + "\\" + Decimal(prescan.dd_q_ta_offset_from_qd) +
                        "\\" + VoDicom::ToString<float>(prescan.dd_q_phase_delay_from_qd));
  }
  module.SetThreeDCalData(ThreeDCalData(series));
  module.SetAdditionalFilteringParams(AdditionalFilteringParams(image, series));
  module.SetQueltData(QueltData(image));
  module.SetRecoveryTime(RecoveryTime(image));
  // Both the non-negative time and the iopt3 bit are needed; the stored value is rescan_time
  // converted to float.
  if (image.rescan_time >= 0 && (image.iopt3 & RescanTimeOption) != 0)
  {
    module.SetRescanTimePresent(true);
    module.SetRescanTime(static_cast<float>(image.rescan_time));
  }
  module.SetExcitationMode(image.excitation_mode);
  if ((image.iopt & EddyCorrectionOption) != 0)
  {
    module.SetEddyCorrection(EddyCorrection(image, pixelHeader));
  }

  // The download's raw header, not the pixelHeader.user_raw_header copy used above; bit 0 of its
  // cine control gates the heartbeat pattern.
  _RDB_HEADER_REC const& raw = data.RawHeader();
  if ((raw.rdb_hdr_cine_ctrl & 1) != 0)
  {
    // A positive VyxAccel wins. Zero or negative falls back to the outer acceleration, so VyxAccel
    // 0 with an outer value of 3 gives "3".
    module.SetHeartbeatPattern(image.VyxAccel > 0 ? Decimal(image.VyxAccel)
                                                  : Decimal(raw.rdb_hdr_kat_zeb_accel_outer));
  }
}

// Fills the module from the download's own image header record.
void PrivateDicomUtils::Populate(VoDicom::MR::PrivateParameterModule& module,
                                 RvDownloadData const& data, _TPS_PIXHDR const& pixelHeader)
{
  Populate(module, data, pixelHeader, data.ImageHeaderData());
}

}  // namespace Legacy
}  // namespace VoRecon
