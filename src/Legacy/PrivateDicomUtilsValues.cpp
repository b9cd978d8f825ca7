// The values of the parameter module that join several header fields into one text, map a
// code to a word or copy a block of the pixel header.

#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/DicomValueText.h"

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Dicom/ValueFormat.h"
#include "Legacy/CodeTable.h"
#include "Legacy/DicomUtilHelper.h"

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

std::string ValueDecimal(int value)
{
  return VoDicom::ToString<int>(value);
}

// Six significant digits, no trailing zeros (a float is widened to double first).
std::string Default(double value)
{
  return VoDicom::ToString<double>(value);
}

std::string Clean(std::string const& text)
{
  return Format(text, FormatMode::Ascii);
}

// Values are joined with a backslash, the DICOM multi-value separator. Empty values keep their
// place: "1", "" and "3" give 1, two backslashes, then 3.
std::string Join(std::initializer_list<std::string> values)
{
  std::string text;
  bool first = true;
  for (std::string const& value : values)
  {
    if (!first)
    {
      text += '\\';
    }
    text += value;
    first = false;
  }
  return text;
}

// Copies `length` raw bytes starting `offset` bytes into the header; offset plus length must lie
// within the header.
std::vector<char> ValueBytes(_TPS_PIXHDR const& header, int offset, int length)
{
  char const* const first = reinterpret_cast<char const*>(&header) + offset;
  return std::vector<char>(first, first + length);
}

// The image record's user25 to user48, in field order.
std::array<float, 24> UserValues25To48(_MRIMAGEDATATYPE const& image)
{
  return {image.user25, image.user26, image.user27, image.user28, image.user29, image.user30,
          image.user31, image.user32, image.user33, image.user34, image.user35, image.user36,
          image.user37, image.user38, image.user39, image.user40, image.user41, image.user42,
          image.user43, image.user44, image.user45, image.user46, image.user47, image.user48};
}

// Chooses, in the spectroscopy values below, whether the image record or the raw header supplies
// the fields.
unsigned int UsageTag(_TPS_PIXHDR const& pixelHeader)
{
  return pixelHeader.user_raw_header.rdb_hdr_user_usage_tag;
}

// Pulse sequences whose voxel is placed at the image centre.
bool IsCentredVoxelSequence(short pseq)
{
  return pseq == 33 || pseq == 34 || pseq == 35;
}

// The sequence whose recovery time and spokes per segment are recorded.
constexpr short RecoverySpokesSequence = 101;

// Bit of rdb_hdr_data_collect_type1 that marks a higher-order eddy-current correction.
constexpr int EddyCorrectionBit = 1 << 21;

// SAR definition bits, in bit order; every text after the first carries its separator.
char const* const SarDefinitions[] = {"WHOLE_BODY_6_MIN", "\\LOCAL_PEAK_6_MIN",
                                      "\\PARTIAL_BODY_6_MIN", "\\HEAD_AVG_6_MIN"};

// Unlisted codes go to Lookup with an empty default text.
CodeRow<char const*> const PhaseEncodings[] = {{1, "COL"}, {2, "ROW"}, {3, "CLL"}, {4, "RWD"}};
CodeRow<char const*> const ContentQualifications[] = {
    {1, "PRODUCT"}, {2, "RESEARCH"}, {3, "SERVICE"}};
CodeRow<char const*> const AslContrastTechniques[] = {{10, "PSEUDOCONTINUOUS"}, {11, "CONTINUOUS"}};
CodeRow<char const*> const LabellingTechniques[] = {{10, "3D pulsed continuous ASL technique"},
                                                    {11, "3D continuous ASL technique"}};

// The regulatory body by govBody: its name, the dB/dt part by dBdtMode 0 to 2 (or the text of
// every mode) and the SAR part by sarMode 0 to 2. An empty text adds nothing.
struct RegulatoryBody
{
  char const* name;
  char const* dbdt[3];
  char const* dbdtOther;
  char const* sar[3];
};

