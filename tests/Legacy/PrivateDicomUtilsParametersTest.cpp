// The parameter module filled from the pixel header and the records: the values stored only
// under conditions, and what a second fill keeps.
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Legacy/DicomUtils.h"
#include "Legacy/PrivateDicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "support/TempDirectory.h"

namespace
{

using VoDicom::MR::PrivateParameterModule;
using VoRecon::Legacy::DicomUtils;
using VoRecon::Legacy::PrivateDicomUtils;

// Download data of ScanHeader and the pixel header of a small image made from it; side files
// come from an empty directory of the test's own.
class PrivateDicomUtilsParametersTest : public ::testing::Test
{
protected:
  // Members are initialised in declaration order. myData comes before myPixel and myImage, which
  // both read it. The pixel header is built from a 4 by 3 ramp with axial orientation, and myImage
  // is an editable copy of the download data's image header.
  PrivateDicomUtilsParametersTest()
      : myData(VoTest::DownloadData(VoTest::ScanHeader())),
        myPixel(DicomUtils::CreatePixHeader(VoTest::Ramp(4, 3),
                                            VoTest::AxialCorners().Orientation(), 0, *myData)),
        myImage(myData->ImageHeaderData())
  {
  }

  // Each call fills a fresh module, so whatever the test changed in the fixture before the call is
  // what the result shows.
  PrivateParameterModule Populated()
  {
    PrivateParameterModule module;
    PrivateDicomUtils::Populate(module, *myData, myPixel, myImage);
    return module;
  }

