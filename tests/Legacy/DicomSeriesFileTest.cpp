// Image series written from a synthetic raw header and side files: file names and numbering,
// the validator's report, and every maker-private block read back with pydicom.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Legacy/DicomImage.h"
#include "Legacy/DicomSeries.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/DicomReaders.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using Series = VoRecon::Legacy::DicomSeries;
using Values = std::map<std::string, std::string>;

// ScanHeader with a value in most fields the private modules take, an fMRI paradigm, and the
// series UID that keys the side-file caches.
VoTest::SyntheticPfile PrivateScanHeader()
{
  VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
  _POOL_HEADER& header = pfile.Header();
  _EXAMDATATYPE& exam = header.rdb_hdr_exam;
  VoTest::SetText(exam.service_id, " SVC\\01 ");
  VoTest::SetText(exam.mobile_loc, "M2");
  exam.firstaxtime = 1704190000.5;
  exam.ex_delta_cnt = 17;
  exam.study_status = 3;

  _SERIESDATATYPE& series = header.rdb_hdr_series;
  VoTest::PackUid(series.equipmnt_uid, "1.2.840.99.7");
  VoTest::PackUid(series.series_uid, "1.2.3.4.5");
  series.se_actual_dt = 1704190600;
  series.lmhor = 12.5f;
  series.se_contrast = 1;
  series.se_pseq = 3;
  series.se_plane = 2;
  series.start_ras = 'S';
  series.start_loc = -30.25f;
  series.end_ras = 'I';
  series.end_loc = 40.0f;
  series.se_lndmrkcnt = 4;
  series.se_nacq = 1;
  series.se_delta_cnt = 9;
  series.se_complete = 1;
  series.se_numarch = 2;
  series.se_imagect = 30;
  VoTest::SetText(series.pr_sysid, "PR\x01SYS");
  series.table_entry = 1;
  series.SwingAngle = 250;
  series.LateralOffset = -15;
  series.GradientCoil = 3;
  series.content_qualifn = 1;
  series.BWRT = 1;
  VoTest::SetText(series.PdgmStr, "Tap\\ping");
  VoTest::SetText(series.PdgmDesc, "finger tapping");
  VoTest::SetText(series.PdgmUID, "1.2.3");
  series.ExpType = 2;
  series.TrRest = 10;
  series.TrActive = 12;
  series.DumAcq = 4;
  VoTest::SetText(series.ApplName, "BrainWave");
  VoTest::SetText(series.ApplVer, "2.1");

  _MRIMAGEDATATYPE& image = header.rdb_hdr_image;
  image.thresh_min1 = -5;
  image.thresh_max1 = 900;
  image.plane = 2;
  image.serrx = 1;
  image.imgrx = 70000;
  image.screenformat = 16;
  image.slquant = 30;
  image.gpre = 2;
  image.x_axis_rot = 0.5f;
  image.numslabs = 1;
  image.locsperslab = 30;
  image.fps = 12.5f;
  image.dfov_rect = 240.0f;
  image.sctime = 180.5f;
  image.numecho = 1;
  image.contig = 1;
  image.sarpeak = 0.25f;
  image.reptime = 3000.0f;
  image.imgpcyc = 1;
  image.rawrunnum = 100;
  image.psd_datetime = 1704190272;  // 2024-01-02 10:11:12
  VoTest::SetText(image.psd_iname, "epi2_i");
  image.user0 = 1.5f;
  image.user22 = -2.0f;
  image.cal_fldstr = 30000;
  image.fphase = 20;
  image.vencscale = 1.0f;
  image.pscopts = 1;
  image.interleaves = 1;
  VoTest::SetText(image.filter_mode, "FERMI");
  VoTest::SetText(image.usedCoilData, "HEAD");
  VoTest::SetText(image.Vocname, "HeadCoil8");
  image.RegressorVal = 0.5f;
  image.delAcq = 2500000;
  image.rxmbloblen = 6;
  VoTest::SetText(image.rxmpath, "/usr/g/mrraw/fmri.blk");

  _PRESCAN_HEADER& prescan = header.rdb_hdr_ps;
  prescan.mps_r1 = 13;
  prescan.mps_r2 = 30;
  prescan.mps_tg = 120;
  prescan.aps_freq = 127700000;
  prescan.aps_tg = 110;
  prescan.aps_r1 = 13;
  prescan.aps_r2 = 30;
  prescan.aps_or_mps = 1;
  prescan.xshim = 5;
  prescan.yshim = -3;
  prescan.zshim = 2;
  prescan.autoshim_status = 1;
  return pfile;
}