// Indexed by govBody from 0 to 3. The dB/dt texts end with their separator, so name, dB/dt part
// and SAR part concatenate directly.
RegulatoryBody const RegulatoryBodies[] = {
    {"IEC\\",
     {"IEC_NORMAL\\", "IEC_FIRST_LEVEL\\", "IEC_SECOND_LEVEL\\"},
     "",
     {"IEC_NORMAL", "IEC_FIRST_LEVEL", "IEC_SECOND_LEVEL"}},
    {"FDA\\",
     {"IEC_NORMAL\\", "IEC_FIRST_LEVEL\\", "IEC_SECOND_LEVEL\\"},
     "",
     {"IEC_NORMAL", "IEC_FIRST_LEVEL", "IEC_SECOND_LEVEL"}},
    {"JIS\\",
     {"JIS_NORMAL\\", "JIS_FIRST_LEVEL\\", "JIS_SECOND_LEVEL\\"},
     "",
     {"JIS_NORMAL", "JIS_FIRST_LEVEL", "JIS_SECOND_LEVEL"}},
    {"MHLW\\",
     {"MHLW_DISCRETE\\", "MHLW_DISCRETE\\", "MHLW_DISCRETE\\"},
     "MHLW_DISCRETE\\",
     {"MHLW_DISCRETE", "MHLW_ABSOLUTE", ""}},
};

// Indexed by rdb_hdr_parax from 0 to 13; AccelDetails copies both texts of a row.
PrivateDicomUtils::AccelDetailStruct const AccelDetailTable[] = {
    {"NO", ""},
    {"NO", ""},
    {"YES", "PARAX"},
    {"YES", "PARAX"},
    {"YES", "KIB"},
    {"YES", "PARAX"},
    {"NO", ""},
    {"YES", "PARAX"},
    {"YES", "PARAX"},
    {"YES", "RESEARCH-9"},
    {"YES", "RESEARCH-10"},
    {"YES", "ZEB"},
    {"YES", "PARAX"},
    {"YES", "PARAX"},
};

// A calibration series or scan number; 0 and -1 mean none.
std::string CalibrationNumber(short number)
{
  // Used for both the series and the scan number of the calibration.
  return number == 0 || number == -1 ? std::string() : ValueDecimal(number);
}

}  // namespace

short PrivateDicomUtils::PreScanOptions(_MRIMAGEDATATYPE const& image,
                                        _TPS_PIXHDR const& pixelHeader)
{
  bool const autoshim = pixelHeader.user_prescan.autoshim_status == 1;
  // With autoshim the bit of value 2 is set, and without it only bits 0 and 2 are kept. For
  // example, pscopts 6 gives 6 with autoshim and 4 without.
  return static_cast<short>(autoshim ? image.pscopts | 2 : image.pscopts & 5);
}

std::vector<char> PrivateDicomUtils::Histogram(_TPS_PIXHDR const& pixelHeader)
{
  return ValueBytes(pixelHeader, PixelHeaderLayout::HistogramOffset,
                    PixelHeaderLayout::HistogramLength);
}

std::vector<char> PrivateDicomUtils::UserData(_TPS_PIXHDR const& pixelHeader)
{
  return ValueBytes(pixelHeader, PixelHeaderLayout::UserOffset, PixelHeaderLayout::UserLength);
}

std::string PrivateDicomUtils::SpectroPrescanValues(_TPS_PIXHDR const& pixelHeader)
{
  _PRESCAN_HEADER const& prescan = pixelHeader.user_prescan;
  // Three integer prescan fields as one multi-value text.
  return Join({ValueDecimal(prescan.line_width), ValueDecimal(prescan.ws_flip),
               ValueDecimal(prescan.supp_lvl)});
}

std::string PrivateDicomUtils::ParaxRFactors(_TPS_PIXHDR const& pixelHeader)
{
  _RDB_HEADER_REC const& raw = pixelHeader.user_raw_header;
  return Join({Default(raw.rdb_hdr_parax_R), Default(raw.rdb_hdr_parax_slice_R)});
}

std::string PrivateDicomUtils::ScannerTableEntry(_SERIESDATATYPE const& series)
{
  // The stored integers are scaled: for example, SwingAngle 1250 becomes "12.5" and LateralOffset
  // 35 becomes "3.5".
  return Join({ValueDecimal(series.table_entry), Default(series.SwingAngle / 100.0),
               Default(series.LateralOffset / 10.0), ValueDecimal(series.GradientCoil)});
}

std::string PrivateDicomUtils::SlopInt6To9(_MRIMAGEDATATYPE const& image)
{
  return Join({ValueDecimal(image.b_value), ValueDecimal(image.iopt2),
               ValueDecimal(image.ihtagging), ValueDecimal(image.ihtagspc)});
}

std::string PrivateDicomUtils::SlopInt10To17(_MRIMAGEDATATYPE const& image)
{
  return Join({ValueDecimal(image.ihfcineim), ValueDecimal(image.ihfcinent),
               ValueDecimal(image.num_seg), ValueDecimal(image.oprtarr),
               ValueDecimal(image.averages), ValueDecimal(image.station_index),
               ValueDecimal(image.station_total), ValueDecimal(image.iopt3)});
}