  // myDirectory is declared before mySideFiles, so the directory exists when lookups are pointed
  // at it and is removed only after they are restored.
  VoTest::TempDirectory myDirectory;
  VoTest::SideFileDirectories mySideFiles{{myDirectory.Path()}};
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData> myData;
  _TPS_PIXHDR myPixel;
  _MRIMAGEDATATYPE myImage;
};

TEST_F(PrivateDicomUtilsParametersTest, TheFmriGroupIsFilledAndItsBlockReadOnlyForAParadigm)
{
  {
    std::ofstream out((myDirectory / "fmri.blk").string(), std::ios::binary);
    out << "BLOCK";
  }
  // A series UID of the test's own keeps a block cached for another series from being returned.
  VoTest::SetText(myData->SeriesData().series_uid, "uid-fmri");
  VoTest::SetText(myData->SeriesData().PdgmStr, "Tap\\ping");
  // 70000 narrows to 4464 in 16 bits.
  myData->SeriesData().ExpType = 70000;
  myImage.rxmbloblen = 5;
  // delAcq is divided by a million: 2500000 comes back as 2.5.
  myImage.delAcq = 2500000;
  myImage.RegressorVal = 0.5f;
  // Only the file name of rxmpath is used, so the block is read from fmri.blk in the side-file
  // directory.
  VoTest::SetText(myImage.rxmpath, "/usr/g/fmri.blk");

  // With BWRT still zero, no fMRI value is stored and the block file is not read.
  PrivateParameterModule const without = Populated();
  EXPECT_FALSE(without.FmriDataPresent());
  EXPECT_EQ("", without.ParadigmName());
  EXPECT_EQ(0, without.ExpType());
  EXPECT_TRUE(without.FmriDataBlock().empty());

  // A nonzero BWRT turns the whole fMRI group on.
  myData->SeriesData().BWRT = 1;
  PrivateParameterModule const with = Populated();
  EXPECT_TRUE(with.FmriDataPresent());
  // The backslash in the paradigm name becomes a space.
  EXPECT_EQ("Tap ping", with.ParadigmName());
  EXPECT_EQ(4464, with.ExpType());
  EXPECT_EQ(2.5f, with.DelAcq());
  EXPECT_EQ("0.500000", with.RegressorValues());
  EXPECT_EQ("BLOCK", std::string(with.FmriDataBlock().begin(), with.FmriDataBlock().end()));
}

TEST_F(PrivateDicomUtilsParametersTest, TheUserBlockLengthGatesTheParaxValues)
{
  // These values come from the raw header copy inside the pixel header, and only while
  // pix_user_length is nonzero.
  myPixel.user_raw_header.rdb_hdr_ime_scic_enable = 1;
  myPixel.user_raw_header.rdb_hdr_parax_R = 2.0f;
  myPixel.user_raw_header.rdb_hdr_parax_slice_R = 1.0f;
  PrivateParameterModule const with = Populated();
  EXPECT_EQ(1, with.Value107D());
  EXPECT_EQ("2\\1", with.ParaxRFactors());
  EXPECT_EQ("0\\0\\0\\0\\\\NO\\", with.AdditionalParaxData());

  // A zero user-block length drops every value taken from that copy, the image filter parameters
  // included.
  myPixel.pix_user_length = 0;
  PrivateParameterModule const without = Populated();
  EXPECT_EQ(0, without.Value107D());
  EXPECT_EQ("", without.ParaxRFactors());
  EXPECT_EQ("", without.AdditionalParaxData());
  EXPECT_EQ("", without.ImageFilterParams());
}

TEST_F(PrivateDicomUtilsParametersTest, SpectroscopyValuesOnlyInSpectroscopyMode)
{
  // The prescan values are set now but only appear once imode selects spectroscopy.
  myPixel.user_prescan.line_width = 12;
  myPixel.user_prescan.ws_flip = 90;
  myPixel.user_prescan.supp_lvl = 3;
  PrivateParameterModule const imaging = Populated();
  EXPECT_FALSE(imaging.SpectroDataPresent());
  EXPECT_EQ("", imaging.VoxelLocation());
  EXPECT_EQ("", imaging.SpectroParams());

  // imode 6 is spectroscopy mode.
  myImage.imode = 6;
  PrivateParameterModule const spectroscopy = Populated();
  EXPECT_TRUE(spectroscopy.SpectroDataPresent());
  // The first two coordinates come out as "-0", so they are negated zeros from the untouched voxel
  // fields.
  EXPECT_EQ("-0\\-0\\0\\0\\0\\0", spectroscopy.VoxelLocation());
  EXPECT_EQ("0\\0\\0", spectroscopy.SpectroParams());
  EXPECT_EQ("12\\90\\3", spectroscopy.SpectroPrescanValues());

  // A ws_flip of -999 drops the prescan values while the rest of the spectroscopy data stays.
  myPixel.user_prescan.ws_flip = -999;
  PrivateParameterModule const unmeasured = Populated();
  EXPECT_TRUE(unmeasured.SpectroDataPresent());
  EXPECT_EQ("-0\\-0\\0\\0\\0\\0", unmeasured.VoxelLocation());
  EXPECT_EQ("", unmeasured.SpectroPrescanValues());
}

TEST_F(PrivateDicomUtilsParametersTest, ConditionalValues)
{
  struct Case
  {
    char const* name;
    // Each case edits copies of the records and the pixel header, then reads one value, or two
    // joined by "|", from the module.
    std::function<void(_MRIMAGEDATATYPE&, _SERIESDATATYPE&, _RDB_HEADER_REC&, _TPS_PIXHDR&)> set;
    std::function<std::string(PrivateParameterModule const&)> get;
    std::string value;
  };
  using Image = _MRIMAGEDATATYPE;
  using SeriesRecord = _SERIESDATATYPE;
  using Raw = _RDB_HEADER_REC;
  using Pixel = _TPS_PIXHDR;
  auto const sarDefinition = [](PrivateParameterModule const& m)
  {
    // A result of "|" alone means both values are empty.
    return m.SarDefinition() + "|" + m.SarValue();
  };
  auto const osf = [](PrivateParameterModule const& m)
  {
    return m.Osf();
  };
  auto const elastography = [](PrivateParameterModule const& m)
  {
    return m.DriverFrequencyAndDirection() + "|" + m.Menc();
  };
  auto const rescan = [](PrivateParameterModule const& m)
  {
    return std::to_string(m.RescanTimePresent()) + "|" + std::to_string(m.RescanTime());
  };
  auto const heartbeat = [](PrivateParameterModule const& m)
  {
    return m.HeartbeatPattern();
  };
  auto const phase = [](PrivateParameterModule const& m)
  {
    return m.InPlanePhaseEncoding();
  };
  auto const label = [](PrivateParameterModule const& m)
  {
    return m.LabelDuration();
  };
  // SAR values appear only for a positive sarDefinition. The case that sets nothing relies on
  // ScanHeader's own definition, which yields WHOLE_BODY_6_MIN and 1.25.
  Case const cases[] = {
      {"SAR definition 0", [](Image& i, SeriesRecord&, Raw&, Pixel&) { i.sarDefinition = 0; },
       sarDefinition, "|"},
      {"SAR definition negative",
       [](Image& i, SeriesRecord&, Raw&, Pixel&) { i.sarDefinition = -1; }, sarDefinition, "|"},
      {"SAR definition 1", [](Image&, SeriesRecord&, Raw&, Pixel&) {}, sarDefinition,
       "WHOLE_BODY_6_MIN|1.25"},
      {"pseq 101, product",
       [](Image& i, SeriesRecord& s, Raw&, Pixel&)
       {
         // For pseq 101, osf is left empty when content_qualifn is 1 and stored when it is 2.
         i.pseq = 101;
         i.osf = 1.0f;
         s.content_qualifn = 1;
       },
       osf, ""},
      {"pseq 101, research",
       [](Image& i, SeriesRecord& s, Raw&, Pixel&)
       {
         i.pseq = 101;
         i.osf = 1.0f;
         s.content_qualifn = 2;
       },
       osf, "1.000000"},
      {"collapse 39",
       [](Image& i, SeriesRecord&, Raw&, Pixel&)
       {
         // Collapse 39 stores the driver frequency and direction joined by a backslash, plus menc;
         // collapse 38 stores neither.
         i.vas_collapse = 39;
         i.driver_freq = 60;
         i.MEG_dir = 2;
         i.menc = 0.25f;
       },
       elastography, "60\\2|0.250000"},
      {"collapse 38",
       [](Image& i, SeriesRecord&, Raw&, Pixel&)
       {
         i.vas_collapse = 38;
         i.driver_freq = 60;
       },
       elastography, "|"},
      {"rescan time 0 with bit 8",
       [](Image& i, SeriesRecord&, Raw&, Pixel&)
       {
         // Rescan time counts as present only with bit 8 (0x100) of iopt3 set and a time that is
         // not negative; 0 counts.
         i.rescan_time = 0;
         i.iopt3 = 0x100;
       },
       rescan, "1|0.000000"},
      {"rescan time negative",
       [](Image& i, SeriesRecord&, Raw&, Pixel&)
       {
         i.rescan_time = -1;
         i.iopt3 = 0x100;
       },
       rescan, "0|0.000000"},
      {"rescan time without bit 8",
       [](Image& i, SeriesRecord&, Raw&, Pixel&)
       {
         i.rescan_time = 5;
         i.iopt3 = 0xFF;
       },
       rescan, "0|0.000000"},
      {"cine bit 0, no acceleration",
       [](Image&, SeriesRecord&, Raw& r, Pixel&)
       {
         // Bit 0 of cine_ctrl in the raw header record turns on the heartbeat pattern. The pattern
         // is VyxAccel when that is nonzero, else the outer acceleration.
         r.rdb_hdr_cine_ctrl = 1;
         r.rdb_hdr_kat_zeb_accel_outer = 4;
       },
       heartbeat, "4"},
      {"cine bit 0, acceleration 3",
       [](Image& i, SeriesRecord&, Raw& r, Pixel&)
       {
         r.rdb_hdr_cine_ctrl = 1;
         r.rdb_hdr_kat_zeb_accel_outer = 4;
         i.VyxAccel = 3;
       },
       heartbeat, "3"},
      // The pixel header's copy of the raw header does not count here.
      {"cine bit 0 in the copy only",
       [](Image&, SeriesRecord&, Raw&, Pixel& p)
       {
         p.user_raw_header.rdb_hdr_cine_ctrl = 1;
         p.user_raw_header.rdb_hdr_kat_zeb_accel_outer = 4;
       },
       heartbeat, ""},
      {"type 1, subtype 0, collapse 6",
       [](Image& i, SeriesRecord& s, Raw&, Pixel&)
       {
         // Only the low byte of se_typ and se_subtype counts, so 257 and 256 read as type 1 and
         // subtype 0. COL is stored for type 2 with collapse 6, not for type 1.
         s.se_typ = 257;
         s.se_subtype = 256;
         i.vas_collapse = 6;
       },
       phase, ""},
      {"type 2, subtype 0, collapse 6",
       [](Image& i, SeriesRecord& s, Raw&, Pixel&)
       {
         s.se_typ = 2;
         i.vas_collapse = 6;
       },
       phase, "COL"},
      {"labelled series",
       [](Image& i, SeriesRecord& s, Raw&, Pixel&)
       {
         // The label duration is kept for se_typ 11 and dropped for 12.
         s.se_typ = 11;
         i.label_duration = 65000;
       },
       label, "65000"},
      {"unlabelled series",
       [](Image& i, SeriesRecord& s, Raw&, Pixel&)
       {
         s.se_typ = 12;
         i.label_duration = 1500;
       },
       label, ""},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    VoTest::SyntheticPfile pfile = VoTest::ScanHeader();
    // Each case starts from a fresh ScanHeader and its own copies, so no edit carries over to the
    // next case.
    _MRIMAGEDATATYPE image = pfile.Header().rdb_hdr_image;
    _TPS_PIXHDR pixel = myPixel;
    c.set(image, pfile.Header().rdb_hdr_series, pfile.Header().rdb_hdr_rec, pixel);
    PrivateParameterModule module;
    // The download data is made after the edits, so series and raw-record changes reach Populate.
    PrivateDicomUtils::Populate(module, *VoTest::DownloadData(pfile), pixel, image);
    EXPECT_EQ(c.value, c.get(module));
  }
}

TEST_F(PrivateDicomUtilsParametersTest, ExcitationModeAndFieldTexts)
{
  // All 16 characters of the filter mode are expected back.
  VoTest::SetText(myImage.filter_mode, "0123456789ABCDEF");
  // Field texts keep their backslashes.
  VoTest::SetText(myImage.usedCoilData, "coil\\data");
  PrivateParameterModule const module = Populated();
  EXPECT_EQ(0, module.ExcitationMode());
  EXPECT_EQ("0123456789ABCDEF", module.FilterMode());
  EXPECT_EQ("coil\\data", module.UsedCoilData());
  myImage.excitation_mode = -3;
  // A negative excitation_mode is copied as it is.
  EXPECT_EQ(-3, Populated().ExcitationMode());
}

TEST_F(PrivateDicomUtilsParametersTest, ASecondFillKeepsTheConditionalValuesItDoesNotStore)
{
  // Every condition is met in the first fill, so each conditional value is stored.
  myImage.sarDefinition = 1;
  myImage.pseq = 101;
  myImage.osf = 2.0f;
  myImage.number_of_slice_groups = 2;
  myImage.rescan_time = 4;
  myImage.iopt3 = 0x100;
  myData->SeriesData().content_qualifn = 2;
  VoTest::PackUid(myImage.prxcalseriesuid, "1.2.3");
  PrivateParameterModule module;
  PrivateDicomUtils::Populate(module, *myData, myPixel, myImage);

  // The second fill turns each condition off. The module keeps the first fill's values rather than
  // clearing them.
  _MRIMAGEDATATYPE second = myImage;
  second.sarDefinition = 0;
  second.pseq = 0;
  second.number_of_slice_groups = 0;
  second.rescan_time = -1;
  // A zero first byte makes the packed UID empty.
  second.prxcalseriesuid[0] = 0;
  // interleaves is stored on every fill, so 9 replaces the first value.
  second.interleaves = 9;
  PrivateDicomUtils::Populate(module, *myData, myPixel, second);
  EXPECT_EQ(9, module.Interleaves());
  EXPECT_EQ("WHOLE_BODY_6_MIN", module.SarDefinition());
  EXPECT_EQ("2.000000", module.Osf());
  EXPECT_EQ("2", module.NumberOfSliceGroups());
  EXPECT_TRUE(module.RescanTimePresent());
  EXPECT_EQ(4.0f, module.RescanTime());
  EXPECT_EQ("1.2.3", module.ParaxCalibrationSeriesUid());
  // Values stored every time follow the second fill.
  EXPECT_EQ("", module.RecoveryTime());
}

}  // namespace
