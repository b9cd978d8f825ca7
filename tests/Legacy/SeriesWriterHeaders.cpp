/*
 * Builds the synthetic scan header that the series writer tests share, along with the helpers that
 * fill it. MakeScanHeader sets numeric fields by name through SyntheticPfile. It then writes text
 * fields with SetText and UID fields with PackUid straight into the pool header. ScanHeader builds
 * it once and hands out copies, and DownloadData initialises the download data the writer reads
 * from a copy's pool header. The UID constants are written into the header and also serve the
 * tests as expected values, and SideFileDirectories swaps the private modules' side-file
 * directories for one scope.
 */
#include "Legacy/SeriesWriterHeaders.h"

#include <cstring>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "Legacy/PrivateDicomUtils.h"

namespace VoTest
{

std::string const HeaderStudyUid = "1.2.826.0.1.3680043.2.1125.1";
std::string const LandmarkUid = "1.2.826.0.1.3680043.2.1125.9";
std::string const ReferencedUids[4] = {"1.2.826.0.1.3680043.2.1125.11", "",
                                       "1.2.826.0.1.3680043.2.1125.12",
                                       "1.2.826.0.1.3680043.2.1125.13"};

void SetText(char* field, std::size_t width, std::string const& text)
{
  // A text exactly as wide as the field fits and leaves no NUL; one character more throws before
  // anything is written.
  if (text.size() > width)
  {
    throw std::runtime_error("SetText: \"" + text + "\" is longer than its field");
  }
  // Clearing the whole field first leaves no byte of an earlier value behind a shorter new text.
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), text.size());
}

void PackUid(char* field, std::size_t width, std::string const& uid)
{
  // Each byte holds two characters, so n characters need (n + 1) / 2 bytes: a 3-character UID
  // needs 2.
  if ((uid.size() + 1) / 2 > width)
  {
    throw std::runtime_error("PackUid: " + uid + " does not fit its field");
  }
  std::memset(field, 0, width);
  for (std::size_t i = 0; i < uid.size(); ++i)
  {
    char const c = uid[i];
    // Example: 1.2 gives the codes 2, 11 and 3, packed as the bytes 0x2B and 0x30.
    unsigned int const code = c == '.' ? 11u : static_cast<unsigned int>(c - '0') + 1u;
    unsigned char& byte = reinterpret_cast<unsigned char&>(field[i / 2]);
    // An even index assigns the high nibble and so also clears the low one; the following odd
    // index ORs its code into that low nibble.
    byte = static_cast<unsigned char>(i % 2 == 0 ? code << 4 : byte | code);
  }
}