std::string PrivateDicomUtils::UserFields(_MRIMAGEDATATYPE const& image)
{
  std::string text;
  for (float const value : UserValues25To48(image))
  {
    // All 24 values are always written, joined by backslashes.
    text += (text.empty() ? "" : "\\") + Default(value);
  }
  return text;
}

std::string PrivateDicomUtils::SATBandLocation(_MRIMAGEDATATYPE const& image,
                                               _TPS_PIXHDR const& pixelHeader)
{
  unsigned int const tag = UsageTag(pixelHeader);
  // Only usage tags 3 and 4 describe saturation bands here; every other tag gives an empty text.
  if (tag != 3 && tag != 4)
  {
    return std::string();
  }
  std::array<float, 24> const values = UserValues25To48(image);
  std::string result;
  // Six bands of four values each: x, y, z and d. Each band whose vector is longer than 0.001
  // overwrites the result, so the last such band is the one returned. For example, x=3, y=0, z=4,
  // d=5 gives length 5 and unit normal (0.6, 0, 0.8); the x and y parts are negated, so the x
  // entries come out as -0.6 and -3, and the z entries as 0.8 and 4.
  for (std::size_t band = 0; band < 6; ++band)
  {
    float const x = values[4 * band];
    float const y = values[4 * band + 1];
    float const z = values[4 * band + 2];
    float const d = values[4 * band + 3];
    float const length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.001f)
    {
      float const nx = x / length;
      float const ny = y / length;
      float const nz = z / length;
      result = Join({Default(length), Default(-nx), Default(-ny), Default(nz), Default(-(nx * d)),
                     Default(-(ny * d)), Default(nz * d)});
    }
  }
  return result;
}

std::string PrivateDicomUtils::VoxelLocation(_MRIMAGEDATATYPE const& image)
{
  // Sequences 33 to 35 use the image centre, with R and A negated, and three zeros after it.
  // Others use user11 to user13, the first two negated, followed by user8 to user10.
  if (IsCentredVoxelSequence(image.pseq))
  {
    return Clean(
        Join({Default(-image.ctr_R), Default(-image.ctr_A), Default(image.ctr_S), "0", "0", "0"}));
  }
  return Clean(Join({Default(-image.user11), Default(-image.user12), Default(image.user13),
                     Default(image.user8), Default(image.user9), Default(image.user10)}));
}

std::string PrivateDicomUtils::SpectroParams(_MRIMAGEDATATYPE const& image,
                                             _TPS_PIXHDR const& pixelHeader)
{
  unsigned int const tag = UsageTag(pixelHeader);
  // Tags 0 and 4 take the raw header's fields; any other tag takes the image record's.
  if (tag == 0 || tag == 4)
  {
    _RDB_HEADER_REC const& raw = pixelHeader.user_raw_header;
    return Clean(Join(
        {Default(raw.rdb_hdr_user6), Default(raw.rdb_hdr_user25), Default(raw.rdb_hdr_user26)}));
  }
  return Clean(Join({Default(image.user6), Default(image.user25), Default(image.user26)}));
}

std::string PrivateDicomUtils::SpectroRatios(_MRIMAGEDATATYPE const& image,
                                             _TPS_PIXHDR const& pixelHeader)
{
  unsigned int const tag = UsageTag(pixelHeader);
  // Tag 1 reads the image record and tag 4 the raw header; other tags give an empty text.
  if (tag == 1)
  {
    return Clean(Join({Fixed(image.user32), Fixed(image.user33), Fixed(image.user34),
                       Fixed(image.user35), Fixed(image.user36)}));
  }
  if (tag == 4)
  {
    _RDB_HEADER_REC const& raw = pixelHeader.user_raw_header;
    return Clean(
        Join({Fixed(raw.rdb_hdr_user32), Fixed(raw.rdb_hdr_user33), Fixed(raw.rdb_hdr_user34),
              Fixed(raw.rdb_hdr_user35), Fixed(raw.rdb_hdr_user36)}));
  }
  return std::string();
}

std::string PrivateDicomUtils::SpectroQuantValues(float first, float second, float third,
                                                  float fourth, float fifth)
{
  return Clean(Join({Fixed(first), Fixed(second), Fixed(third), Fixed(fourth), Fixed(fifth)}));
}

