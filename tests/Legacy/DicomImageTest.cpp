// The legacy MR image: its eight private modules after the base's, what each builder is given,
// copies with modules of their own, images read back from files, and the header copies in the
// parameter module's user block.
#include <stdexcept>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <boost/pointer_cast.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Legacy/DicomImage.h"
#include "Legacy/DicomUtils.h"
#include "Legacy/LegacyException.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"

namespace
{

using VoDicom::ModuleUsage;
using VoRecon::Legacy::DicomImage;
using VoRecon::Legacy::DicomUtils;
using VoRecon::Legacy::LegacyException;
namespace MR = VoDicom::MR;

// Every image in the fixture shares this one series, built from the download data's exam and
// series records with the HeaderUID study scheme.
boost::shared_ptr<VoDicom::Series> SeriesOf(VoRecon::Legacy::RvDownloadData const& data)
{
  return DicomUtils::CreateSeries(data.ExamData(), data.SeriesData(), 5, data.ExamData().ex_no,
                                  DicomUtils::StudyUIDScheme::HeaderUID);
}

// The image's private modules: the eight entries after the base's six (common module and five
// image modules), each of its class, with usage UserOptional, and the image's pointers.
void ExpectPrivateModules(DicomImage const& image)
{
  std::vector<boost::shared_ptr<VoDicom::Module>> const& modules = image.Instance().Modules();
  // The base image contributes six modules and the legacy image appends eight, so exactly 14 are
  // expected.
  ASSERT_EQ(14u, modules.size());
  for (std::size_t i = 6; i < 14; ++i)
  {
    EXPECT_EQ(ModuleUsage::UserOptional, image.Instance().Usages()[i]) << i;
  }
  EXPECT_EQ(modules[6], image.AcquisitionModule());
  EXPECT_EQ(modules[7], image.IdentityModule());
  EXPECT_EQ(modules[8], image.PrivateImageModule());
  EXPECT_EQ(modules[9], image.IMPSModule());
  EXPECT_EQ(modules[10], image.ParameterModule());
  EXPECT_EQ(modules[11], image.ReliabilityModule());
  EXPECT_EQ(modules[12], image.PrivateSeriesModule());
  EXPECT_EQ(modules[13], image.PrivateStudyModule());
  // Each accessor must return a real module, not only one equal to the list entry.
  EXPECT_TRUE(image.AcquisitionModule() && image.IdentityModule() && image.PrivateImageModule() &&
              image.IMPSModule() && image.ParameterModule() && image.ReliabilityModule() &&
              image.PrivateSeriesModule() && image.PrivateStudyModule());
}

class DicomImageTest : public ::testing::Test
{
protected:
  // The series initialiser reads *myData, which works because myData is declared before mySeries;
  // the raw run number base of 100 makes the acquisition module's run number 100 plus the image
  // number.
  DicomImageTest() : myData(VoTest::DownloadData(VoTest::ScanHeader())), mySeries(SeriesOf(*myData))
  {
    myData->ImageHeaderData().rawrunnum = 100;
  }

  DicomImage Grayscale(int imageNumber) const
  {
    return DicomImage(VoTest::Ramp(8, 6), imageNumber, VoTest::AxialCorners(), mySeries, *myData);
  }

