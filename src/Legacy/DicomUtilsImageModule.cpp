// The general image and MR image modules from the image, series, exam, prescan and raw-header
// records.

#include "Legacy/DicomUtils.h"
#include "Legacy/DicomValueText.h"

#include <cmath>
#include <cstring>

#include <boost/make_shared.hpp>

#include "Dicom/MRImage.h"
#include "Dicom/ValueFormat.h"
#include "Legacy/CodeTable.h"
#include "Legacy/DicomUtilHelper.h"
#include "Legacy/RvDownloadData.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

using DicomValueText::DateText;
using DicomValueText::TimeText;

using VoDicom::Format;
using VoDicom::FormatMode;
using VoDicom::ToString;

// Slots of the series' referenced-image UIDs that are read; the fourth never is.
constexpr int ReferencedImageSlots = 3;
// Cine acquisitions reject beats and take their cardiac values from the raw header.
constexpr unsigned short CineBeatRejection = 0x10;

// Image-mode codes 1, 4 and 6 are 2D and 2 and 9 are 3D; AcquisitionType gives None for any other
// code.
CodeRow<VoDicom::MR::AcquisitionType> const AcquisitionTypes[] = {
    {1, VoDicom::MR::AcquisitionType::TwoD},   {4, VoDicom::MR::AcquisitionType::TwoD},
    {6, VoDicom::MR::AcquisitionType::TwoD},   {2, VoDicom::MR::AcquisitionType::ThreeD},
    {9, VoDicom::MR::AcquisitionType::ThreeD},
};

// Keyed by the same contmode codes that ContrastAgent switches on; the third text ends in a blank
// that is kept in the value.
CodeRow<char const*> const ContrastRoutes[] = {{1, "Oral"}, {2, "IV"}, {3, "Oral & IV "}};

// Keyed by volume_prop; VolumetricProperties gives an empty text for any other code.
CodeRow<char const*> const VolumeProperties[] = {
    {0, "UNKNOWN"}, {1, "VOLUME"}, {2, "SAMPLED"}, {3, "DISTORTED"}, {4, "MIXED"}};

bool OptionBit(int bits, int n)
{
  // Bit n counted from the least significant bit; shifting the unsigned value keeps a set sign bit
  // from spreading, so n = 31 reads the top bit. Example: bits 0x80, n 7 gives true.
  return (static_cast<unsigned int>(bits) >> n & 1u) != 0;
}

bool Contains(std::string const& text, char const* word)
{
  // Matches anywhere in the text, not just whole words, so a search for "IR" also finds "SE\IR".
  return text.find(word) != std::string::npos;
}

// The pulse-sequence name up to its first NUL.
std::string PsdName(_MRIMAGEDATATYPE const& image)
{
  return Format(image.psdname, sizeof(image.psdname));
}

// Truncated toward zero, low 16 bits kept; a value no int holds gives 0, as the processor's
// conversion does.
unsigned short TruncatedLow16(float value)
{
  // Example: 256.7 truncates to 256, 70000.0 keeps its low 16 bits as 4464, and -1.5 becomes -1,
  // which is 65535. The negated test also sends NaN to 0, since every comparison with NaN is
  // false.
  double const truncated = std::trunc(static_cast<double>(value));
  if (!(truncated > -2147483649.0 && truncated < 2147483648.0))
  {
    return 0;
  }
  return static_cast<unsigned short>(static_cast<int>(truncated));
}

// nex, halved where the acquisition averages fewer lines.
float ReducedAverages(_MRIMAGEDATATYPE const& image)
{
  float x = image.nex;
  // Halved when iopt bit 7 is set, when bit 2 is set and nex is above 1, or for pulse sequence 26.
  // Example: nex 2 with bit 2 gives 1. NumberOfAverages and SamplingPercent both start from this
  // value.
  if (OptionBit(image.iopt, 7) || (OptionBit(image.iopt, 2) && image.nex > 1.0f) ||
      image.pseq == 26)
  {
    x *= 0.5f;
  }
  return x;
}

std::string PositiveOrEmpty(int value)
{
  // Zero and negative values give an empty text, so the element is left blank rather than written
  // as 0.
  return value > 0 ? ToString<int>(value) : std::string();
}

}  // namespace

