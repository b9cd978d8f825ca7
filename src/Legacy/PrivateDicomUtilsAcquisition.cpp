// The acquisition and private series modules from the series, image and prescan records and
// the protocol side file.

#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/DicomValueText.h"

#include <cstdint>

#include "Dicom/ValueFormat.h"
#include "Legacy/RvDownloadData.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

using DicomValueText::Fixed;
using DicomValueText::Low16;

using VoDicom::MR::PrivateAcquisitionModule;

// The start and end locations are left empty for this series pulse sequence.
constexpr short NoStartEndPulseSequence = 45;
// Bit of iopt2 that also leaves them empty.
constexpr int NoStartEndOption = 0x400;

// The user values of the image record, each written in fixed form to its element.
struct UserValueRow
{
  // The module's string member that receives the value. It is assigned directly, not through a
  // setter, which is why Populate calls SetDirty after the loop.
  std::string PrivateAcquisitionModule::*element;
  // The image record's float that is read for that member.
  float _MRIMAGEDATATYPE::*field;
};

// Twenty-five rows, user0 to user24, each pairing members of the same index; the loop in Populate
// walks them in this order.
UserValueRow const UserValues[] = {
    {&PrivateAcquisitionModule::user0, &_MRIMAGEDATATYPE::user0},
    {&PrivateAcquisitionModule::user1, &_MRIMAGEDATATYPE::user1},
    {&PrivateAcquisitionModule::user2, &_MRIMAGEDATATYPE::user2},
    {&PrivateAcquisitionModule::user3, &_MRIMAGEDATATYPE::user3},
    {&PrivateAcquisitionModule::user4, &_MRIMAGEDATATYPE::user4},
    {&PrivateAcquisitionModule::user5, &_MRIMAGEDATATYPE::user5},
    {&PrivateAcquisitionModule::user6, &_MRIMAGEDATATYPE::user6},
    {&PrivateAcquisitionModule::user7, &_MRIMAGEDATATYPE::user7},
    {&PrivateAcquisitionModule::user8, &_MRIMAGEDATATYPE::user8},
    {&PrivateAcquisitionModule::user9, &_MRIMAGEDATATYPE::user9},
    {&PrivateAcquisitionModule::user10, &_MRIMAGEDATATYPE::user10},
    {&PrivateAcquisitionModule::user11, &_MRIMAGEDATATYPE::user11},
    {&PrivateAcquisitionModule::user12, &_MRIMAGEDATATYPE::user12},
    {&PrivateAcquisitionModule::user13, &_MRIMAGEDATATYPE::user13},
    {&PrivateAcquisitionModule::user14, &_MRIMAGEDATATYPE::user14},
    {&PrivateAcquisitionModule::user15, &_MRIMAGEDATATYPE::user15},
    {&PrivateAcquisitionModule::user16, &_MRIMAGEDATATYPE::user16},
    {&PrivateAcquisitionModule::user17, &_MRIMAGEDATATYPE::user17},
    {&PrivateAcquisitionModule::user18, &_MRIMAGEDATATYPE::user18},
    {&PrivateAcquisitionModule::user19, &_MRIMAGEDATATYPE::user19},
    {&PrivateAcquisitionModule::user20, &_MRIMAGEDATATYPE::user20},
    {&PrivateAcquisitionModule::user21, &_MRIMAGEDATATYPE::user21},
    {&PrivateAcquisitionModule::user22, &_MRIMAGEDATATYPE::user22},
    {&PrivateAcquisitionModule::user23, &_MRIMAGEDATATYPE::user23},
    {&PrivateAcquisitionModule::user24, &_MRIMAGEDATATYPE::user24},
};

}  // namespace

