// The texts, codes and byte blocks of the parameter module built from several header fields.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"

namespace
{

using VoRecon::Legacy::PrivateDicomUtils;

// Zero records, as a scan that sets nothing.
struct ZeroRecords
{
  // Value-initialised with {}, so every field of all three records starts at zero and each test
  // sets only the fields its expectations depend on.
  _MRIMAGEDATATYPE image{};
  _SERIESDATATYPE series{};
  _TPS_PIXHDR pixel{};

  // Returns a reference into pixel, so a write through it changes the same record that is later
  // passed to PrivateDicomUtils.
  _RDB_HEADER_REC& Raw() { return pixel.user_raw_header; }
  // Also a reference into pixel; the spectroscopy and prescan tests write their prescan fields
  // through this accessor.
  _PRESCAN_HEADER& Prescan() { return pixel.user_prescan; }
};

// Sets the six saturation bands (user25 to user48) of the image record.
void SetBands(_MRIMAGEDATATYPE& image, std::vector<float> const& values)
{
  // Twenty-four fields for six bands means four values per band, so value k of band b (counting
  // from zero) sits at index 4b+k; the first case's band 2 fills indexes 4 to 7.
  float* const fields[] = {
      &image.user25, &image.user26, &image.user27, &image.user28, &image.user29, &image.user30,
      &image.user31, &image.user32, &image.user33, &image.user34, &image.user35, &image.user36,
      &image.user37, &image.user38, &image.user39, &image.user40, &image.user41, &image.user42,
      &image.user43, &image.user44, &image.user45, &image.user46, &image.user47, &image.user48};
  // Every field is written, and those past the end of values are zeroed, so an empty vector clears
  // all bands and a short one never leaves older values behind.
  for (std::size_t i = 0; i < 24; ++i)
  {
    *fields[i] = i < values.size() ? values[i] : 0.0f;
  }
}

// In the expected texts the first value is the length of the chosen band's first three values: 2
// for (0,0,2), 5 for (0,4,3) and 1 for (-1,0,0). In the second case bands 1 and 4 both have length
// 5, and band 4, the later one, is chosen. Usage tag 2 and a length of 0.0005 both give an empty
// text.
TEST(PrivateDicomUtilsValuesTest, SaturationBandIsTheLastBandWithALength)
{
  struct Case
  {
    char const* name;
    unsigned int usageTag;
    std::vector<float> bands;
    std::string text;
  };
  Case const cases[] = {
      {"band 2 along z", 3, {0, 0, 0, 0, 0, 0, 2, 5}, "2\\-0\\-0\\1\\-0\\-0\\5"},
      {"bands 1 and 4: band 4",
       4,
       {3, 0, 4, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, -2},
       "5\\-0\\-0.8\\0.6\\0\\1.6\\-1.2"},
      {"usage tag 2", 2, {3, 0, 4, 10}, ""},
      {"length not above 0.001", 3, {0.0005f, 0, 0, 1}, ""},
      {"a negative direction", 3, {-1, 0, 0, 2}, "1\\1\\-0\\0\\2\\-0\\0"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh set of zeroed records per case, so bands from an earlier case cannot become the last
    // band with a length.
    ZeroRecords r;
    r.Raw().rdb_hdr_user_usage_tag = c.usageTag;
    SetBands(r.image, c.bands);
    EXPECT_EQ(c.text, PrivateDicomUtils::SATBandLocation(r.image, r.pixel));
  }
}

// The cases show the four low bits selecting the kinds whole body, local peak, partial body and
// head average, in that order. A value appears only for a selected kind: bits 5 select kinds 0 and
// 2 and give 1.25 and 0.75, dropping the 9 at index 1. -16 has its four low bits clear, like 0,
// and both give empty texts.
TEST(PrivateDicomUtilsValuesTest, SarTextsFollowTheDefinitionBits)
{
  struct Case
  {
    short bits;
    float values[4];
    std::string definition;
    std::string value;
  };
  Case const cases[] = {
      {2, {0, 0.5f, 0, 0}, "\\LOCAL_PEAK_6_MIN", "\\0.5"},
      {5, {1.25f, 9, 0.75f, 0}, "WHOLE_BODY_6_MIN\\PARTIAL_BODY_6_MIN", "1.25\\0.75"},
      {3, {0, 1.5f, 0, 0}, "WHOLE_BODY_6_MIN\\LOCAL_PEAK_6_MIN", "\\1.5"},
      {15,
       {1, -1, 2, 3},
       "WHOLE_BODY_6_MIN\\LOCAL_PEAK_6_MIN\\PARTIAL_BODY_6_MIN\\HEAD_AVG_6_MIN",
       "1\\2\\3"},
      {0, {1, 1, 1, 1}, "", ""},
      {-16, {1, 1, 1, 1}, "", ""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.bits);
    ZeroRecords r;
    r.image.sarDefinition = c.bits;
    // Copies all four floats of the case into the image record's SAR values.
    std::memcpy(r.image.sarValues, c.values, sizeof(c.values));
    EXPECT_EQ(c.definition, PrivateDicomUtils::SARDefinition(r.image));
    EXPECT_EQ(c.value, PrivateDicomUtils::SARValue(r.image));
  }
}

// Body codes 0 to 3 give IEC, FDA, JIS and MHLW, and 4 and -1 give an empty text. The two modes
// add level names; FDA uses the IEC names, a SAR mode of -1 under JIS or 2 under MHLW leaves an
// empty last entry, and MHLW gives MHLW_DISCRETE for a dBdt mode of 9 as well as 2.
TEST(PrivateDicomUtilsValuesTest, GoverningBodyJoinsBodyDbdtAndSarModes)
{
  struct Case
  {
    short body;
    short dbdt;
    short sar;
    std::string text;
  };
  Case const cases[] = {
      {0, 0, 0, "IEC\\IEC_NORMAL\\IEC_NORMAL"},
      {1, 7, 0, "FDA\\IEC_NORMAL"},
      {1, 1, 2, "FDA\\IEC_FIRST_LEVEL\\IEC_SECOND_LEVEL"},
      {2, 2, 1, "JIS\\JIS_SECOND_LEVEL\\JIS_FIRST_LEVEL"},
      {2, 0, -1, "JIS\\JIS_NORMAL\\"},
      {3, 2, 1, "MHLW\\MHLW_DISCRETE\\MHLW_ABSOLUTE"},
      {3, 9, 0, "MHLW\\MHLW_DISCRETE\\MHLW_DISCRETE"},
      {3, 0, 2, "MHLW\\MHLW_DISCRETE\\"},
      {4, 0, 0, ""},
      {-1, 0, 0, ""},
  };
  for (Case const& c : cases)
  {
    // The three codes are joined into one trace label, so a failure names the whole combination.
    SCOPED_TRACE(std::to_string(c.body) + " " + std::to_string(c.dbdt) + " " +
                 std::to_string(c.sar));
    ZeroRecords r;
    r.image.govBody = c.body;
    r.image.dBdtMode = c.dbdt;
    r.image.sarMode = c.sar;
    EXPECT_EQ(c.text, PrivateDicomUtils::GoverningBody(r.image));
  }
}

// With a nonzero user length and calibration series -1 the text still has nine entries: five
// empty, then 100, 0, 0 and an empty one.
TEST(PrivateDicomUtilsValuesTest, ImageFilterParametersHaveNineValues)
{
  ZeroRecords r;
  r.pixel.pix_user_length = 7480;
  r.series.mirocal_serno = -1;
  EXPECT_EQ("\\\\\\\\\\100\\0\\0\\", PrivateDicomUtils::ImageFilterParams(r.series, r.pixel));

  // In the expected text "s\x01" comes back as "s ", its control byte turned into a space; "c3 "
  // keeps its trailing space and "cfg=1 " loses it. The 95, 0.5 and 99.5 come from the window
  // fields once their flag is 1.
  r.series.mirocal_serno = 12;
  r.series.mirocal_scnno = 3;
  VoTest::SetText(r.series.scic_a, "a1");
  VoTest::SetText(r.series.scic_s, "s\x01");
  VoTest::SetText(r.series.scic_c, "c3 ");
  r.Raw().rdb_hdr_new_wnd_level_flag = 1;
  r.Raw().rdb_hdr_wnd_image_hist_area = 95;
  r.Raw().rdb_hdr_wnd_lower_hist = 0.5f;
  r.Raw().rdb_hdr_wnd_high_hist = 99.5f;
  r.series.miro_compatible = 1;
  VoTest::SetText(r.series.miro_cfg_params, "cfg=1 ");
  EXPECT_EQ("12\\3\\a1\\s \\c3 \\95\\0.5\\99.5\\cfg=1",
            PrivateDicomUtils::ImageFilterParams(r.series, r.pixel));

  // A zero user length empties the whole text although every other field is still set.
  r.pixel.pix_user_length = 0;
  EXPECT_EQ("", PrivateDicomUtils::ImageFilterParams(r.series, r.pixel));
}

// Fermi width 0.05 prints as h=0.1 and eccentricity 0 as i=0.0, one decimal place; with
// compatibility 0 the first key text is empty, so the result starts with the separator.
TEST(PrivateDicomUtilsValuesTest, AdditionalFilteringParametersHaveTwoKeyTexts)
{
  ZeroRecords r;
  r.image.fermi_radius = 0.3f;
  r.image.fermi_width = 0.05f;
  r.image.fermi_ecc = 0.0f;
  EXPECT_EQ("\\rev=2;g=0.3;h=0.1;i=0.0",
            PrivateDicomUtils::AdditionalFilteringParams(r.image, r.series));

  // With compatibility 2 the first key text is filled: c and d with one decimal, f with two (0.5
  // as 0.50), and b and e in their shortest form.
  r.series.miro_compatible = 2;
  r.series.miro_filtering_mode = 1;
  r.series.miro_lambda = 0.5f;
  r.series.miro_tuning_factor_surface = 1.0f;
  r.series.miro_tuning_factor_body = 1.0f;
  r.series.miro_derived_cal_fraction = 0.25f;
  r.series.miro_derived_cal_reapodization = 0.5f;
  EXPECT_EQ("rev=2;a=1;b=0.5;c=1.0;d=1.0;e=0.25;f=0.50\\rev=2;g=0.3;h=0.1;i=0.0",
            PrivateDicomUtils::AdditionalFilteringParams(r.image, r.series));
}

// Type 0 gives an empty text, and type 1 gives the header with n=0 and three empty entries,
// although a pass set vector is stored.
TEST(PrivateDicomUtilsValuesTest, CalibrationVectorsOnlyForTypeTwo)
{
  ZeroRecords r;
  EXPECT_EQ("", PrivateDicomUtils::ThreeDCalData(r.series));
  r.series.parax_cal_type = 1;
  r.series.cal_pass_set_vector = 3123;
  EXPECT_EQ("rev=1;type=1;n=0\\\\\\", PrivateDicomUtils::ThreeDCalData(r.series));
  // With type 2 the stored 3123 and 21020 give n=3 and the lists 1;2;3 and 10;20, and the negative
  // weight vector gives an empty last entry.
  r.series.parax_cal_type = 2;
  r.series.cal_nex_vector = 21020;
  r.series.cal_weight_vector = -5;
  EXPECT_EQ("rev=1;type=2;n=3\\1;2;3\\10;20\\", PrivateDicomUtils::ThreeDCalData(r.series));
}

TEST(PrivateDicomUtilsValuesTest, AccelerationDetailsByParaxIndex)
{
  // Row i holds the expected accelerated flag and technique for index i; only indexes 0, 1 and 6
  // are not accelerated.
  char const* const expected[14][2] = {{"NO", ""},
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
                                       {"YES", "PARAX"}};
  for (int index = 0; index < 14; ++index)
  {
    // Sentinels preset so the test can tell whether the call wrote its outputs.
    std::string accelerated = "x";
    std::string technique = "y";
    PrivateDicomUtils::AccelDetails(index, accelerated, technique);
    EXPECT_EQ(expected[index][0], accelerated) << index;
    EXPECT_EQ(expected[index][1], technique) << index;
  }
  // Indexes out of the table's range leave both outputs unchanged, so the sentinels survive.
  for (int index : {14, -1})
  {
    std::string accelerated = "x";
    std::string technique = "y";
    PrivateDicomUtils::AccelDetails(index, accelerated, technique);
    EXPECT_EQ("x", accelerated) << index;
    EXPECT_EQ("y", technique) << index;
  }

  // The joined text holds threshold, parax index, series, scan and application (trailing space
  // kept), then the accelerated flag and technique.
  ZeroRecords r;
  r.Raw().rdb_hdr_parax_calthresh = 40;
  r.series.paraxcal_serno = 7;
  r.series.paraxcal_scnno = -2;
  VoTest::SetText(r.series.parax_appl, "ASSET ");
  // Index 14 leaves AccelDetails' outputs untouched, yet the text ends with NO and an empty
  // technique rather than leftover text.
  r.Raw().rdb_hdr_parax = 14;
  EXPECT_EQ("40\\14\\7\\-2\\ASSET \\NO\\",
            PrivateDicomUtils::AdditionalParaxData(r.series, r.pixel));
  r.Raw().rdb_hdr_parax = 11;
  EXPECT_EQ("40\\11\\7\\-2\\ASSET \\YES\\ZEB",
            PrivateDicomUtils::AdditionalParaxData(r.series, r.pixel));
}

TEST(PrivateDicomUtilsValuesTest, VoxelLocationByPulseSequence)
{
  ZeroRecords r;
  r.image.ctr_R = 1.5f;
  r.image.ctr_A = -2.0f;
  r.image.ctr_S = 3.0f;
  r.image.user8 = 4.0f;
  r.image.user9 = 5.0f;
  r.image.user10 = 6.0f;
  r.image.user11 = 7.0f;
  r.image.user12 = -8.0f;
  // 1e6 checks the exponent form, printed as 1e+06.
  r.image.user13 = 1e6f;
  for (short pseq : {33, 34, 35})
  {
    r.image.pseq = pseq;
    EXPECT_EQ("-1.5\\2\\3\\0\\0\\0", PrivateDicomUtils::VoxelLocation(r.image)) << pseq;
  }
  r.image.pseq = 36;
  EXPECT_EQ("-7\\8\\1e+06\\4\\5\\6", PrivateDicomUtils::VoxelLocation(r.image));
}

// Tags 0 and 4 read the parameters from the raw header (10, 20, 30) and tags 1 and 2 from the
// image record. Ratios appear only for tags 1 and 4: five values in six-decimal form, from user32
// to user36 of the image or of the raw header.
TEST(PrivateDicomUtilsValuesTest, SpectroscopyValuesByUsageTag)
{
  ZeroRecords r;
  r.image.user6 = 1.0f;
  r.image.user25 = 2.0f;
  r.image.user26 = 3.0f;
  r.image.user32 = 0.5f;
  r.image.user36 = -1.0f;
  r.Raw().rdb_hdr_user6 = 10.0f;
  r.Raw().rdb_hdr_user25 = 20.0f;
  r.Raw().rdb_hdr_user26 = 30.0f;
  r.Raw().rdb_hdr_user32 = 0.25f;
  struct Case
  {
    unsigned int tag;
    std::string params;
    std::string ratios;
  };
  Case const cases[] = {
      {0, "10\\20\\30", ""},
      {1, "1\\2\\3", "0.500000\\0.000000\\0.000000\\0.000000\\-1.000000"},
      {4, "10\\20\\30", "0.250000\\0.000000\\0.000000\\0.000000\\0.000000"},
      {2, "1\\2\\3", ""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.tag);
    // The records are shared across cases and only the tag changes, so every case reads the same
    // stored values.
    r.Raw().rdb_hdr_user_usage_tag = c.tag;
    EXPECT_EQ(c.params, PrivateDicomUtils::SpectroParams(r.image, r.pixel));
    EXPECT_EQ(c.ratios, PrivateDicomUtils::SpectroRatios(r.image, r.pixel));
  }
  // Each of the five floats comes out in six-decimal form, so 1/3 gives 0.333333.
  EXPECT_EQ("1.000000\\-2.500000\\0.000000\\0.333333\\100.000000",
            PrivateDicomUtils::SpectroQuantValues(1.0f, -2.5f, 0.0f, 1.0f / 3.0f, 100.0f));

  // The three prescan values are joined as integers, with the sign of -999 kept.
  r.Prescan().line_width = 12;
  r.Prescan().ws_flip = -999;
  r.Prescan().supp_lvl = 3;
  EXPECT_EQ("12\\-999\\3", PrivateDicomUtils::SpectroPrescanValues(r.pixel));
}

TEST(PrivateDicomUtilsValuesTest, SingleFieldValuesUnderTheirConditions)
{
  ZeroRecords r;
  r.image.pscopts = 7;
  r.Prescan().autoshim_status = 1;
  // The three cases show autoshim status 1 adding the value 2 to the options (0 gives 2, and 7
  // stays 7) and status 2 removing it (7 gives 5).
  EXPECT_EQ(7, PrivateDicomUtils::PreScanOptions(r.image, r.pixel));
  r.image.pscopts = 0;
  EXPECT_EQ(2, PrivateDicomUtils::PreScanOptions(r.image, r.pixel));
  r.image.pscopts = 7;
  r.Prescan().autoshim_status = 2;
  EXPECT_EQ(5, PrivateDicomUtils::PreScanOptions(r.image, r.pixel));

  // The stored eddy correction is reported only once bit 21 of the first collect-type field is
  // set; before that the text is "0".
  r.image.hoecc = 17;
  EXPECT_EQ("0", PrivateDicomUtils::EddyCorrection(r.image, r.pixel));
  r.Raw().rdb_hdr_data_collect_type1 = 1 << 21;
  EXPECT_EQ("17", PrivateDicomUtils::EddyCorrection(r.image, r.pixel));

  r.image.recoveryTime = 900;
  r.image.spokesPerSeg = 16;
  EXPECT_EQ("", PrivateDicomUtils::RecoveryTime(r.image));
  EXPECT_EQ("", PrivateDicomUtils::QueltData(r.image));
  // Recovery time and spokes per segment are reported only for pulse sequence 101; with sequence 0
  // both texts are empty.
  r.image.pseq = 101;
  EXPECT_EQ("900", PrivateDicomUtils::RecoveryTime(r.image));
  EXPECT_EQ("16", PrivateDicomUtils::QueltData(r.image));

  EXPECT_EQ("", PrivateDicomUtils::PrescanReuseStrings(r.pixel));
  // The expected text drops leading and trailing spaces, turns the control byte into a space and
  // keeps the backslash.
  VoTest::SetText(r.Prescan().psc_reuse_string, "  reuse\x01me\\now ");
  EXPECT_EQ("reuse me\\now", PrivateDicomUtils::PrescanReuseStrings(r.pixel));
}

TEST(PrivateDicomUtilsValuesTest, JoinedFieldsInTheirForms)
{
  ZeroRecords r;
  // Swing angle 250 is reported as 2.5 and lateral offset -15 as -1.5, that is, divided by 100 and
  // by 10.
  r.series.table_entry = 1;
  r.series.SwingAngle = 250;
  r.series.LateralOffset = -15;
  r.series.GradientCoil = 3;
  EXPECT_EQ("1\\2.5\\-1.5\\3", PrivateDicomUtils::ScannerTableEntry(r.series));

  r.image.b_value = 1000;
  r.image.iopt2 = -1;
  r.image.ihtagging = 2;
  r.image.ihtagspc = 3;
  EXPECT_EQ("1000\\-1\\2\\3", PrivateDicomUtils::SlopInt6To9(r.image));
  r.image.ihfcineim = 1;
  r.image.ihfcinent = 2;
  r.image.num_seg = 3;
  r.image.oprtarr = 4;
  r.image.averages = 5;
  r.image.station_index = 6;
  r.image.station_total = 7;
  r.image.iopt3 = 256;
  EXPECT_EQ("1\\2\\3\\4\\5\\6\\7\\256", PrivateDicomUtils::SlopInt10To17(r.image));

  // The 24 band values are printed in shortest form with six significant digits: -0 keeps its
  // sign, 1e6 becomes 1e+06 and 123456.7 rounds to 123457; the entries after the fifth are the
  // zeros SetBands wrote.
  SetBands(r.image, {1.5f, -0.0f, 1e6f, 0.0001f, 123456.7f});
  EXPECT_EQ(
      "1.5\\-0\\1e+06\\0.0001\\123457\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0",
      PrivateDicomUtils::UserFields(r.image));

  r.Raw().rdb_hdr_parax_R = 2.0f;
  r.Raw().rdb_hdr_parax_slice_R = 1.5f;
  EXPECT_EQ("2\\1.5", PrivateDicomUtils::ParaxRFactors(r.pixel));
}

TEST(PrivateDicomUtilsValuesTest, CodeTables)
{
  ZeroRecords r;
  // Codes 0 and 5 fall outside the four names and give empty text.
  char const* const phase[] = {"", "COL", "ROW", "CLL", "RWD", ""};
  for (short code = 0; code < 6; ++code)
  {
    r.image.freq_dir = code;
    EXPECT_EQ(phase[code], PrivateDicomUtils::InPlanePhaseEncoding(r.image)) << code;
  }
  // Codes 0 and 4 fall outside the three names and give empty text.
  char const* const content[] = {"", "PRODUCT", "RESEARCH", "SERVICE", ""};
  for (short code = 0; code < 5; ++code)
  {
    r.series.content_qualifn = code;
    EXPECT_EQ(content[code], PrivateDicomUtils::ContentQualification(r.series)) << code;
  }
  struct Labelling
  {
    short type;
    char const* contrast;
    char const* technique;
  };
  // Only label types 10 and 11 name an ASL contrast and technique; 12 and 1 give empty texts for
  // both.
  for (Labelling const& c :
       {Labelling{10, "PSEUDOCONTINUOUS", "3D pulsed continuous ASL technique"},
        Labelling{11, "CONTINUOUS", "3D continuous ASL technique"}, Labelling{12, "", ""},
        Labelling{1, "", ""}})
  {
    r.series.se_typ = c.type;
    EXPECT_EQ(c.contrast, PrivateDicomUtils::ASLContrastTechnique(r.series)) << c.type;
    EXPECT_EQ(c.technique, PrivateDicomUtils::LabellingTechnique(r.series)) << c.type;
  }
}

TEST(PrivateDicomUtilsValuesTest, HistogramAndUserBlocksAreTheirBytes)
{
  ZeroRecords r;
  // Each byte gets i*7 mod 251, so neighbouring offsets hold different bytes and a block copied
  // from a wrong offset would not compare equal.
  unsigned char* const bytes = reinterpret_cast<unsigned char*>(&r.pixel);
  for (std::size_t i = 0; i < sizeof(r.pixel); ++i)
  {
    bytes[i] = static_cast<unsigned char>(i * 7 % 251);
  }
  std::vector<char> const histogram = PrivateDicomUtils::Histogram(r.pixel);
  // The histogram is the 2068 bytes starting at offset 124 of the pixel record.
  ASSERT_EQ(2068u, histogram.size());
  EXPECT_EQ(0, std::memcmp(histogram.data(), bytes + 124, 2068));
  std::vector<char> const user = PrivateDicomUtils::UserData(r.pixel);
  // The user block is 7480 bytes from offset 2192 = 124 + 2068, so it follows the histogram
  // directly.
  ASSERT_EQ(7480u, user.size());
  EXPECT_EQ(0, std::memcmp(user.data(), bytes + 2192, 7480));
}

}  // namespace