boost::shared_ptr<VoDicom::ImageModuleBase> DicomUtils::CreateImageModuleBase(
    int imageNumber, RvDownloadData const& data)
{
  _MRIMAGEDATATYPE const& image = data.ImageHeaderData();
  _SERIESDATATYPE const& series = data.SeriesData();
  auto const module = boost::make_shared<VoDicom::ImageModuleBase>(imageNumber);
  // Acquisition date and time come from im_datetime, while content date and time come from
  // im_actual_dt.
  module->SetAcquisitionDate(DateText(image.im_datetime));
  module->SetAcquisitionTime(TimeText(image.im_datetime));
  module->SetContentDate(DateText(image.im_actual_dt));
  module->SetContentTime(TimeText(image.im_actual_dt));
  module->SetImagesInAcquisition(series.se_numimages);
  module->SetAcquisitionNumber(image.scanactno);
  std::vector<VoDicom::ImageModuleBase::ReferencedImage> referenced;
  for (int slot = 0; slot < ReferencedImageSlots; ++slot)
  {
    // A slot counts as empty when its first character is NUL. Empty slots are skipped, so the list
    // keeps slot order but has no gaps.
    if (series.refImgUID[slot][0] != 0)
    {
      referenced.emplace_back(VoDicom::MR::Image::ClassUID(),
                              DicomUtilHelper::CreateUID(series.refImgUID[slot]));
    }
  }
  module->SetReferencedImages(referenced);
  return module;
}

boost::shared_ptr<VoDicom::MR::ImageModule> DicomUtils::CreateImageModule(
    int imageNumber, _EXAMDATATYPE const& exam, _MRIMAGEDATATYPE const& image,
    _SERIESDATATYPE const& series, _PRESCAN_HEADER const& prescan, _RDB_HEADER_REC const& rawHeader)
{
  // Both texts are built first because later steps search them for "IR" and for the gating words.
  std::string const scanningSequence = ScanSequence(image);
  std::string const scanOptions = ScanOptions(image, rawHeader);
  // The echo time is te divided by 1000, so te 15000 gives 15.
  auto const module = boost::make_shared<VoDicom::MR::ImageModule>(
      ImageType(series, image), scanningSequence, ScanSequenceVariant(image), scanOptions,
      AcquisitionType(image), ToString<double>(image.te / 1000.0, 6),
      ToString<short>(image.echo_trn_len));

  module->SetRepetitionTime(ToString<double>(image.tr / 1000.0, 6));
  // Matches "IR", "SE\IR" and their "EP\" forms, because the search is a substring search.
  if (Contains(scanningSequence, "IR"))
  {
    module->SetInversionTime(InversionTime(image, series));
  }

  module->SetAngioFlag(AngioFlag(image));
  module->SetNumberOfAverages(NumberOfAverages(image, series));
  // Example: mps_freq 638600000 gives 63.86.
  module->SetImagingFrequency(ToString<double>(prescan.mps_freq / 1.0e7, 9));
  module->SetImagedNucleus(ImagedNucleus(image));
  module->SetEchoNumbers(ToString<short>(image.echonum));
  // Example: magstrength 15000 gives 1.5.
  module->SetMagneticFieldStrength(ToString<double>(exam.magstrength / 10000.0));
  // The slice thickness plus the gap between slices.
  module->SetSpacingBetweenSlices(ToString<float>(image.slthick + image.scanspacing));
  module->SetPercentSampling(SamplingPercent(image, rawHeader));
  module->SetPercentPhaseFieldOfView(PhaseFOVPercent(image));
  // Example: vbw 31.25 with imatrix_X 256 gives 62500 / 256 = 244.140625.
  float const bandwidth = (image.vbw * 2.0f * 1000.0f) / static_cast<float>(image.imatrix_X);
  module->SetPixelBandwidth(ToString<float>(bandwidth));

  // Plain substring searches: any option word containing one of them counts.
  if (Contains(scanOptions, "CG") || Contains(scanOptions, "RG") || Contains(scanOptions, "PPG"))
  {
    module->SetTriggerTime(TriggerTime(image));
  }

  module->SetNominalInterval(NominalInterval(image));
  module->SetHeartRate(ToString<short>(image.hrtrate));
  module->SetCardiacNumberOfImages(ToString<short>(image.cphase));
  module->SetTriggerWindow(ToString<short>(image.trgwindow));
  module->SetReconstructionDiameter(ToString<float>(image.dfov));
  module->SetReceiveCoilName(Format(image.cname, sizeof(image.cname), FormatMode::Ascii));
  module->SetTransmitCoilName(TransmitCoil(image));
  module->SetAcquisitionMatrix(AcqMatrix(image));
  module->SetPhaseEncodingDirection(PhaseEncodeDirection(series, image));
  module->SetFlipAngle(ToString<short>(image.mr_flip));
  module->SetVariableFlipAngleFlag(VariableFlipAngle(image));
  module->SetSar(SAR(image));
  module->SetTemporalPositionIdentifier(TemporalPosIdentifier(image));
  module->SetNumberOfTemporalPositions(TemporalPositions(image));
  module->SetTemporalResolution(TemporalResolution(image));
  module->SetVolumetricProperties(VolumetricProperties(image));
  module->SetStackId(StackID(image));
  module->SetInStackPositionNumber(
      static_cast<unsigned int>(InStackPositionNumber(image, imageNumber)));
  module->SetContrastBolusAgent(ContrastAgent(image));
  module->SetContrastBolusRoute(ContrastRoute(image));
  module->SetInversionTimes(InversionTimes(image));

  // When the beat-rejection bit is set, the raw-header cine values overwrite the heart rate,
  // nominal interval and cardiac image count set above. This block must therefore stay after those
  // setters.
  if ((rawHeader.rdb_hdr_cine_ctrl & CineBeatRejection) != 0)
  {
    module->SetBeatRejectionFlag(VoDicom::SetValueType::Yes);
    module->SetIntervalsAcquired(ToString<unsigned short>(rawHeader.rdb_hdr_cine_ncycles));
    module->SetIntervalsRejected(ToString<unsigned short>(rawHeader.rdb_hdr_cine_nrejects));
    module->SetHeartRate(ToString<unsigned short>(rawHeader.rdb_hdr_cine_bpm));
    module->SetNominalInterval(ToString<unsigned short>(rawHeader.rdb_hdr_cine_avg_rr));
    module->SetHighRRValue(ToString<unsigned short>(rawHeader.rdb_hdr_cine_high_rr));
    module->SetLowRRValue(ToString<unsigned short>(rawHeader.rdb_hdr_cine_low_rr));
    module->SetCardiacNumberOfImages(ToString<unsigned short>(rawHeader.rdb_hdr_cine_recon_phases));
  }
  return module;
}