std::string PrivateDicomUtils::PrescanReuseStrings(_TPS_PIXHDR const& pixelHeader)
{
  _PRESCAN_HEADER const& prescan = pixelHeader.user_prescan;
  // A zero first byte means no reuse strings.
  return prescan.psc_reuse_string[0] != 0 ? Clean(Text(prescan.psc_reuse_string)) : std::string();
}

std::string PrivateDicomUtils::SARDefinition(_MRIMAGEDATATYPE const& image)
{
  // Only bits 0 to 3 are used. For example, bits 0101 give "WHOLE_BODY_6_MIN\PARTIAL_BODY_6_MIN".
  // When bit 0 is clear, the text starts with the separator of the first later text.
  unsigned int const bits = static_cast<unsigned short>(image.sarDefinition);
  std::string text;
  for (unsigned int bit = 0; bit < 4; ++bit)
  {
    if ((bits & (1u << bit)) != 0)
    {
      text += SarDefinitions[bit];
    }
  }
  return text;
}

std::string PrivateDicomUtils::SARValue(_MRIMAGEDATATYPE const& image)
{
  unsigned int const bits = static_cast<unsigned short>(image.sarDefinition);
  std::string text;
  for (unsigned int i = 0; i < 4; ++i)
  {
    // A value is written only when its bit is set and it is positive, and every index above zero
    // adds a separator. For example, bits 0011 with values {0, 2} give a backslash then "2".
    if ((bits & (1u << i)) != 0 && image.sarValues[i] > 0)
    {
      text += (i > 0 ? "\\" : "") + Default(image.sarValues[i]);
    }
  }
  return text;
}

std::string PrivateDicomUtils::InPlanePhaseEncoding(_MRIMAGEDATATYPE const& image)
{
  return Lookup(PhaseEncodings, image.freq_dir, "");
}

std::string PrivateDicomUtils::ContentQualification(_SERIESDATATYPE const& series)
{
  return Lookup(ContentQualifications, series.content_qualifn, "");
}

std::string PrivateDicomUtils::ASLContrastTechnique(_SERIESDATATYPE const& series)
{
  // ASLContrastTechnique and LabellingTechnique both look up se_typ, codes 10 and 11.
  return Lookup(AslContrastTechniques, series.se_typ, "");
}

std::string PrivateDicomUtils::LabellingTechnique(_SERIESDATATYPE const& series)
{
  return Lookup(LabellingTechniques, series.se_typ, "");
}

std::string PrivateDicomUtils::GoverningBody(_MRIMAGEDATATYPE const& image)
{
  // For example, govBody 2, dBdtMode 1 and sarMode 0 give "JIS\JIS_FIRST_LEVEL\JIS_NORMAL". A
  // dBdtMode outside 0 to 2 uses dbdtOther, and a sarMode outside 0 to 2 adds nothing.
  int const body = image.govBody;
  int const bodies = static_cast<int>(sizeof(RegulatoryBodies) / sizeof(RegulatoryBodies[0]));
  if (body < 0 || body >= bodies)
  {
    return std::string();
  }
  RegulatoryBody const& row = RegulatoryBodies[body];
  bool const knownDbdt = image.dBdtMode >= 0 && image.dBdtMode <= 2;
  bool const knownSar = image.sarMode >= 0 && image.sarMode <= 2;
  return std::string(row.name) + (knownDbdt ? row.dbdt[image.dBdtMode] : row.dbdtOther) +
         (knownSar ? row.sar[image.sarMode] : "");
}

std::string PrivateDicomUtils::ImageFilterParams(_SERIESDATATYPE const& series,
                                                 _TPS_PIXHDR const& pixelHeader)
{
  // Without user data in the pixel header the raw-header fields are not read, and the whole value
  // is empty.
  if (pixelHeader.pix_user_length < 1)
  {
    return std::string();
  }
  _RDB_HEADER_REC const& raw = pixelHeader.user_raw_header;
  // With the flag clear, the three window entries become "100", "0" and "0".
  bool const window = raw.rdb_hdr_new_wnd_level_flag != 0;
  return Clean(
      Join({CalibrationNumber(series.mirocal_serno), CalibrationNumber(series.mirocal_scnno),
            Text(series.scic_a), Text(series.scic_s), Text(series.scic_c),
            window ? ValueDecimal(raw.rdb_hdr_wnd_image_hist_area) : "100",
            window ? Default(raw.rdb_hdr_wnd_lower_hist) : "0",
            window ? Default(raw.rdb_hdr_wnd_high_hist) : "0",
            (series.miro_compatible & 1) != 0 ? Text(series.miro_cfg_params) : std::string()}));
}