boost::shared_ptr<VoRecon::Legacy::RvDownloadData> PrivateScan()
{
  return VoTest::DownloadData(PrivateScanHeader());
}

// The path the image-finalising step gives an image: the unadjusted number, five digits.
boost::filesystem::path ImagePath(boost::filesystem::path const& directory, int imageNumber)
{
  // Thirty-two bytes hold "Image_", the digits and ".dcm". %05d pads to at least five digits, so
  // image 0 becomes Image_00000.dcm and image 12 becomes Image_00012.dcm.
  char name[32];
  std::snprintf(name, sizeof(name), "Image_%05d.dcm", imageNumber);
  return directory / "dicomImages" / name;
}

// Pairs an odd private group with the creator string that reserves its block. The tests pass both
// to the pydicom reader to read that block back.
struct PrivateGroup
{
  unsigned short group;
  char const* creator;
};

// The eight maker-private groups that the validator test reads back, each with its creator.
PrivateGroup const PrivateGroups[] = {
    {0x0009, "DRAV_IDEN_01"}, {0x0019, "DRAV_ACQU_01"}, {0x0021, "DRAV_RELA_01"},
    {0x0023, "DRAV_STDY_01"}, {0x0025, "DRAV_SERS_01"}, {0x0027, "DRAV_IMAG_01"},
    {0x0029, "DRAV_IMPS_01"}, {0x0043, "DRAV_PARM_01"},
};

// Checks only the tags listed in expected, so extra elements in actual never fail. ASSERT_NE
// returns from this helper alone, so a missing tag skips the rest of that call's list but not the
// calling test.
void ExpectValues(Values const& actual, Values const& expected)
{
  for (auto const& [tag, value] : expected)
  {
    auto const found = actual.find(tag);
    ASSERT_NE(actual.end(), found) << tag;
    EXPECT_EQ(value, found->second) << tag;
  }
}

class DicomSeriesFileTest : public ::testing::Test
{
protected:
  // Writes the three side files a save looks up. The sysconf and protocol names carry exam 1234
  // and series 5, the numbers the scan header is expected to hold (study "1234", series 5 × 100 =
  // 500). The protocol text is built with an explicit length so that its NUL byte stays in the six
  // bytes.
  void SetUp() override
  {
    VoTest::WriteFile(myDirectory / "sysconf.1234-5-1.tmp", "Gradient: XRM\nCoil: 32ch\n");
    VoTest::WriteFile(myDirectory / "Ex1234Ser5Rx.prot", std::string("PROT\0\x01", 6));
    VoTest::WriteFile(myDirectory / "fmri.blk", "FMRIBLOCKDATA");
  }

  VoTest::TempDirectory myDirectory;
  // Declared after myDirectory, so it is built from an existing path and released before the
  // directory goes.
  VoTest::SideFileDirectories mySideFiles{{myDirectory.Path()}};
};