boost::shared_ptr<VoDicom::MR::ImageModule> DicomUtils::CreateImageModule(
    int imageNumber, RvDownloadData const& data)
{
  return CreateImageModule(imageNumber, data.ExamData(), data.ImageHeaderData(), data.SeriesData(),
                           data.PrescanHeader(), data.RawHeader());
}

boost::shared_ptr<VoDicom::MR::ImageModule> DicomUtils::CreateImageModule(
    int imageNumber, RvDownloadData const& data, _TPS_PIXHDR const& pixelHeader,
    _MRIMAGEDATATYPE const& image)
{
  // The prescan and raw header come from the pixel header's copies rather than from data, and are
  // combined with the image record passed in.
  return CreateImageModule(imageNumber, data.ExamData(), image, data.SeriesData(),
                           pixelHeader.user_prescan, pixelHeader.user_raw_header);
}

unsigned short DicomUtils::SeriesType(_SERIESDATATYPE const& series)
{
  // The subtype goes in the high byte and the type in the low byte. Example: subtype 1 and type 1
  // give 257, and subtype 0 with type 1 gives 1; the ImageTypes rules test these values.
  return static_cast<unsigned short>(((series.se_subtype & 0xFF) << 8) | (series.se_typ & 0xFF));
}

VoDicom::MR::AcquisitionType DicomUtils::AcquisitionType(_MRIMAGEDATATYPE const& image)
{
  return Lookup(AcquisitionTypes, image.imode, VoDicom::MR::AcquisitionType::None);
}

VoDicom::SetValueType DicomUtils::AngioFlag(_MRIMAGEDATATYPE const& image)
{
  return image.vas_mode == 3 ? VoDicom::SetValueType::Yes : VoDicom::SetValueType::No;
}

VoDicom::SetValueType DicomUtils::VariableFlipAngle(_MRIMAGEDATATYPE const& image)
{
  // Tests iopt bits 18 to 23, which are the same bits that give the six RAMP words in the scan
  // options.
  return (image.iopt & 0xFC0000) != 0 ? VoDicom::SetValueType::Yes : VoDicom::SetValueType::No;
}