  VoTest::TempDirectory myDirectory;
  // myDirectory is declared first, so it exists before its path is handed to the side-file
  // directories.
  VoTest::SideFileDirectories mySideFiles{{myDirectory.Path()}};
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData> myData;
  boost::shared_ptr<VoDicom::Series> mySeries;
};

TEST_F(DicomImageTest, GrayscaleImageCarriesTheImageNumberEverywhere)
{
  DicomImage const image = Grayscale(7);
  ExpectPrivateModules(image);
  EXPECT_EQ(mySeries, image.Instance().Series());
  EXPECT_EQ(7, image.ImageModuleBase()->InstanceNumber());
  EXPECT_EQ(DicomUtils::CreateImageModule(7, *myData)->InStackPositionNumber(),
            image.MrImageModule()->InStackPositionNumber());
  // 100 from the fixture plus image number 7.
  EXPECT_EQ(107, image.AcquisitionModule()->RawDataRunNumber());
  // The private image module holds what the plane module holds.
  EXPECT_EQ(std::string(1, static_cast<char>(image.ImagePlaneModule()->PlaneCode())),
            image.PrivateImageModule()->PlaneCodeText());
  EXPECT_EQ("S", image.PrivateImageModule()->PlaneCodeText());
  EXPECT_EQ(image.ImagePlaneModule()->SliceLocation(), image.PrivateImageModule()->SliceLocation());
  EXPECT_EQ(20.0f, image.PrivateImageModule()->SliceLocation());
  EXPECT_EQ("DRAV_IDEN_01", image.IdentityModule()->PrivateCreator());
}

TEST_F(DicomImageTest, HeaderCopiesAreFoundInTheUserBlock)
{
  DicomImage const image = Grayscale(0);
  // The user block must have exactly this size for the header copies to be found in it.
  ASSERT_EQ(7480u, image.ParameterModule()->UserData().size());
  EXPECT_EQ(240.0f, image.RdbHeader().rdb_hdr_fov);
  // The pixel header's copy takes the displayed image's raw rotate and transpose codes.
  EXPECT_EQ(0, image.RdbHeader().rdb_hdr_rotation);
  EXPECT_EQ(3, image.RdbHeader().rdb_hdr_transpose);
  EXPECT_EQ(1277000000u, image.PrescanHeader().mps_freq);

  DicomImage empty = Grayscale(0);
  // A 100-byte block is too small to hold the raw-header copy, so reading it throws.
  empty.ParameterModule()->SetUserData(std::vector<char>(100, 0));
  EXPECT_THAT(VoTest::ErrorOf<LegacyException>([&] { empty.RdbHeader(); }),
              ::testing::HasSubstr("Error:  The image's private parameter module holds no "
                                   "raw-header copy: its user block has 100 bytes."));
  // Reading the prescan header from the short block also throws, and its exception reports "no
  // core".
  EXPECT_EQ("no core", VoTest::CoreRequestOf<LegacyException>([&] { empty.PrescanHeader(); }));
}

TEST_F(DicomImageTest, ACopyHasModulesOfItsOwn)
{
  DicomImage const source = Grayscale(3);
  // The copy builds new private modules holding the same values, so changing one image never
  // reaches the other.
  DicomImage copy(source);
  ExpectPrivateModules(copy);
  EXPECT_NE(source.IdentityModule(), copy.IdentityModule());
  EXPECT_EQ(source.IdentityModule()->SuiteId(), copy.IdentityModule()->SuiteId());
  EXPECT_EQ(source.ParameterModule()->UserData(), copy.ParameterModule()->UserData());
  EXPECT_EQ(103, copy.AcquisitionModule()->RawDataRunNumber());
  copy.IdentityModule()->SetSuiteId("changed");
  // The source keeps its suite id after the copy's is changed.
  EXPECT_EQ("S1", source.IdentityModule()->SuiteId());

  DicomImage assigned = Grayscale(9);
  // Assignment also replaces the target's modules with new ones copied from the source.
  assigned = source;
  ExpectPrivateModules(assigned);
  EXPECT_NE(source.AcquisitionModule(), assigned.AcquisitionModule());
  EXPECT_EQ(103, assigned.AcquisitionModule()->RawDataRunNumber());

  boost::shared_ptr<MR::PrivateStudyModule> const study = assigned.PrivateStudyModule();
  DicomImage& self = assigned;
  // Self-assignment keeps the very same module objects instead of rebuilding them.
  assigned = self;
  EXPECT_EQ(study, assigned.PrivateStudyModule());
  ExpectPrivateModules(assigned);
}

TEST_F(DicomImageTest, AnImageReadFromItsFileHasTheSameModules)
{
  // The threshold is set before the image is built, so it reaches the IMPS module, is saved, and
  // is read back below.
  myData->ImageHeaderData().thresh_max1 = 900;
  boost::filesystem::path const file = myDirectory / "image.dcm";
  Grayscale(4).Save(file);
  DicomImage const read(file);
  ExpectPrivateModules(read);
  EXPECT_EQ(4, read.ImageModuleBase()->InstanceNumber());
  EXPECT_EQ(104, read.AcquisitionModule()->RawDataRunNumber());
  EXPECT_EQ(900, read.IMPSModule()->ThresholdMax1());
  EXPECT_EQ("S", read.PrivateImageModule()->PlaneCodeText());
  EXPECT_EQ(240.0f, read.RdbHeader().rdb_hdr_fov);
  // Modules read from a file start clean.
  EXPECT_FALSE(read.ParameterModule()->IsDirty());
}

TEST_F(DicomImageTest, ColourImageHasTheEightModules)
{
  // An unsigned-char array of extent 3, 8 and 6, column-major, with every value 7.
  blitz::Array<unsigned char, 3> pixels(3, 8, 6, blitz::ColumnMajorArray<3>());
  pixels = 7;
  DicomImage const image(pixels, 2, VoTest::AxialCorners(), mySeries, *myData);
  ExpectPrivateModules(image);
  EXPECT_EQ(102, image.AcquisitionModule()->RawDataRunNumber());
  EXPECT_EQ(240.0f, image.RdbHeader().rdb_hdr_fov);
  // MR Image Storage admits no colour: the image is refused, and no file is written.
  boost::filesystem::path const file = myDirectory / "colour.dcm";
  // Save runs on a clone; the error names the file, and nothing is left on disk.
  EXPECT_THAT(VoTest::ErrorOf<std::runtime_error>([&] { image.Clone()->Save(file); }),
              ::testing::StartsWith("Cannot save the File! [" + file.string() + "]: an RGB image"));
  EXPECT_FALSE(boost::filesystem::exists(file));
}

TEST_F(DicomImageTest, AGivenImageRecordAndPixelHeaderReplaceTheDownloadDatas)
{
  _TPS_PIXHDR pixelHeader = DicomUtils::CreatePixHeader(
      VoTest::Ramp(8, 6), VoTest::AxialCorners().Orientation(), 0, *myData);
  // A field of view of 300, unlike the download data's 240, shows that the given pixel header is
  // the one stored.
  pixelHeader.user_raw_header.rdb_hdr_fov = 300.0f;
  _MRIMAGEDATATYPE record = myData->ImageHeaderData();
  record.thresh_min1 = -5;
  record.pseq = 86;
  record.imgrx = 3;
  // The given record's run number base of 10 plus image number 1 gives the 11 expected below.
  record.rawrunnum = 10;
  record.im_actual_dt = 11;
  DicomImage const image(VoTest::Ramp(8, 6), 1, VoTest::AxialCorners(), mySeries, *myData,
                         pixelHeader, record);
  ExpectPrivateModules(image);
  EXPECT_EQ(300.0f, image.RdbHeader().rdb_hdr_fov);
  EXPECT_EQ(-5, image.IMPSModule()->ThresholdMin1());
  EXPECT_EQ(56, image.PrivateImageModule()->PulseSequence());
  EXPECT_EQ(3, image.ReliabilityModule()->ImageRx());
  EXPECT_EQ(11, image.AcquisitionModule()->RawDataRunNumber());
  EXPECT_EQ(11, image.IdentityModule()->ImageActualDateTime());
}

}  // namespace