TEST_F(DicomSeriesFileTest, ImagesAreNumberedFilesOfOneSeries)
{
  // Each of the three images below goes through the same const series.
  auto const data = PrivateScan();
  Series const series(data, Series::SeriesNumberingScheme::SeriesNumberTimes100,
                      Series::StudyNumberingScheme::ExamNumber,
                      Series::ImageNumberingScheme::OneBased);
  for (int n = 0; n < 3; ++n)
  {
    // The file name takes the unadjusted n, while the instance number inside is one-based.
    // Image_00000.dcm therefore holds instance 1.
    series.SaveImage(ImagePath(myDirectory.Path(), n), VoTest::Ramp(8, 6), n,
                     VoTest::AxialCorners());
  }

  std::set<std::string> names;
  for (auto const& entry :
       boost::filesystem::directory_iterator(myDirectory.Path() / "dicomImages"))
  {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ((std::set<std::string>{"Image_00000.dcm", "Image_00001.dcm", "Image_00002.dcm"}),
            names);

  std::set<std::string> instances;
  std::string seriesUid;
  for (int n = 0; n < 3; ++n)
  {
    SCOPED_TRACE(n);
    Values const values = VoDicomTest::ReadWithPydicom(
        ImagePath(myDirectory.Path(), n),
        {"0020,0013", "0020,0011", "0020,0010", "0020,000E", "0008,0018", "0019,10A2"});
    // OneBased adds one: n = 0 gives 1, n = 2 gives 3.
    EXPECT_EQ("IS " + std::to_string(n + 1), values.at("0020,0013"));
    // rawrunnum is 100 in the header. Image 0 is expected as 101 and image 2 as 103.
    EXPECT_EQ("SL " + std::to_string(101 + n), values.at("0019,10A2"));
    // The header's series 5 under SeriesNumberTimes100 gives 500.
    EXPECT_EQ("IS 500", values.at("0020,0011"));
    EXPECT_EQ("SH 1234", values.at("0020,0010"));
    if (n == 0)
    {
      // The first image's series UID is the reference that the two later images must match.
      seriesUid = values.at("0020,000E");
    }
    EXPECT_EQ(seriesUid, values.at("0020,000E"));
    instances.insert(values.at("0008,0018"));
  }
  // Three distinct SOP instance UIDs: no image reuses another's.
  EXPECT_EQ(3u, instances.size());
}

// A file-size limit of half an image (SIGXFSZ ignored, so that the write fails with EFBIG as
// on a full disk): the save names the file and the system's reason after the fixed text, the
// image written before keeps its bytes, nothing else is left in the directory, and the series
// saves again once there is room. 0 on success; the failure on standard error otherwise.
int CheckSaveBeyondTheFileSizeLimit(boost::filesystem::path const& directory)
{
  char const* const program[] = {"DicomSeriesFileTest"};
  // Runs in a death-test child, which needs its own command line before a series is made.
  VoSystem::ProgramOptions().SetupCommandLine(1, program);
  // This is not a fixture, so it registers the side-file directory itself for the saves below.
  VoTest::SideFileDirectories const sideFiles({directory});
  Series const series(5, PrivateScan(), Series::StudyNumberingScheme::ExamNumber,
                      Series::ImageNumberingScheme::OneBased);
  boost::filesystem::path const file = ImagePath(directory, 0);
  series.SaveImage(file, VoTest::Ramp(8, 6), 0, VoTest::AxialCorners());
  std::string const earlier = VoTest::ReadFile(file);
  // Ignoring SIGXFSZ keeps the process alive past the limit, so the write returns EFBIG and the
  // save has to report it.
  std::signal(SIGXFSZ, SIG_IGN);
  // The soft limit is half the first image's size, so a second full image cannot fit. The hard
  // limit stays unlimited so the soft limit can be raised again further down.
  struct rlimit limit = {earlier.size() / 2, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
  {
    std::fprintf(stderr, "setrlimit failed\n");
    return 1;
  }
  // Saves image 1 over the existing file, which must fail under the limit.
  std::string const message = VoTest::ErrorOf<std::runtime_error>(
      [&] { series.SaveImage(file, VoTest::Ramp(8, 6), 1, VoTest::AxialCorners()); });
  // Printed so that the death test's regex sees the message on standard error.
  std::fprintf(stderr, "%s\n", message.c_str());
  // The fixed text, then the path in brackets, then strerror(EFBIG).
  if (message != "Cannot save the File! [" + file.string() + "]: File too large")
  {
    return 2;
  }
  // The earlier image keeps its exact bytes, and no partial or extra file remains beside it.
  if (VoTest::ReadFile(file) != earlier ||
      VoTest::ListTree(file.parent_path()) != std::vector<std::string>{"Image_00000.dcm"})
  {
    return 3;
  }
  // Lifts the soft limit again. Without this, the save below would fail the same way.
  limit.rlim_cur = RLIM_INFINITY;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  series.SaveImage(ImagePath(directory, 1), VoTest::Ramp(8, 6), 1, VoTest::AxialCorners());
  // Each failing step returns its own code (1 to 4), so a non-zero exit shows which check broke.
  return VoTest::ListTree(file.parent_path()) ==
                 std::vector<std::string>{"Image_00000.dcm", "Image_00001.dcm"}
             ? 0
             : 4;
}

// In the child of a death test, which sets its command line up itself.
TEST(DicomSeriesFileDeathTest, ASaveBeyondTheFileSizeLimitNamesTheFileAndTheReason)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The directory is made in the parent, and the child works inside it.
  VoTest::TempDirectory const directory;
  // The regex escapes the bracket. It matches the message printed at the end of the failed save.
  EXPECT_EXIT(std::exit(CheckSaveBeyondTheFileSizeLimit(directory.Path())),
              ::testing::ExitedWithCode(0), "Image_00000.dcm\\]: File too large");
}

TEST_F(DicomSeriesFileTest, PrivateBlocksPassTheValidatorAndReadBack)
{
  auto const data = PrivateScan();
  // The series number 5 is given directly, not derived from a scheme.
  Series const series(5, data, Series::StudyNumberingScheme::ExamNumber,
                      Series::ImageNumberingScheme::OneBased);
  boost::filesystem::path const file = ImagePath(myDirectory.Path(), 0);
  series.SaveImage(file, VoTest::Ramp(8, 6), 0, VoTest::AxialCorners());

  // dciodvfy must report no errors at all for the private blocks.
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));

  std::map<unsigned short, Values> blocks;
  for (PrivateGroup const& group : PrivateGroups)
  {
    // Each block is read under its own creator, so one map of values is kept per group.
    blocks[group.group] =
        VoDicomTest::ReadPrivateBlockWithPydicom(file, group.group, group.creator);
  }
  EXPECT_EQ((Values{{"0009,0010", "LO DRAV_IDEN_01"},
                    {"0009,1002", "SH S1"},
                    {"0009,1004", "SH KESTA"},
                    {"0009,1027", "SL 1704190905"},
                    {"0009,1030", "SH SVC 01"},
                    {"0009,1031", "SH M2"},
                    {"0009,10E3", "UI 1.2.840.99.7"},
                    {"0009,10E9", "SL 1704190600"}}),
            blocks[0x0009]);
  // 0021,1036 expects SS 4464, the imgrx of 70000 reduced by 65536 to fit 16 bits.
  EXPECT_EQ((Values{{"0021,0010", "LO DRAV_RELA_01"},
                    {"0021,1035", "SS 1"},
                    {"0021,1036", "SS 4464"},
                    {"0021,1037", "SS 16"},
                    {"0021,104F", "SS 30"},
                    {"0021,1050", "SS 2"},
                    {"0021,1051", "DS 0.500000"},
                    {"0021,1052", "DS 0.000000"},
                    {"0021,1053", "DS 0.000000"},
                    {"0021,1056", "SL 1"},
                    {"0021,1057", "SL 30"},
                    {"0021,1058", "SL 0"},
                    {"0021,1059", "SL 0"},
                    {"0021,105A", "SL 0"},
                    {"0021,105B", "DS 0.000000"},
                    {"0021,105C", "DS 0.000000"},
                    {"0021,105D", "DS 0.000000"},
                    {"0021,105E", "DS 0.000000"},
                    {"0021,105F", "DS 12.500000"}}),
            blocks[0x0021]);
  EXPECT_EQ((Values{{"0023,0010", "LO DRAV_STDY_01"},
                    {"0023,1070", "FD 1704190000.5"},
                    {"0023,1074", "SL 17"},
                    {"0023,107D", "SS 3"}}),
            blocks[0x0023]);
  EXPECT_EQ((Values{{"0025,0010", "LO DRAV_SERS_01"},
                    {"0025,1006", "SS 3"},
                    {"0025,1007", "SL 30"},
                    {"0025,1010", "SL 4"},
                    {"0025,1011", "SS 1"},
                    {"0025,1014", "SL 9"},
                    {"0025,1017", "SL 1"},
                    {"0025,1018", "SL 2"},
                    {"0025,1019", "SL 30"},
                    {"0025,101A", "SH PR SYS"},
                    {"0025,101B", "OB 50524f540001"}}),  // the protocol file's six bytes
            blocks[0x0025]);
  // 0027,1040 "S" and 0027,1041 20.0 come from the scan header's values, not from the ones set
  // above.
  EXPECT_EQ((Values{{"0027,0010", "LO DRAV_IMAG_01"},
                    {"0027,1031", "SS 1"},
                    {"0027,1032", "SS 0"},
                    {"0027,1033", "UL 67108864"},
                    {"0027,1035", "SS 2"},
                    {"0027,1040", "SH S"},
                    {"0027,1041", "FL 20.0"},
                    {"0027,1060", "FL 128.0"},
                    {"0027,1061", "FL 128.0"},
                    {"0027,1062", "FL 1.0"}}),
            blocks[0x0027]);
  EXPECT_EQ(
      (Values{{"0029,0010", "LO DRAV_IMPS_01"}, {"0029,1015", "SL -5"}, {"0029,1016", "SL 900"}}),
      blocks[0x0029]);

  // Every element of the acquisition group is written; the start and end locations too.
  EXPECT_EQ(90u, blocks[0x0019].size());  // the creator and 89 elements
  ExpectValues(blocks[0x0019], {{"0019,0010", "LO DRAV_ACQU_01"},
                                {"0019,100F", "DS 12.500000"},
                                {"0019,1011", "SS 1"},
                                {"0019,1012", "SS 3"},
                                {"0019,1017", "SS 2"},
                                {"0019,1018", "LO S"},
                                {"0019,1019", "DS -30.250000"},
                                {"0019,101A", "LO I"},
                                {"0019,101B", "DS 40.000000"},
                                {"0019,101E", "DS 240.000000"},
                                {"0019,105A", "FL 180.5"},
                                {"0019,107D", "DS 0"},
                                {"0019,1084", "DS 0.250000"},
                                {"0019,1087", "DS 3000.000000"},
                                {"0019,108A", "SS 13"},
                                {"0019,108B", "SS 30"},
                                {"0019,1093", "DS 127700000"},
                                {"0019,1094", "SS 110"},
                                {"0019,109C", "LO epi2"},
                                {"0019,109D", "DT 20240102101112"},
                                {"0019,109E", "LO epi2_i"},
                                {"0019,10A2", "SL 101"},
                                {"0019,10A3", "UL 30000"},
                                {"0019,10A4", "SS 1"},
                                {"0019,10A7", "DS 1.500000"},
                                {"0019,10BD", "DS -2.000000"},
                                {"0019,10CE", "SS 1"},
                                {"0019,10E2", "DS 1.000000"},
                                {"0019,10F2", "SS 20"},
                                {"0019,10F9", "DS 120"}});

  // Looks up only the creator and the elements listed below. Elements that depend on scan
  // conditions are checked for absence at the end.
  Values const& parameters = blocks[0x0043];
  ExpectValues(parameters, {{"0043,0010", "LO DRAV_PARM_01"},
                            {"0043,1001", "SS 3"},  // pscopts 1 with autoshim: bit 1 set
                            {"0043,1002", "SS 5"},
                            {"0043,1003", "SS -3"},
                            {"0043,1004", "SS 2"},
                            {"0043,102D", "SH FERMI"},
                            {"0043,106F", "DS 1\\2.5\\-1.5\\3"},
                            {"0043,1070", "LO Tap ping"},
                            {"0043,1071", "ST finger tapping"},
                            {"0043,1072", "UI 1.2.3"},
                            {"0043,1073", "US 2"},
                            {"0043,1074", "US 10"},
                            {"0043,1075", "US 12"},
                            {"0043,1076", "US 4"},
                            {"0043,1077", "SH BrainWave"},
                            {"0043,1078", "SH 2.1"},
                            {"0043,1079", "US 30"},
                            {"0043,107A", "US 20"},
                            {"0043,107B", "FL 0.5"},
                            {"0043,107C", "FL 2.5"},
                            {"0043,1080", "LO HEAD"},
                            {"0043,1081", "LO HeadCoil8"},
                            {"0043,1082", "LO Gradient: XRM Coil: 32ch"},
                            {"0043,1084", "LO 0\\0\\0\\0\\\\NO\\"},
                            {"0043,1089", "LO IEC\\IEC_NORMAL\\IEC_NORMAL"},
                            {"0043,108A", "CS COL"},
                            {"0043,108B", "OB 464d5249424c"},  // the first six bytes of the block
                            {"0043,1090", "LO WHOLE_BODY_6_MIN"},
                            {"0043,1091", "DS 1.25"},
                            {"0043,1096", "CS PRODUCT"},
                            {"0043,1097", "LO \\\\\\\\\\100\\0\\0\\"},
                            {"0043,109A", "IS "},
                            {"0043,10AA", "LO \\rev=2;g=0.0;h=0.0;i=0.0"},
                            {"0043,10B3", "DS 0"}});
  // Hex text of the OB value. The first 19 characters are "OB " plus 16 hex digits, which is eight
  // bytes.
  EXPECT_EQ("OB " + std::string("0100000000000000"), parameters.at("0043,1029").substr(0, 19));
  // Two hex digits per byte after the three-character prefix: 3 + 2 × 2068 characters means a
  // 2068-byte value.
  EXPECT_EQ(3u + 2u * 2068u, parameters.at("0043,1029").size());
  // The same count for 0043,102A: 7480 bytes.
  EXPECT_EQ(3u + 2u * 7480u, parameters.at("0043,102A").size());
  // Written only under conditions this scan does not meet.
  for (char const* absent :
       {"0043,1088", "0043,108C", "0043,108D", "0043,108E", "0043,108F", "0043,1093",
        "0043,1094", "0043,1098", "0043,109B", "0043,10A2", "0043,10A3", "0043,10A4",
        "0043,10A5", "0043,10A6", "0043,10A7", "0043,10A8", "0043,10A9", "0043,10AB",
        "0043,10AD", "0043,10B0", "0043,10B1", "0043,10BD"})
  {
    // count is 0 only when the reader returned no such element.
    EXPECT_EQ(0u, parameters.count(absent)) << absent;
  }
}