// Reads series and prescan values from data and image values from the record passed in. A setter
// skipped by a condition leaves whatever the module already held. So a module reused across images
// can keep an earlier image's start and end locations, aps_or_mps or fractional echo.
void PrivateDicomUtils::Populate(VoDicom::MR::PrivateAcquisitionModule& module,
                                 RvDownloadData const& data, int imageNumber,
                                 _MRIMAGEDATATYPE const& image)
{
  _SERIESDATATYPE const& series = data.SeriesData();
  // The prescan values here come from the download's prescan header, not from the pixel header's
  // copy that the parameter module reads.
  _PRESCAN_HEADER const& prescan = data.PrescanHeader();

  module.SetHorizontalLandmark(Fixed(series.lmhor));
  module.SetSeriesContrast(series.se_contrast);
  module.SetSeriesPulseSequence(series.se_pseq);
  module.SetSeriesPlane(series.se_plane);
  // Both tests must pass. With se_pseq 45, or with iopt2 0x401 where bit 0x400 is set, the four
  // start and end values are not written.
  if (series.se_pseq != NoStartEndPulseSequence && (image.iopt2 & NoStartEndOption) == 0)
  {
    module.SetStartRas(VoDicom::ToString<unsigned char>(series.start_ras));
    module.SetStartLocation(Fixed(series.start_loc));
    module.SetEndRas(VoDicom::ToString<unsigned char>(series.end_ras));
    module.SetEndLocation(Fixed(series.end_loc));
  }

  module.SetDfovRect(Fixed(image.dfov_rect));
  module.SetScanTime(image.sctime);
  module.SetTe2(VoDicom::ToString<int>(image.te2));
  module.SetNumberOfEchoes(image.numecho);
  module.SetTableDelta(Fixed(image.tbldlta));
  module.SetContiguous(image.contig);
  module.SetSarPeak(Fixed(image.sarpeak));
  module.SetRepTime(Fixed(image.reptime));
  module.SetImagesPerCycle(image.imgpcyc);
  module.SetMpsR1(Low16(prescan.mps_r1));
  module.SetMpsR2(Low16(prescan.mps_r2));
  module.SetMinDat(VoDicom::ToString<int>(image.mindat));
  module.SetSwapPhaseFrequency(image.swappf);
  module.SetPauseInterval(image.pauseint);
  module.SetPauseTime(Fixed(image.pausetime));
  module.SetSlocFov(image.slocfov);
  module.SetApsFrequency(VoDicom::ToString<unsigned int>(prescan.aps_freq));
  module.SetApsTg(Low16(prescan.aps_tg));
  module.SetApsR1(Low16(prescan.aps_r1));
  module.SetApsR2(Low16(prescan.aps_r2));
  module.SetUserBitmap(image.user_bitmap);
  module.SetPulseSequenceMode(image.pseqmode);
  module.SetPsdName(VoDicom::Format(image.psdname, sizeof(image.psdname)));
  module.SetPsdDateTime(VoDicom::ToDateTimeString<int>(image.psd_datetime));
  module.SetPsdIName(VoDicom::Format(image.psd_iname, sizeof(image.psd_iname)));
  module.SetCoilType(image.ctyp);
  module.SetSurfaceCoilType(image.surfctyp);
  module.SetSurfaceCoilExt(image.surfcext);
  // The caller's image number plus rawrunnum, added with wrap-around by RawDataRunNumber.
  module.SetRawDataRunNumber(RawDataRunNumber(image, imageNumber));
  module.SetCalFieldStrength(image.cal_fldstr);
  module.SetSuppressionTechnique(image.supp_tech);
  for (UserValueRow const& row : UserValues)
  {
    // Pointer-to-member access writes the Fixed value straight into the member, bypassing the
    // setters.
    module.*row.element = Fixed(image.*row.field);
  }
  // Needed once after the loop, because the direct writes above do not mark the module the way the
  // setters do.
  module.SetDirty();
  module.SetProjectionAngle(Fixed(image.proj_ang));
  module.SetSatBits(image.satbits);
  module.SetSatXLocation1(image.satxloc1);
  module.SetSatXLocation2(image.satxloc2);
  module.SetSatYLocation1(image.satyloc1);
  module.SetSatYLocation2(image.satyloc2);
  module.SetSatZLocation1(image.satzloc1);
  module.SetSatZLocation2(image.satzloc2);
  module.SetSatXThickness(image.satxthick);
  module.SetSatYThickness(image.satythick);
  module.SetSatZThickness(image.satzthick);
  module.SetFlax(image.flax);
  module.SetVenc(image.venc);
  module.SetThicknessDisclaimer(image.thk_disclmr);
  // Only a negative aps_or_mps is skipped; zero is still stored.
  if (prescan.aps_or_mps >= 0)
  {
    module.SetApsOrMps(Low16(prescan.aps_or_mps));
  }
  module.SetMpsBitmap(Low16(prescan.mps_bitmap));
  module.SetProjectionAlgorithm(image.proj_alg);
  module.SetProjectionName(VoDicom::Format(image.proj_name, sizeof(image.proj_name)));
  // A negative frac_echo leaves the fractional echo unset, while zero is stored.
  if (image.frac_echo >= 0)
  {
    module.SetFractionalEcho(image.frac_echo);
  }
  module.SetCPhaseNumber(image.cphasenum);
  module.SetVariableEcho(image.var_echo);
  module.SetConcatSat(Fixed(image.concat_sat));
  module.SetVencScale(Fixed(image.vencscale));
  module.SetFPhase(Low16(image.fphase));
  module.SetMpsTg(VoDicom::ToString<int>(prescan.mps_tg));
}

void PrivateDicomUtils::Populate(VoDicom::MR::PrivateAcquisitionModule& module,
                                 RvDownloadData const& data, int imageNumber)
{
  Populate(module, data, imageNumber, data.ImageHeaderData());
}

// Adds in 32-bit unsigned arithmetic so an overflowing sum wraps instead of being a signed
// overflow. n 2147483647 with rawrunnum 1 gives 2147483648, which the cast back to int turns into
// -2147483648 on two's-complement targets.
int PrivateDicomUtils::RawDataRunNumber(_MRIMAGEDATATYPE const& image, int n)
{
  return static_cast<int>(static_cast<std::uint32_t>(n) +
                          static_cast<std::uint32_t>(image.rawrunnum));
}

// Every value comes from the series record except the protocol bytes. ProtocolData reads those
// from the side files, and they are empty when neither protocol file can be read.
void PrivateDicomUtils::Populate(VoDicom::MR::PrivateSeriesModule& module,
                                 RvDownloadData const& data)
{
  _SERIESDATATYPE const& series = data.SeriesData();
  module.SetSeriesPulseSequence(series.se_pseq);
  module.SetNumberOfImages(series.se_numimages);
  module.SetLandmarkCount(series.se_lndmrkcnt);
  module.SetNumberOfAcquisitions(series.se_nacq);
  module.SetSeriesDeltaCount(series.se_delta_cnt);
  module.SetSeriesComplete(series.se_complete);
  module.SetNumberArchived(series.se_numarch);
  module.SetImageCount(series.se_imagect);
  module.SetPrSysId(
      VoDicom::Format(series.pr_sysid, sizeof(series.pr_sysid), VoDicom::FormatMode::Ascii));
  // ProtocolData goes through the process-wide side-file cache under ourMutex, so this call may
  // touch the file system.
  module.SetProtocolData(ProtocolData(data.ExamData(), series));
}

}  // namespace Legacy
}  // namespace VoRecon