VoDicom::MR::PhaseEncodeDirectionType DicomUtils::PhaseEncodeDirection(
    _SERIESDATATYPE const& series, _MRIMAGEDATATYPE const& image)
{
  using Direction = VoDicom::MR::PhaseEncodeDirectionType;
  // For series type 1 with vas_collapse 6 (the vascular projection image type), the direction is
  // Row whatever freq_dir says.
  if (SeriesType(series) == 1 && image.vas_collapse == 6)
  {
    return Direction::Row;
  }
  // freq_dir 1 or 3 gives Column; every other value, unknown ones included, gives Row.
  return image.freq_dir == 1 || image.freq_dir == 3 ? Direction::Column : Direction::Row;
}

int DicomUtils::InStackPositionNumber(_MRIMAGEDATATYPE const&, int imageNumber)
{
  // The image record is ignored; the position is the image number unchanged.
  return imageNumber;
}

std::vector<unsigned short> DicomUtils::AcqMatrix(_MRIMAGEDATATYPE const& image)
{
  unsigned short const x = TruncatedLow16(image.dim_X);
  unsigned short const y = TruncatedLow16(image.dim_Y);
  // Example: dim_X 256, dim_Y 192 and freq_dir 1 give {256, 0, 0, 192}, while freq_dir 2 gives {0,
  // 256, 192, 0}.
  switch (image.freq_dir)
  {
    case 1:
    case 3:
      return {x, 0, 0, y};
    case 2:
    case 4:
      return {0, x, y, 0};
    default:
      return {0, 0, 0, 0};
  }
}

std::string DicomUtils::InversionTime(_MRIMAGEDATATYPE const& image, _SERIESDATATYPE const& series)
{
  // Pulse sequence 95 gets an inversion time only in series of type 10.
  if (image.pseq == 95 && series.se_typ != 10)
  {
    return std::string();
  }
  double t = image.ti / 1000;  // whole milliseconds
  // For pulse sequence 91 or ifir_stir with no ti, ihbspti stands in as the inversion time.
  if ((image.pseq == 91 || PsdName(image) == "ifir_stir") && image.ti == 0)
  {
    t = image.ihbspti / 1000.0;
  }
  return ToString<double>(t);
}

std::string DicomUtils::InversionTimes(_MRIMAGEDATATYPE const& image)
{
  std::string const psd = PsdName(image);
  bool const twoInversions =
      image.pseq == 91 || image.pseq == 103 || psd == "ifir_stir" || psd == "cube_dir";
  if (!twoInversions)
  {
    return std::string();
  }
  double const first = image.ti / 1000.0;
  double const second = image.ihbspti / 1000.0;
  // Both values are written only when ti is positive and the second value is positive or NaN.
  // Example: 150 and 2000 are joined as "150\2000".
  if (image.ti > 0 && (second > 0.0 || std::isnan(second)))
  {
    return ToString<double>(first) + "\\" + ToString<double>(second);
  }
  return std::string();
}

std::string DicomUtils::NumberOfAverages(_MRIMAGEDATATYPE const& image,
                                         _SERIESDATATYPE const& series)
{
  float x = ReducedAverages(image);
  // vas_collapse 34 to 37 are the water, fat, in-phase and out-of-phase Dixon images of the
  // ImageTypes table.
  bool const dixon = image.vas_collapse >= 34 && image.vas_collapse <= 37;
  if (OptionBit(image.iopt3, 3) && image.pseq != 83 && image.pseq != 85 && dixon &&
      Format(series.se_desc, sizeof(series.se_desc), FormatMode::TrimOnly) == "T2W")
  {
    if (image.pseq == 99)
    {
      // The zero checks keep the divisor from being 0. Example: x 2 with 2 interleaves and an echo
      // train of 4 gives 0.25.
      if (image.interleaves != 0 && image.echo_trn_len != 0)
      {
        x /= static_cast<float>(image.interleaves * image.echo_trn_len);
      }
    }
    else
    {
      // Every other pulse sequence divides the averages by 3.
      x /= 3.0f;
    }
  }
  return ToString<float>(x, 6);
}

std::string DicomUtils::SamplingPercent(_MRIMAGEDATATYPE const& image,
                                        _RDB_HEADER_REC const& rawHeader)
{
  float const x = ReducedAverages(image);
  float percent = 100.0f;
  // Example: dim_Y 256, x 0.5 and hnover 16 give (128 + 16) / 256 * 100 = 56.25. An x between 0.5
  // and 1 gives x * 100, and any x of 1 or more keeps 100.
  if (x <= 0.5f)
  {
    percent =
        (image.dim_Y * x + static_cast<float>(rawHeader.rdb_hdr_hnover)) / image.dim_Y * 100.0f;
  }
  else if (x > 0.5f && x < 1.0f)
  {
    percent = x * 100.0f;
  }
  return ToString<float>(percent);
}