std::string PrivateDicomUtils::AdditionalFilteringParams(_MRIMAGEDATATYPE const& image,
                                                         _SERIESDATATYPE const& series)
{
  std::string first;
  // Bit 1 of miro_compatible adds the first part. Without it, the text starts with the backslash,
  // followed by the Fermi part, which is always present.
  if ((series.miro_compatible & 2) != 0)
  {
    first = "rev=2;a=" + ValueDecimal(series.miro_filtering_mode) +
            ";b=" + Fixed(series.miro_lambda, 1) +
            ";c=" + Fixed(series.miro_tuning_factor_surface, 1) +
            ";d=" + Fixed(series.miro_tuning_factor_body, 1) +
            ";e=" + Fixed(series.miro_derived_cal_fraction, 2) +
            ";f=" + Fixed(series.miro_derived_cal_reapodization, 2);
  }
  std::string const second = "rev=2;g=" + Fixed(image.fermi_radius, 1) +
                             ";h=" + Fixed(image.fermi_width, 1) +
                             ";i=" + Fixed(image.fermi_ecc, 1);
  return Clean(first + "\\" + second);
}

std::string PrivateDicomUtils::ThreeDCalData(_SERIESDATATYPE const& series)
{
  int const type = series.parax_cal_type;
  if (type == 0)
  {
    return std::string();
  }
  // Zero-initialized, so types other than 2 give three empty texts. For example, type 1 gives
  // "rev=1;type=1;n=0" followed by three backslashes.
  constexpr unsigned long BufferSize = 2048;
  char passes[BufferSize] = {};
  char nexes[BufferSize] = {};
  char weights[BufferSize] = {};
  int count = 0;
  if (type == 2)
  {
    // The count comes from the pass-set vector alone.
    count = DicomUtilHelper::ConvertVector(series.cal_pass_set_vector, passes, BufferSize);
    DicomUtilHelper::ConvertVector(series.cal_nex_vector, nexes, BufferSize);
    DicomUtilHelper::ConvertVector(series.cal_weight_vector, weights, BufferSize);
  }
  return "rev=1;type=" + ValueDecimal(type) + ";n=" + ValueDecimal(count) + "\\" + passes + "\\" +
         nexes + "\\" + weights;
}

std::string PrivateDicomUtils::EddyCorrection(_MRIMAGEDATATYPE const& image,
                                              _TPS_PIXHDR const& pixelHeader)
{
  bool const corrected =
      (pixelHeader.user_raw_header.rdb_hdr_data_collect_type1 & EddyCorrectionBit) != 0;
  return corrected ? ValueDecimal(image.hoecc) : "0";
}

std::string PrivateDicomUtils::RecoveryTime(_MRIMAGEDATATYPE const& image)
{
  return image.pseq == RecoverySpokesSequence ? ValueDecimal(image.recoveryTime) : std::string();
}

std::string PrivateDicomUtils::QueltData(_MRIMAGEDATATYPE const& image)
{
  return image.pseq == RecoverySpokesSequence ? ValueDecimal(image.spokesPerSeg) : std::string();
}

std::string PrivateDicomUtils::AdditionalParaxData(_SERIESDATATYPE const& series,
                                                   _TPS_PIXHDR const& pixelHeader)
{
  _RDB_HEADER_REC const& raw = pixelHeader.user_raw_header;
  std::string accelerated = "NO";
  std::string technique;
  // Preset so that an index outside the table leaves "NO" and an empty technique.
  AccelDetails(raw.rdb_hdr_parax, accelerated, technique);
  return Clean(Join({ValueDecimal(raw.rdb_hdr_parax_calthresh), ValueDecimal(raw.rdb_hdr_parax),
                     ValueDecimal(series.paraxcal_serno), ValueDecimal(series.paraxcal_scnno),
                     Text(series.parax_appl), accelerated, technique}));
}

void PrivateDicomUtils::AccelDetails(int index, std::string& accelerated, std::string& technique)
{
  // A constant table: nothing to guard.
  int const entries = static_cast<int>(sizeof(AccelDetailTable) / sizeof(AccelDetailTable[0]));
  // An index outside 0 to 13 leaves both outputs as the caller set them.
  if (index >= 0 && index < entries)
  {
    accelerated = AccelDetailTable[index].accelerated;
    technique = AccelDetailTable[index].technique;
  }
}

}  // namespace Legacy
}  // namespace VoRecon
