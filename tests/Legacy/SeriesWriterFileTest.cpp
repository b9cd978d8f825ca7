// MR image files whose standard modules are filled from a synthetic raw header, checked by
// dciodvfy and read back with pydicom.
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Dicom/MRImage.h"
#include "Legacy/DicomGeometry.h"
#include "Legacy/DicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "support/DicomReaders.h"
#include "support/TempDirectory.h"

namespace
{

using VoRecon::Point3D;
using VoRecon::Legacy::DicomUtils;
using VoTest::Ramp;

// Runs the test body with the given directory as the current one, so that no side file of the
// software version is found there.
class WriterCurrentDirectory
{
public:
  // Saves the current directory before changing it, so that the destructor can return to it. The
  // tests construct this guard after their TempDirectory, so it is destroyed first and the process
  // leaves the directory before the directory is removed.
  explicit WriterCurrentDirectory(boost::filesystem::path const& path)
      : myPrevious(boost::filesystem::current_path())
  {
    boost::filesystem::current_path(path);
  }
  ~WriterCurrentDirectory() { boost::filesystem::current_path(myPrevious); }

private:
  boost::filesystem::path myPrevious;
};

// The image the series writer makes: the image-level modules from the header, in a series
// made from it.
boost::shared_ptr<VoDicom::MR::Image> HeaderImage(VoRecon::Legacy::RvDownloadData const& data,
                                                  int imageNumber, int seriesNumber)
{
  // A 240 mm square at z = 20 mm, given by its top-left, top-right and bottom-left corners.
  Point3D::Units const mm = Point3D::Units::Millimeters;
  VoRecon::SliceOrientation const orientation(VoRecon::Rotation::Rotate0, VoRecon::Transpose::Code3,
                                              0, 3);
  VoRecon::ImageCorners const corners(
      VoRecon::SliceCorners(Point3D(-120, 120, 20, mm), Point3D(120, 120, 20, mm),
                            Point3D(-120, -120, 20, mm)),
      orientation);
  // The series takes the caller's series number, not the header's se_no of 5. HeaderUID takes the
  // study UID from the header's packed field, which is why 0020,000D expects HeaderStudyUid.
  auto const series =
      DicomUtils::CreateSeries(data.ExamData(), data.SeriesData(), seriesNumber,
                               data.ExamData().ex_no, DicomUtils::StudyUIDScheme::HeaderUID);
  auto const plane = VoRecon::Legacy::DicomGeometry::PlaneModule(corners, data);
  auto const general = DicomUtils::CreateImageModuleBase(imageNumber, data);
  auto const mr = DicomUtils::CreateImageModule(imageNumber, data);
  // The pixel data is an 8 x 6 ramp; the expected spacing of 0.9375 and the matrix of 128 come
  // from the header, not from this size.
  return boost::make_shared<VoDicom::MR::Image>(Ramp(8, 6), mr, general, plane, series);
}

TEST(SeriesWriterFileTest, HeaderModulesPassTheValidatorAndReadBack)
{
  VoTest::TempDirectory const directory;
  WriterCurrentDirectory const here(directory.Path());
  auto const data = VoTest::DownloadData(VoTest::ScanHeader());
  boost::filesystem::path const file = directory / "header.dcm";
  // Image number 4 and series number 502 are what 0020,0013 and 0020,0011 expect.
  HeaderImage(*data, 4, 502)->Save(file);

  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  // Each requested tag comes back as its VR and value, or as <absent>. values.at throws for a tag
  // missing from this list, so every expected tag must also be requested here.
  auto const values = VoDicomTest::ReadWithPydicom(
      file,
      {"0010,0010", "0010,0020", "0010,0030", "0010,0040", "0010,1010", "0010,1030", "0010,21B0",
       "0020,000D", "0008,0020", "0008,0030", "0008,0090", "0020,0010", "0008,0050", "0008,1030",
       "0008,1060", "0020,0011", "0008,0060", "0008,0021", "0008,0031", "0018,1030", "0008,103E",
       "0008,1070", "0040,0254", "0018,5100", "0008,0070", "0008,0080", "0008,1010", "0008,1090",
       "0018,1000", "0018,1020", "0040,0242", "0040,0243", "0020,0052", "0020,1040", "0020,0013",
       "0008,0022", "0008,0032", "0008,0023", "0008,0033", "0020,1002", "0020,0012", "0008,1140",
       "0008,0008", "0018,0020", "0018,0021", "0018,0022", "0018,0023", "0018,0081", "0018,0091",
       "0018,0080", "0018,0082", "0018,0083", "0018,0084", "0018,0085", "0018,0086", "0018,0087",
       "0018,0088", "0018,0093", "0018,0094", "0018,0095", "0018,1100", "0018,1250", "0018,1251",
       "0018,1310", "0018,1312", "0018,1314", "0018,1316", "0008,9206", "0020,9057", "0028,0030",
       "0020,1041", "0018,0050", "0020,0037", "0020,0032"});
  // Texts come back cleaned: ID\7 becomes ID 7, the padded ACC42 is trimmed, the control character
  // between Brain and study becomes a space, and the history loses its backslash, bell and
  // newline. Numbers are scaled: weight 72500 gives 72.5, te 80000 and tr 3000000 give 80 and
  // 3000, and the frequency 1277000000 gives 127.7.
  std::pair<char const*, std::string> const expected[] = {
      {"0010,0010", "PN Doe^Jane"},
      {"0010,0020", "LO ID 7"},
      {"0010,0030", "DA 19800101"},
      {"0010,0040", "CS F"},
      {"0010,1010", "AS 045Y"},
      {"0010,1030", "DS 72.5"},
      {"0010,21B0", "LT Headache since May"},
      {"0020,000D", "UI " + VoTest::HeaderStudyUid},
      {"0008,0020", "DA 20240102"},
      {"0008,0030", "TM 101112"},
      {"0008,0090", "PN Ref^Doc"},
      {"0020,0010", "SH 1234"},
      {"0008,0050", "SH ACC42"},
      {"0008,1030", "LO Brain study"},
      {"0008,1060", "PN Reader^R"},
      {"0020,0011", "IS 502"},
      {"0008,0060", "CS MR"},
      {"0008,0021", "DA 20240102"},
      {"0008,0031", "TM 101500"},
      {"0018,1030", "LO Brain DTI"},
      {"0008,103E", "LO NOT DIAGNOSTIC: DTI axial"},
      {"0008,1070", "PN Op^One"},
      {"0040,0254", "LO Brain study"},
      {"0018,5100", "CS HFS"},
      {"0008,0070", "LO DRAV IMAGING WORKS"},
      {"0008,0080", "LO General Hospital"},
      {"0008,1010", "SH MRC1"},
      {"0008,1090", "LO Quorvanta 3T Quorvanta SDK"},
      {"0018,1000", "LO SN0042"},
      {"0018,1020", "LO 27\\Quorvanta SDK"},
      {"0040,0242", "SH MRC1"},
      {"0040,0243", "SH S1"},
      {"0020,0052", "UI " + VoTest::LandmarkUid},
      {"0020,1040", "LO SN"},
      {"0020,0013", "IS 4"},
      {"0008,0022", "DA 20240102"},
      {"0008,0032", "TM 102030"},
      {"0008,0023", "DA 20240102"},
      {"0008,0033", "TM 102145"},
      {"0020,1002", "IS 30"},
      {"0020,0012", "IS 1"},
      {"0008,1140", "SQ items=2"},
      {"0008,0008", "CS ORIGINAL\\PRIMARY\\OTHER"},
      {"0018,0020", "CS RM\\EP\\SE"},
      {"0018,0021", "CS NONE"},
      {"0018,0022", "CS EPI_DRAV\\FS"},
      {"0018,0023", "CS 2D"},
      {"0018,0081", "DS 80.000000"},
      {"0018,0091", "IS 1"},
      {"0018,0080", "DS 3000.000000"},
      {"0018,0082", "<absent>"},
      {"0018,0083", "DS 1.000000"},
      {"0018,0084", "DS 127.700000000"},
      {"0018,0085", "SH 1H"},
      {"0018,0086", "IS 1"},
      {"0018,0087", "DS 3"},
      {"0018,0088", "DS 6"},
      {"0018,0093", "DS 100"},
      {"0018,0094", "DS 100"},
      {"0018,0095", "DS 488.281"},
      {"0018,1100", "DS 240"},
      {"0018,1250", "SH HeadCoil"},
      {"0018,1251", "SH HeadCoil"},
      {"0018,1310", "US 128\\0\\0\\128"},
      {"0018,1312", "CS COL"},
      {"0018,1314", "DS 90"},
      {"0018,1316", "DS 1.25"},
      {"0008,9206", "CS VOLUME"},
      {"0020,9057", "UL 4"},
      {"0028,0030", "DS 0.9375\\0.9375"},
      {"0020,1041", "DS 20.0000000000"},
      {"0018,0050", "DS 5"},
      {"0020,0037", "DS -1\\-0\\0\\-0\\1\\0"},
      {"0020,0032", "DS 119.531\\-119.531\\20"},
  };
  // In the expected position, 119.531 and -119.531 are the top-left corner (-120, 120) with x and
  // y negated and moved half a 0.9375 mm pixel inward: 120 - 0.46875 = 119.53125.
  for (auto const& [tag, value] : expected)
  {
    // The tag is streamed with a failure so that the mismatching element is named.
    EXPECT_EQ(value, values.at(tag)) << tag;
  }
}

// A cine inversion-recovery scan with contrast, of a feet-first prone patient on a research
// system (whose model name is one value): the optional elements are written too.
TEST(SeriesWriterFileTest, OptionalElementsPassTheValidator)
{
  VoTest::TempDirectory const directory;
  WriterCurrentDirectory const here(directory.Path());
  auto const data = VoTest::DownloadData(VoTest::ScanHeader());
  _MRIMAGEDATATYPE& image = data->ImageHeaderData();
  image.pseq = 26;  // SE\IR, fast
  image.iopt = 1 | (1 << 26);
  // ti 150000 is expected as 150 in 0018,0082, which the first test expects to be absent because
  // ScanHeader leaves ti unset.
  image.ti = 150000;
  image.tdel = 250;
  // 0018,1088 expects 65, the cine bpm set below, rather than this 70.
  image.hrtrate = 70;
  image.cphase = 20;
  // current_phase 3 and fphase 20 are expected as temporal position 3 of 20 in 0020,0100 and
  // 0020,0105, and intr_del 45 as 0020,0110.
  image.current_phase = 3;
  image.fphase = 20;
  image.intr_del = 45;
  image.number_of_slice_groups = 2;
  image.slice_group_number = 1;
  image.contmode = 3;
  VoTest::SetText(image.contrastOral, "Barium");
  VoTest::SetText(image.contrastIV, "Gd");
  // freq_dir 2, against 1 in ScanHeader, turns the acquisition matrix into 0\128\128\0 and the
  // phase direction into ROW instead of COL.
  image.freq_dir = 2;
  _RDB_HEADER_REC& raw = data->RawHeader();
  raw.rdb_hdr_cine_ctrl = 16;
  raw.rdb_hdr_cine_ncycles = 11;
  raw.rdb_hdr_cine_nrejects = 2;
  raw.rdb_hdr_cine_bpm = 65;
  raw.rdb_hdr_cine_avg_rr = 923;
  raw.rdb_hdr_cine_high_rr = 1100;
  raw.rdb_hdr_cine_low_rr = 800;
  raw.rdb_hdr_cine_recon_phases = 25;
  // The expected values pair these settings with the single-value research model name, sex O and
  // position FFP.
  data->ExamData().ex_format = 0;
  data->ExamData().patsex = 3;
  data->SeriesData().entry = 2;
  data->SeriesData().position = 2;

  boost::filesystem::path const file = directory / "cine.dcm";
  HeaderImage(*data, 0, 503)->Save(file);
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  auto const values = VoDicomTest::ReadWithPydicom(
      file,
      {"0018,0020", "0018,0021", "0018,0022", "0018,0082", "0018,1060", "0018,1062", "0018,1088",
       "0018,1090", "0018,1080", "0018,1083", "0018,1084", "0018,1081", "0018,1082", "0020,0100",
       "0020,0105", "0020,0110", "0020,9056", "0018,0010", "0018,1040", "0018,1310", "0018,1312",
       "0018,5100", "0008,1090", "0010,0040", "0020,0037", "0020,0032", "0020,1041"});
  // Both contrast texts are set, so the agents are joined as Barium & Gd and the routes as Oral &
  // IV.
  std::pair<char const*, std::string> const expected[] = {
      {"0018,0020", "CS RM\\EP\\SE\\IR"},
      {"0018,0021", "CS SK"},
      {"0018,0022", "CS FAST_DRAV\\CG\\EPI_DRAV\\FS"},
      {"0018,0082", "DS 150"},
      {"0018,1060", "DS 250"},
      {"0018,1062", "IS 923"},
      {"0018,1088", "IS 65"},
      {"0018,1090", "IS 25"},
      {"0018,1080", "CS Y"},
      {"0018,1083", "IS 11"},
      {"0018,1084", "IS 2"},
      {"0018,1081", "IS 800"},
      {"0018,1082", "IS 1100"},
      {"0020,0100", "IS 3"},
      {"0020,0105", "IS 20"},
      {"0020,0110", "DS 45"},
      {"0020,9056", "SH 1"},
      {"0018,0010", "LO Barium & Gd"},
      {"0018,1040", "LO Oral & IV"},
      {"0018,1310", "US 0\\128\\128\\0"},
      {"0018,1312", "CS ROW"},
      {"0018,5100", "CS FFP"},
      {"0008,1090", "LO Quorvanta Research:Quorvanta SDK"},
      {"0010,0040", "CS O"},
      // Feet first prone, phase along rows: the row is the phase vector (-0, -1, -0), the
      // column the frequency vector (-1, 0, -0); the position is (a, -b, -h).
      {"0020,0037", "DS -0\\-1\\-0\\-1\\0\\-0"},
      {"0020,0032", "DS 119.531\\119.531\\-20"},
      {"0020,1041", "DS -20.0000000000"},
  };
  for (auto const& [tag, value] : expected)
  {
    EXPECT_EQ(value, values.at(tag)) << tag;
  }
}

}  // namespace