std::string DicomUtils::PhaseFOVPercent(_MRIMAGEDATATYPE const& image)
{
  float percent = 100.0f;
  // iopt bit 16 is the square-pixel option. Example: imatrix_Y 192 over imatrix_X 256 gives 75;
  // otherwise a positive dfov_rect is taken against dfov.
  if (OptionBit(image.iopt, 16))
  {
    percent = static_cast<float>(image.imatrix_Y) / static_cast<float>(image.imatrix_X) * 100.0f;
  }
  else if (image.dfov_rect > 0.0f)
  {
    percent = image.dfov_rect / image.dfov * 100.0f;
  }
  return ToString<float>(percent);
}

std::string DicomUtils::TriggerTime(_MRIMAGEDATATYPE const& image)
{
  if (image.tdel < 0)
  {
    return std::string();
  }
  if (image.tdel == 0)
  {
    // A zero delay is written as "0" only when iopt bit 15 is set; otherwise it is left empty.
    return OptionBit(image.iopt, 15) ? std::string("0") : std::string();
  }
  return ToString<float>(static_cast<float>(image.tdel));
}

std::string DicomUtils::NominalInterval(_MRIMAGEDATATYPE const& image)
{
  // 0x41 covers iopt bits 0 and 6, the CG and PPG scan options. The integer division truncates, so
  // hrtrate 72 gives 833.
  if ((image.iopt & 0x41) != 0 && image.hrtrate != 0)
  {
    return ToString<int>(60000 / image.hrtrate);
  }
  return std::string();
}

std::string DicomUtils::TransmitCoil(_MRIMAGEDATATYPE const& image)
{
  // The transmit coil is named only for coil types 1 and 2, or type 3 with surface type 1. It
  // reuses the receive coil name.
  if (image.ctyp == 1 || image.ctyp == 2 || (image.ctyp == 3 && image.surfctyp == 1))
  {
    return Format(image.cname, sizeof(image.cname), FormatMode::Ascii);
  }
  return std::string();
}

std::string DicomUtils::SAR(_MRIMAGEDATATYPE const& image)
{
  // Requires bit 0 of sarDefinition and a positive first value.
  if (OptionBit(image.sarDefinition, 0) && image.sarValues[0] > 0.0f)
  {
    return ToString<float>(image.sarValues[0]);
  }
  return std::string();
}

std::string DicomUtils::TemporalPosIdentifier(_MRIMAGEDATATYPE const& image)
{
  return PositiveOrEmpty(image.current_phase);
}

std::string DicomUtils::TemporalPositions(_MRIMAGEDATATYPE const& image)
{
  return PositiveOrEmpty(image.fphase);
}

std::string DicomUtils::TemporalResolution(_MRIMAGEDATATYPE const& image)
{
  return PositiveOrEmpty(image.intr_del);
}

std::string DicomUtils::VolumetricProperties(_MRIMAGEDATATYPE const& image)
{
  return Lookup(VolumeProperties, image.volume_prop, "");
}

std::string DicomUtils::StackID(_MRIMAGEDATATYPE const& image)
{
  // A slice group is written only when the number of groups and this image's group number are both
  // non-zero.
  if (image.number_of_slice_groups != 0 && image.slice_group_number != 0)
  {
    return ToString<short>(image.slice_group_number);
  }
  return std::string();
}

std::string DicomUtils::ContrastAgent(_MRIMAGEDATATYPE const& image)
{
  std::string const oral =
      Format(image.contrastOral, sizeof(image.contrastOral), FormatMode::AsciiNoSlash);
  std::string const intravenous =
      Format(image.contrastIV, sizeof(image.contrastIV), FormatMode::AsciiNoSlash);
  switch (image.contmode)
  {
    case 1:
      return oral;
    case 2:
      return intravenous;
    case 3:
      // Both names are joined by " & "; either may be empty.
      return oral + " & " + intravenous;
    default:
      return std::string();
  }
}

std::string DicomUtils::ContrastRoute(_MRIMAGEDATATYPE const& image)
{
  return Lookup(ContrastRoutes, image.contmode, "");
}

}  // namespace Legacy
}  // namespace VoRecon