// A research spectroscopy scan with every conditional value of the parameter group present.
TEST_F(DicomSeriesFileTest, ConditionalParameterValuesPassTheValidator)
{
  // Starts from the full private header and sets the fields that switch on the conditional
  // elements of the 0043 group.
  VoTest::SyntheticPfile pfile = PrivateScanHeader();
  _MRIMAGEDATATYPE& image = pfile.Header().rdb_hdr_image;
  _SERIESDATATYPE& record = pfile.Header().rdb_hdr_series;
  _RDB_HEADER_REC& raw = pfile.Header().rdb_hdr_rec;
  _PRESCAN_HEADER& prescan = pfile.Header().rdb_hdr_ps;
  // The imode and pseq values, together with the research content qualifier below, mark the scan
  // as research spectroscopy in this test's name.
  image.imode = 6;
  image.pseq = 101;
  image.osf = 1.0f;
  image.recoveryTime = 900;
  image.spokesPerSeg = 16;
  image.vas_collapse = 39;
  image.driver_freq = 60;
  image.MEG_dir = 2;
  image.menc = 1.5f;
  // Read back as 0043,10A5 IS 1500.
  image.label_duration = 1500;
  image.rescan_time = 5;
  image.iopt3 = 0x100;
  image.excitation_mode = 2;
  image.hoecc = 7;
  image.VyxAccel = 3;
  image.number_of_slice_groups = 2;
  image.sarDefinition = 5;
  // Expected as the second value of 0043,1091, after the 1.25 that the base header already yields.
  image.sarValues[2] = 0.75f;
  image.user29 = 0.0f;
  image.user30 = 0.0f;
  image.user31 = 2.0f;
  image.user32 = 5.0f;
  // Read back as 0043,1088. The next UID goes to 0043,1098.
  VoTest::PackUid(image.mirocalseriesuid, "1.2.840.99.21");
  VoTest::PackUid(image.prxcalseriesuid, "1.2.840.99.22");
  // 2 makes 0043,1096 RESEARCH. The base header's 1 gives PRODUCT.
  record.content_qualifn = 2;
  record.se_typ = 10;
  record.parax_cal_type = 2;
  record.cal_pass_set_vector = 3123;  // three values of one digit
  // Like the pass-set vector: the leading 3 is the count. In 0043,10A9, 3123 becomes "1;2;3", 3111
  // becomes "1;1;1" and 3456 becomes "4;5;6".
  record.cal_nex_vector = 3111;
  record.cal_weight_vector = 3456;
  // Read back unchanged as 0043,1035 UL 3.
  raw.rdb_hdr_user_usage_tag = 3;
  raw.rdb_hdr_data_collect_type1 = 1 << 21;
  raw.rdb_hdr_cine_ctrl = 1;
  // The dual-drive mode, offset and phase delay are read back together as 0043,10A8 "1\-4\0.25".
  prescan.dd_mode = 1;
  prescan.dd_q_ta_offset_from_qd = -4;
  prescan.dd_q_phase_delay_from_qd = 0.25f;
  // Line width, water-suppression flip and suppression level give 0043,108E "12\90\3".
  prescan.line_width = 12;
  prescan.ws_flip = 90;
  prescan.supp_lvl = 3;

  auto const data = VoTest::DownloadData(pfile);
  Series const series(5, data, Series::StudyNumberingScheme::ExamNumber,
                      Series::ImageNumberingScheme::OneBased);
  boost::filesystem::path const file = ImagePath(myDirectory.Path(), 0);
  series.SaveImage(file, VoTest::Ramp(8, 6), 0, VoTest::AxialCorners());
  // With every conditional element present, the validator must still report nothing.
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  ExpectValues(VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0043, "DRAV_PARM_01"),
               {{"0043,1035", "UL 3"},
                {"0043,1088", "UI 1.2.840.99.21"},
                {"0043,108C", "DS -0\\-0\\0\\0\\0\\0"},       // -user11, -user12, user13, user8..10
                {"0043,108D", "DS 2\\-0\\-0\\1\\-0\\-0\\5"},  // band 2: (0, 0, 2), 5 mm
                {"0043,108E", "DS 12\\90\\3"},
                {"0043,108F", "DS 0\\0\\0"},
                {"0043,1090", "LO WHOLE_BODY_6_MIN\\PARTIAL_BODY_6_MIN"},
                {"0043,1091", "DS 1.25\\0.75"},
                {"0043,1096", "CS RESEARCH"},
                {"0043,1098", "UI 1.2.840.99.22"},
                {"0043,109A", "IS 2"},
                {"0043,109B", "DS 1.000000"},
                {"0043,10A2", "LO 60\\2"},
                {"0043,10A3", "CS PSEUDOCONTINUOUS"},
                {"0043,10A4", "LO 3D pulsed continuous ASL technique"},
                {"0043,10A5", "IS 1500"},
                {"0043,10A7", "DS 1.500000"},
                {"0043,10A8", "DS 1\\-4\\0.25"},
                {"0043,10A9", "LO rev=1;type=2;n=3\\1;2;3\\1;1;1\\4;5;6"},
                {"0043,10AB", "DS 16"},
                {"0043,10AD", "DS 900"},
                {"0043,10B0", "FL 5.0"},
                {"0043,10B1", "SS 2"},
                {"0043,10B3", "DS 7"},
                {"0043,10BD", "LO 3"}});
}