namespace
{

SyntheticPfile MakeScanHeader()
{
  // Set returns the Pfile, so the assignments chain, each writing its value into the field named
  // by its dotted path.
  SyntheticPfile pfile(PfileLayout{});
  pfile.Set("rdb_hdr_rec.rdb_hdr_fov", 240)
      .Set("rdb_hdr_rec.rdb_hdr_scancent", 0)
      .Set("rdb_hdr_ps.mps_freq", 1277000000)
      .Set("rdb_hdr_exam.ex_no", 1234)
      .Set("rdb_hdr_exam.patsex", 2)
      .Set("rdb_hdr_exam.patage", 45)
      .Set("rdb_hdr_exam.patian", 0)
      .Set("rdb_hdr_exam.patweight", 72500)
      .Set("rdb_hdr_exam.ex_datetime", 1704190272)  // 2024-01-02 10:11:12
      .Set("rdb_hdr_exam.magstrength", 30000)
      .Set("rdb_hdr_exam.ex_format", 17)
      .Set("rdb_hdr_series.se_no", 5)
      .Set("rdb_hdr_series.se_datetime", 1704190500)  // 2024-01-02 10:15:00
      .Set("rdb_hdr_series.entry", 1)
      .Set("rdb_hdr_series.position", 1)
      .Set("rdb_hdr_series.se_numimages", 30)
      .Set("rdb_hdr_image.im_datetime", 1704190830)   // 2024-01-02 10:20:30
      .Set("rdb_hdr_image.im_actual_dt", 1704190905)  // 2024-01-02 10:21:45
      .Set("rdb_hdr_image.scanactno", 1)
      .Set("rdb_hdr_image.pseq", 0)
      .Set("rdb_hdr_image.iopt", 1 << 26)  // echo-planar
      .Set("rdb_hdr_image.imode", 1)
      .Set("rdb_hdr_image.te", 80000)
      .Set("rdb_hdr_image.tr", 3000000)
      .Set("rdb_hdr_image.echo_trn_len", 1)
      .Set("rdb_hdr_image.echonum", 1)
      .Set("rdb_hdr_image.nex", 1)
      .Set("rdb_hdr_image.slthick", 5)
      .Set("rdb_hdr_image.scanspacing", 1)
      .Set("rdb_hdr_image.dim_X", 128)
      .Set("rdb_hdr_image.dim_Y", 128)
      .Set("rdb_hdr_image.imatrix_X", 256)
      .Set("rdb_hdr_image.imatrix_Y", 256)
      .Set("rdb_hdr_image.dfov", 240)
      .Set("rdb_hdr_image.vbw", 62.5)
      .Set("rdb_hdr_image.pixsize_X", 0.9375)
      .Set("rdb_hdr_image.pixsize_Y", 0.9375)
      .Set("rdb_hdr_image.ctyp", 1)
      .Set("rdb_hdr_image.freq_dir", 1)
      .Set("rdb_hdr_image.mr_flip", 90)
      .Set("rdb_hdr_image.sarDefinition", 1)
      .Set("rdb_hdr_image.volume_prop", 1)
      .Set("rdb_hdr_image.supp_tech", 1);  // fat suppression

  _POOL_HEADER& header = pfile.Header();
  _EXAMDATATYPE& exam = header.rdb_hdr_exam;
  // The template overload takes each width from the array type, so a text longer than its header
  // field throws here.
  SetText(exam.patnameff, "Doe^Jane");
  SetText(exam.patidff, "ID\\7");
  SetText(exam.dateofbirth, "19800101");
  SetText(exam.refphy, "Ref^Doc");
  SetText(exam.reqnumff, "  ACC42 ");
  SetText(exam.ex_desc, "Brain\x01study");
  SetText(exam.diagrad, "Reader^R");
  SetText(exam.hist, "Headache\\ since\x07 May\n");
  SetText(exam.operator_new, "Op^One");
  SetText(exam.hospname, "General\\Hospital");
  SetText(exam.ex_sysid, "MRC1");
  SetText(exam.uniq_sys_id, "SN0042");
  SetText(exam.ex_verscre, "27");
  SetText(exam.ex_suid, "S1");
  // The study UID here and the landmark and referenced UIDs below are the constants the tests
  // expect back in dotted form.
  PackUid(exam.study_uid, HeaderStudyUid);

  _SERIESDATATYPE& series = header.rdb_hdr_series;
  SetText(series.prtcl, "Brain\\DTI");
  SetText(series.se_desc, "DTI\\axial");
  SetText(series.anref, "SN");
  PackUid(series.landmark_uid, LandmarkUid);
  // Each of the four reference slots gets the ReferencedUids entry with the same index.
  for (int slot = 0; slot < 4; ++slot)
  {
    PackUid(series.refImgUID[slot], ReferencedUids[slot]);
  }

  _MRIMAGEDATATYPE& image = header.rdb_hdr_image;
  SetText(image.cname, "HeadCoil");
  SetText(image.psdname, "epi2");
  // This first SAR value is what the file test expects in 0018,1316 as DS 1.25.
  image.sarValues[0] = 1.25f;
  return pfile;
}

}  // namespace

SyntheticPfile ScanHeader()
{
  // Setting fields by name walks the whole header's field map: made once, copied after.
  static SyntheticPfile const made = MakeScanHeader();
  // Returning by value gives each caller its own copy, so a test can change its header without
  // touching the shared one.
  return made;
}

boost::shared_ptr<VoRecon::Legacy::RvDownloadData> DownloadData(SyntheticPfile const& pfile)
{
  auto const data = boost::make_shared<VoRecon::Legacy::RvDownloadData>();
  data->Initialize(pfile.Header());
  return data;
}

VoRecon::ImageCorners AxialCorners()
{
  using VoRecon::Point3D;
  Point3D::Units const mm = Point3D::Units::Millimeters;
  VoRecon::SliceOrientation const orientation(VoRecon::Rotation::Rotate0, VoRecon::Transpose::Code3,
                                              0, 3);
  return VoRecon::ImageCorners(
      VoRecon::SliceCorners(Point3D(-120, 120, 20, mm), Point3D(120, 120, 20, mm),
                            Point3D(-120, -120, 20, mm)),
      orientation);
}

blitz::Array<short, 2> Ramp(int columns, int rows)
{
  // The first index, the column, varies fastest in column-major storage, so a row's pixels lie
  // next to each other; pixel (3, 2) holds 32.
  blitz::Array<short, 2> image(columns, rows, blitz::ColumnMajorArray<2>());
  for (int r = 0; r < rows; ++r)
  {
    for (int c = 0; c < columns; ++c)
    {
      image(c, r) = static_cast<short>(10 * c + r);
    }
  }
  return image;
}

SideFileDirectories::SideFileDirectories(std::vector<boost::filesystem::path> const& directories)
{
  VoRecon::Legacy::PrivateDicomUtils::SetSideFileDirectories(directories);
}

SideFileDirectories::~SideFileDirectories()
{
  // Runs whenever the guard leaves scope, including after a failed assertion, so later tests see
  // the default directories again.
  VoRecon::Legacy::PrivateDicomUtils::SetSideFileDirectories(
      VoRecon::Legacy::PrivateDicomUtils::DefaultSideFileDirectories());
}

}  // namespace VoTest
