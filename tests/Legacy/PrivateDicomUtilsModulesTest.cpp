// The identity, study, IMPS, image, reliability, acquisition and private series modules filled
// from the header records of download data.
#include <climits>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "support/TempDirectory.h"

namespace
{

using VoRecon::DiffusionImageType;
using VoRecon::Legacy::PrivateDicomUtils;
namespace MR = VoDicom::MR;

boost::shared_ptr<VoRecon::Legacy::RvDownloadData> ModulesData()
{
  return VoTest::DownloadData(VoTest::ScanHeader());
}

TEST(PrivateDicomUtilsModulesTest, IdentityTextsAreCleanedAndTheEquipmentUidExpanded)
{
  auto const data = ModulesData();
  // Leading and trailing spaces and the 0x7f byte are dropped and each backslash becomes a space,
  // so this reads back as "SVC 01".
  VoTest::SetText(data->ExamData().service_id, "  SVC\\01\x7f ");
  VoTest::SetText(data->ExamData().mobile_loc, "M\\2");
  VoTest::SetText(data->ExamData().ex_suid, "S1\\A");
  // PackUid stores the UID in packed form, and Populate expands it back to dotted text.
  VoTest::PackUid(data->SeriesData().equipmnt_uid, "1.2.840.99.7");
  data->SeriesData().se_actual_dt = 1704190600;
  MR::PrivateIdentityModule module;
  // The module is marked dirty beforehand so the check after Populate shows the flag is left set.
  module.SetDirty();
  PrivateDicomUtils::Populate(module, *data);
  EXPECT_TRUE(module.IsDirty());
  EXPECT_EQ("DRAV_IDEN_01", module.PrivateCreator());
  EXPECT_EQ("S1 A", module.SuiteId());
  EXPECT_EQ("KESTA", module.ProductName());
  EXPECT_EQ("SVC 01", module.ServiceId());
  EXPECT_EQ("M 2", module.MobileLocation());
  EXPECT_EQ("1.2.840.99.7", module.EquipmentUid());
  // The image time comes from ScanHeader's image header; se_actual_dt feeds only the series time.
  EXPECT_EQ(1704190905, module.ImageActualDateTime());
  EXPECT_EQ(1704190600, module.SeriesActualDateTime());

  // A packed UID whose first byte is 0 is no UID, whatever follows.
  data->SeriesData().equipmnt_uid[0] = 0;
  // A copy of the image header passed as the third argument takes the place of the download data's
  // image header, so its im_actual_dt of 7 becomes the image time.
  _MRIMAGEDATATYPE image = data->ImageHeaderData();
  image.im_actual_dt = 7;
  PrivateDicomUtils::Populate(module, *data, image);
  EXPECT_EQ("", module.EquipmentUid());
  EXPECT_EQ(7, module.ImageActualDateTime());
}

TEST(PrivateDicomUtilsModulesTest, StudyAndImpsValues)
{
  auto const data = ModulesData();
  // The fractional part of firstaxtime is expected back, so the value is kept as a double and not
  // truncated.
  data->ExamData().firstaxtime = 1704190000.25;
  data->ExamData().ex_delta_cnt = -17;
  data->ExamData().study_status = 3;
  // Thresholds come from the image header even though the IMPS module is filled from the whole
  // download data.
  data->ImageHeaderData().thresh_min1 = -5;
  data->ImageHeaderData().thresh_max1 = 900;
  MR::PrivateStudyModule study;
  PrivateDicomUtils::Populate(study, *data);
  EXPECT_EQ(1704190000.25, study.FirstAxTime());
  EXPECT_EQ(-17, study.ExamDeltaCount());
  EXPECT_EQ(3, study.StudyStatus());
  MR::PrivateIMPSModule imps;
  PrivateDicomUtils::Populate(imps, *data);
  EXPECT_EQ(-5, imps.ThresholdMin1());
  EXPECT_EQ(900, imps.ThresholdMax1());
}

TEST(PrivateDicomUtilsModulesTest, ImageModuleTakesThePlaneLetterAndLocation)
{
  auto const data = ModulesData();
  _MRIMAGEDATATYPE& image = data->ImageHeaderData();
  image.imode = 2;
  // pseq 103 is translated, here to 59; PulseSequenceCodes lists the table.
  image.pseq = 103;
  // An iopt of -1 reads back as 0xFFFFFFFF, so the module holds imaging options as unsigned 32
  // bits.
  image.iopt = -1;
  image.plane = 4;
  // The dimensions are integers in the header and come back as floats.
  image.dim_X = 256;
  image.dim_Y = 192;
  image.nex = 0.5f;
  MR::PrivateImageModule module;
  // The plane letter and slice location are arguments rather than header fields; the letter
  // becomes the one-character PlaneCodeText.
  PrivateDicomUtils::Populate(module, *data, 'L', -12.5f);
  EXPECT_EQ(2, module.ImagingMode());
  EXPECT_EQ(59, module.PulseSequence());
  EXPECT_EQ(0xFFFFFFFFu, module.ImagingOptions());
  EXPECT_EQ(4, module.ScanPlane());
  EXPECT_EQ("L", module.PlaneCodeText());
  EXPECT_EQ(-12.5f, module.SliceLocation());
  EXPECT_EQ(256.0f, module.DimX());
  EXPECT_EQ(192.0f, module.DimY());
  EXPECT_EQ(0.5f, module.Nex());
}

TEST(PrivateDicomUtilsModulesTest, PulseSequenceCodes)
{
  struct Case
  {
    short pseq;
    int code;
  };
  // Each pair is a header pulse sequence and its translated code. Values with no translation, such
  // as 94 and 0, pass through unchanged, and -2 comes back as 65534, its unsigned 16-bit form.
  Case const cases[] = {{86, 56}, {87, 20}, {88, 22},  {89, 59}, {90, 22}, {91, 57},   {92, 13},
                        {93, 16}, {97, 19}, {103, 59}, {94, 94}, {0, 0},   {-2, 65534}};
  for (Case const& c : cases)
  {
    _MRIMAGEDATATYPE image{};
    image.pseq = c.pseq;
    EXPECT_EQ(c.code, PrivateDicomUtils::PulseSeq(image)) << c.pseq;
    // Stored in 16 bits, an untranslated code is the header's value again.
    MR::PrivateImageModule module;
    // This overload takes an image header alone, with no download data.
    PrivateDicomUtils::Populate(module, image, 'S', 0.0f);
    // Casting to short turns 65534 back into -2, which matches the 16-bit value the module
    // returns.
    EXPECT_EQ(static_cast<short>(c.code), module.PulseSequence()) << c.pseq;
  }
}

TEST(PrivateDicomUtilsModulesTest, DiffusionImageTypeCodes)
{
  struct Case
  {
    int type;
    int code;
  };
  // Types 6001 to 6010 each have a code. 0 and 6011, outside that range, fall back to 43, the same
  // code as 6007.
  Case const cases[] = {{6001, 3},  {6002, 4},  {6003, 5},  {6004, 14}, {6005, 15}, {6006, 16},
                        {6007, 43}, {6008, 44}, {6009, 45}, {6010, 46}, {0, 43},    {6011, 43}};
  for (Case const& c : cases)
  {
    // The int is cast to the enum, so values DiffusionImageType does not name are tried too.
    EXPECT_EQ(c.code, PrivateDicomUtils::TranslateDiffusionImageTypeValue(
                          static_cast<DiffusionImageType>(c.type)))
        << c.type;
  }
}

TEST(PrivateDicomUtilsModulesTest, ReliabilityValuesNarrowAndInFixedForm)
{
  // The header is value-initialised, so every field not set below is zero.
  _MRIMAGEDATATYPE image{};
  image.serrx = 1;
  // 70000 does not fit 16 bits: 70000 minus 65536 leaves 4464, the value the module keeps.
  image.imgrx = 70000;
  image.screenformat = 16;
  image.slquant = 30;
  image.gpre = -2;
  // Float fields are stored as text with six decimals, as %f prints them: 0.5 becomes "0.500000"
  // and 1e7 becomes "10000000.000000".
  image.x_axis_rot = 0.5f;
  image.y_axis_rot = -1.25f;
  image.z_axis_rot = 1e7f;
  image.numslabs = 2;
  image.locsperslab = 15;
  image.overlaps = 1;
  image.slop_int_4 = -4;
  image.dfax = 3;
  // One third checks rounding to six decimals, "0.333333".
  image.ihtagfa = 1.0f / 3.0f;
  image.ihtagor = 2.0f;
  image.ihbspti = 3.0f;
  image.rtia_timer = 4.0f;
  image.fps = 12.5f;
  MR::PrivateReliabilityModule module;
  PrivateDicomUtils::Populate(module, image);
  EXPECT_EQ(1, module.SeriesRx());
  EXPECT_EQ(4464, module.ImageRx());
  EXPECT_EQ(16, module.ScreenFormat());
  EXPECT_EQ(30, module.SliceQuantity());
  EXPECT_EQ(-2, module.Gpre());
  EXPECT_EQ("0.500000", module.XAxisRotation());
  EXPECT_EQ("-1.250000", module.YAxisRotation());
  EXPECT_EQ("10000000.000000", module.ZAxisRotation());
  EXPECT_EQ(2, module.NumberOfSlabs());
  EXPECT_EQ(15, module.LocationsPerSlab());
  EXPECT_EQ(1, module.Overlaps());
  EXPECT_EQ(-4, module.SlopInt4());
  EXPECT_EQ(3, module.Dfax());
  EXPECT_EQ("0.333333", module.IhTagFa());
  EXPECT_EQ("2.000000", module.IhTagOr());
  EXPECT_EQ("3.000000", module.IhBspti());
  EXPECT_EQ("4.000000", module.RtiaTimer());
  EXPECT_EQ("12.500000", module.Fps());
}

TEST(PrivateDicomUtilsModulesTest, AcquisitionValuesFromSeriesImageAndPrescan)
{
  // The synthetic pfile is edited before download data is made from it, so the series, image and
  // prescan records all carry these values.
  VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
  _SERIESDATATYPE& series = pfile.Header().rdb_hdr_series;
  _MRIMAGEDATATYPE& image = pfile.Header().rdb_hdr_image;
  _PRESCAN_HEADER& prescan = pfile.Header().rdb_hdr_ps;
  series.lmhor = -7.5f;
  series.se_contrast = 1;
  series.se_pseq = 3;
  series.se_plane = 2;
  series.start_ras = 'R';
  series.start_loc = 10.0f;
  series.end_ras = 'L';
  series.end_loc = -10.0f;
  // A negative te2 keeps its sign in the text, "-20000".
  image.te2 = -20000;
  image.mindat = 12;
  // rawrunnum 100 plus the 7 passed to Populate gives the expected 107.
  image.rawrunnum = 100;
  // A zero PSD time is written as the epoch in the 14-digit date-time text form.
  image.psd_datetime = 0;
  // A 33-character name is expected whole, with no cut.
  VoTest::SetText(image.psdname, std::string(33, 'p'));
  VoTest::SetText(image.psd_iname, " in\\ame\x01");
  VoTest::SetText(image.proj_name, "proj");
  image.user0 = 1.0f;
  image.user11 = 0.125f;
  image.user22 = -2.0f;
  image.user23 = 23.0f;
  image.user24 = 24.0f;
  image.proj_ang = 90.0f;
  image.satxloc1 = 1;
  image.thk_disclmr = 12;
  image.frac_echo = 1;
  // fphase of 70000 narrows to 4464 in 16 bits, as does aps_or_mps below.
  image.fphase = 70000;
  // cal_fldstr keeps 4000000000 as an unsigned number, while aps_freq, the same number, is stored
  // as decimal text.
  image.cal_fldstr = 4000000000u;
  // mps_r1 of 65549 keeps its low 16 bits, 13; mps_bitmap of 65537 likewise keeps 1.
  prescan.mps_r1 = 65536 + 13;
  prescan.mps_r2 = -1;
  prescan.aps_freq = 4000000000u;
  prescan.aps_or_mps = 70000;
  prescan.mps_bitmap = 65537;
  prescan.mps_tg = -3;
  auto const data = VoTest::DownloadData(pfile);

  MR::PrivateAcquisitionModule module;
  PrivateDicomUtils::Populate(module, *data, 7);
  EXPECT_EQ("-7.500000", module.HorizontalLandmark());
  EXPECT_EQ(1, module.SeriesContrast());
  EXPECT_EQ(3, module.SeriesPulseSequence());
  EXPECT_EQ(2, module.SeriesPlane());
  EXPECT_EQ("R", module.StartRas());
  EXPECT_EQ("10.000000", module.StartLocation());
  EXPECT_EQ("L", module.EndRas());
  EXPECT_EQ("-10.000000", module.EndLocation());
  EXPECT_EQ("-20000", module.Te2());
  EXPECT_EQ("12", module.MinDat());
  EXPECT_EQ(107, module.RawDataRunNumber());
  EXPECT_EQ("19700101000000", module.PsdDateTime());
  EXPECT_EQ(std::string(33, 'p'), module.PsdName());
  EXPECT_EQ(" in\\ame\x01", module.PsdIName());  // field text: not cleaned
  EXPECT_EQ("proj", module.ProjectionName());
  EXPECT_EQ("1.000000", module.User0());
  EXPECT_EQ("0.125000", module.User11());
  EXPECT_EQ("-2.000000", module.User22());
  EXPECT_EQ("23.000000", module.User23());
  EXPECT_EQ("24.000000", module.User24());
  EXPECT_EQ("90.000000", module.ProjectionAngle());
  EXPECT_EQ(1, module.SatXLocation1());
  EXPECT_EQ(12, module.ThicknessDisclaimer());
  EXPECT_EQ(1, module.FractionalEcho());
  EXPECT_EQ(4464, module.FPhase());
  EXPECT_EQ(4000000000u, module.CalFieldStrength());
  EXPECT_EQ(13, module.MpsR1());
  EXPECT_EQ(-1, module.MpsR2());
  EXPECT_EQ("4000000000", module.ApsFrequency());
  EXPECT_EQ(4464, module.ApsOrMps());
  EXPECT_EQ(1, module.MpsBitmap());
  EXPECT_EQ("-3", module.MpsTg());
  // The expected value is 100 and INT_MAX added with 32-bit wraparound.
  EXPECT_EQ(INT_MIN + 99, PrivateDicomUtils::RawDataRunNumber(image, INT_MAX));
}

TEST(PrivateDicomUtilsModulesTest, AcquisitionConditionsLeaveTheNewModulesValues)
{
  struct Case
  {
    char const* name;
    short seriesPulseSequence;
    int iopt2;
    int apsOrMps;
    short fracEcho;
    bool startEnd;
  };
  // Start and end RAS and locations stay empty when the series pulse sequence is 45 or bit 10
  // (0x400) of iopt2 is set. 0x3FF holds only bits 0 to 9, so the last case keeps them. Negative
  // aps_or_mps and frac_echo are stored as 0.
  Case const cases[] = {
      {"all stored", 3, 0, 5, 2, true},
      {"series pulse sequence 45", 45, 0, 5, 2, false},
      {"iopt2 bit 10", 3, 0x400 | 1, 5, 2, false},
      {"negative aps_or_mps and frac_echo", 3, 0x3FF, -1, -1, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
    _SERIESDATATYPE& series = pfile.Header().rdb_hdr_series;
    series.se_pseq = c.seriesPulseSequence;
    series.start_ras = 'S';
    series.start_loc = 1.0f;
    series.end_ras = 'I';
    series.end_loc = 2.0f;
    pfile.Header().rdb_hdr_ps.aps_or_mps = c.apsOrMps;
    // The image record given, not the download data's, decides.
    _MRIMAGEDATATYPE image = pfile.Header().rdb_hdr_image;
    image.iopt2 = c.iopt2;
    image.frac_echo = c.fracEcho;
    MR::PrivateAcquisitionModule module;
    // The image copy is passed last. The run-number argument 0 adds nothing.
    PrivateDicomUtils::Populate(module, *VoTest::DownloadData(pfile), 0, image);
    EXPECT_EQ(c.startEnd ? "S" : "", module.StartRas());
    EXPECT_EQ(c.startEnd ? "1.000000" : "", module.StartLocation());
    EXPECT_EQ(c.startEnd ? "I" : "", module.EndRas());
    EXPECT_EQ(c.startEnd ? "2.000000" : "", module.EndLocation());
    // The expected value is the case's own value when it is not negative, else 0.
    EXPECT_EQ(c.apsOrMps >= 0 ? c.apsOrMps : 0, module.ApsOrMps());
    EXPECT_EQ(c.fracEcho >= 0 ? c.fracEcho : 0, module.FractionalEcho());
  }
}

TEST(PrivateDicomUtilsModulesTest, SeriesModuleCountsSystemIdAndProtocol)
{
  // SideFileDirectories points side-file lookups at the temporary directory for as long as it
  // lives.
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  {
    // The name must match the exam and series numbers of ScanHeader's records for ProtocolData to
    // find the file.
    std::ofstream out((directory / "Ex1234Ser5Rx.prot").string(), std::ios::binary);
    out << "protocol";
  }
  auto const data = ModulesData();
  _SERIESDATATYPE& series = data->SeriesData();
  // ProtocolData reads once per series UID, so a UID of this test's own keeps another test's
  // cached protocol from being returned.
  VoTest::SetText(series.series_uid, "uid-series-module");
  series.se_pseq = 3;
  series.se_numimages = 30;
  series.se_lndmrkcnt = 4;
  series.se_nacq = 2;
  series.se_delta_cnt = 9;
  series.se_complete = 1;
  series.se_numarch = 5;
  series.se_imagect = 28;
  // For PrSysId, the spaces and the control byte are dropped as for the identity texts, but the
  // backslash stays.
  VoTest::SetText(series.pr_sysid, " PR\\SYS\x02 ");
  MR::PrivateSeriesModule module;
  PrivateDicomUtils::Populate(module, *data);
  EXPECT_EQ(3, module.SeriesPulseSequence());
  EXPECT_EQ(30, module.NumberOfImages());
  EXPECT_EQ(4, module.LandmarkCount());
  EXPECT_EQ(2, module.NumberOfAcquisitions());
  EXPECT_EQ(9, module.SeriesDeltaCount());
  EXPECT_EQ(1, module.SeriesComplete());
  EXPECT_EQ(5, module.NumberArchived());
  EXPECT_EQ(28, module.ImageCount());
  EXPECT_EQ("PR\\SYS", module.PrSysId());  // Ascii keeps the backslash
  EXPECT_EQ("protocol", std::string(module.ProtocolData().begin(), module.ProtocolData().end()));
}

}  // namespace