// Texts that the header or a side file make longer than their element's VR allows are written
// whole under a VR that holds them, and a paradigm UID that is no UID as a text: the validator
// finds nothing to report.
TEST_F(DicomSeriesFileTest, OverlongTextsAreWrittenWholeUnderAVrThatHoldsThem)
{
  // Replaces the SetUp sysconf file with 70 characters, more than the 64 that LO allows.
  VoTest::WriteFile(myDirectory / "sysconf.1234-5-1.tmp", std::string(70, 'c') + "\n");
  VoTest::SyntheticPfile pfile = PrivateScanHeader();
  // Eighty characters, beyond LO's 64, so 0043,1080 must come back as LT.
  VoTest::SetText(pfile.Header().rdb_hdr_image.usedCoilData, std::string(80, 'u'));
  // Holds letters and a hyphen, which a UI value may not, so 0043,1072 comes back as LO.
  VoTest::SetText(pfile.Header().rdb_hdr_series.PdgmUID, "PARADIGM-0001");
  Series const series(5, VoTest::DownloadData(pfile), Series::StudyNumberingScheme::ExamNumber,
                      Series::ImageNumberingScheme::OneBased);
  boost::filesystem::path const file = ImagePath(myDirectory.Path(), 0);
  series.SaveImage(file, VoTest::Ramp(8, 6), 0, VoTest::AxialCorners());
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  Values const values = VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0043, "DRAV_PARM_01");
  EXPECT_EQ("LT " + std::string(80, 'u'), values.at("0043,1080"));
  EXPECT_EQ("LT " + std::string(70, 'c'), values.at("0043,1082"));
  EXPECT_EQ("LO PARADIGM-0001", values.at("0043,1072"));
  // Read back from the file, the image holds the whole texts.
  VoRecon::Legacy::DicomImage const read(file);
  EXPECT_EQ(std::string(80, 'u'), read.ParameterModule()->UsedCoilData());
  EXPECT_EQ(std::string(70, 'c'), read.ParameterModule()->SystemConfigInfo());
  EXPECT_EQ("PARADIGM-0001", read.ParameterModule()->ParadigmUid());
}

}  // namespace
