// MR image objects: grayscale images saved with their five image modules as dciodvfy, dcmdump
// and pydicom see them, colour images refused, default series, copies and loaded images.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "support/DicomReaders.h"
#include "Dicom/ElementText.h"
#include "Dicom/ImageFixtures.h"
#include "Dicom/MRImage.h"
#include "Dicom/Network.h"
#include "Dicom/PrivateImageModules.h"
#include "Dicom/PrivateModules.h"
#include "Dicom/UIDManager.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"

namespace
{

using VoDicom::ModuleUsage;
using VoDicom::MR::Image;
using VoDicomTest::FilledImage;
using VoDicomTest::MrImageStorage;
using VoDicomTest::Ramp;
using VoDicomTest::Text;

// The module classes of an image's instance, in list order, by what they write first.
void ExpectImageModules(Image const& image)
{
  // The list is taken by reference, so the checks below see the instance's own module pointers
  // rather than copies of the list.
  std::vector<boost::shared_ptr<VoDicom::Module>> const& modules = image.Instance().Modules();
  // ASSERT leaves this helper on failure, so modules[5] is never read past the end. More than six
  // entries is allowed, so images carrying extra user-optional modules still pass.
  ASSERT_LE(6u, modules.size());
  // The first entry is checked only by its type: a null pointer or any other module class fails
  // the cast and the expectation.
  EXPECT_TRUE(boost::dynamic_pointer_cast<VoDicom::CommonModule>(modules[0]));
  // Pointers are compared, not contents. Each accessor must return the very object in the
  // instance's list, so a change made through the accessor is what gets written.
  EXPECT_EQ(modules[1], image.MrImageModule());
  EXPECT_EQ(modules[2], image.ImageModuleBase());
  EXPECT_EQ(modules[3], image.ImagePlaneModule());
  EXPECT_EQ(modules[4], image.ImagePixelModule());
  EXPECT_EQ(modules[5], image.ImageVOILUTModule());
  // The loop starts at 1, so the common module's usage at index 0 is not checked.
  for (std::size_t i = 1; i < 6; ++i)
  {
    // Usages() is indexed in step with Modules(): entry i is the usage of module i.
    EXPECT_EQ(ModuleUsage::Mandatory, image.Instance().Usages()[i]);
  }
}

TEST(MRImageTest, GrayscaleImageIsAValidMrObject)
{
  VoTest::TempDirectory const directory;
  // With values 0 to 75, the expected window below is centre 37, which is (0 + 75) / 2 truncated,
  // and width 75, which is the maximum minus the minimum.
  auto const image = FilledImage(Ramp(8, 6), 1);  // values 0 to 75
  ExpectImageModules(*image);
  // TempDirectory converts to a path here, and the file is removed with the directory when the
  // test ends.
  boost::filesystem::path const file = directory / "gray.dcm";
  image->Save(file);

  // An empty list means dciodvfy reported no error lines for the file.
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  VoDicomTest::Listing const listing = VoDicomTest::Dcmdump(file);
  EXPECT_EQ(0, listing.exitCode) << listing.text;
  // The trailing space pins the VR to OW exactly, so pixel data must be written as 16-bit words.
  EXPECT_THAT(listing.text, ::testing::HasSubstr("(7fe0,0010) OW "));
  EXPECT_THAT(listing.text, ::testing::HasSubstr("(0028,1051) DS [75]"));

  // Each requested tag maps to "VR value" text. A tag missing from the file comes back as
  // "<absent>" rather than being left out, so the at() calls below find every key.
  auto const values = VoDicomTest::ReadWithPydicom(
      file,
      {"0008,0016", "0008,0018", "0002,0002", "0008,0008", "0018,0020", "0018,0023", "0018,1310",
       "0020,0013", "0020,0012", "0008,0023", "0028,0030", "0020,1041", "0018,0050", "0020,0037",
       "0020,0032", "0028,0002", "0028,0004", "0028,0010", "0028,0011", "0028,0100", "0028,0103",
       "0028,0106", "0028,0107", "0028,1050", "0028,1051", "0008,1140"});
  EXPECT_EQ("UI " + MrImageStorage, values.at("0008,0016"));
  // The file meta's media storage class (0002,0002) must equal the class UID that Image reports.
  EXPECT_EQ("UI " + Image::ClassUID(), values.at("0002,0002"));
  // The SOP instance UID in the file is the one the common module holds after the save.
  EXPECT_EQ("UI " + image->Instance().CommonModule()->sopInstanceUid, values.at("0008,0018"));
  EXPECT_EQ("CS ORIGINAL\\PRIMARY\\OTHER", values.at("0008,0008"));
  EXPECT_EQ("CS RM\\EP", values.at("0018,0020"));
  EXPECT_EQ("CS 2D", values.at("0018,0023"));
  EXPECT_EQ("US 0\\128\\128\\0", values.at("0018,1310"));
  EXPECT_EQ("IS 1", values.at("0020,0013"));
  EXPECT_EQ("DA 20240102", values.at("0008,0023"));
  EXPECT_EQ("DS 0.9375\\0.9375", values.at("0028,0030"));
  // Slice location is written with ten decimals, so 10 becomes "10.0000000000" rather than "10".
  EXPECT_EQ("DS 10.0000000000", values.at("0020,1041"));
  EXPECT_EQ("DS 5", values.at("0018,0050"));
  EXPECT_EQ("DS 1\\0\\0\\0\\1\\0", values.at("0020,0037"));
  EXPECT_EQ("DS -120\\-120\\10", values.at("0020,0032"));
  EXPECT_EQ("US 1", values.at("0028,0002"));
  EXPECT_EQ("CS MONOCHROME2", values.at("0028,0004"));
  EXPECT_EQ("US 6", values.at("0028,0010"));
  EXPECT_EQ("US 8", values.at("0028,0011"));
  // 16 bits are allocated, and pixel representation 1 marks the samples as signed. That is why the
  // smallest and largest values below are read as SS.
  EXPECT_EQ("US 16", values.at("0028,0100"));
  EXPECT_EQ("US 1", values.at("0028,0103"));
  EXPECT_EQ("SS 0", values.at("0028,0106"));
  EXPECT_EQ("SS 75", values.at("0028,0107"));
  EXPECT_EQ("DS 37", values.at("0028,1050"));
  EXPECT_EQ("DS 75", values.at("0028,1051"));
  // No referenced image sequence is written for an image made this way.
  EXPECT_EQ("<absent>", values.at("0008,1140"));
}

TEST(MRImageTest, PixelsReadBackThroughPydicomAsTheArrayHoldsThem)
{
  VoTest::TempDirectory const directory;
  // Only the last sample is changed from the ramp, which makes the sign of a negative value
  // visible in the raw words.
  blitz::Array<short, 2> pixels = Ramp(3, 2);
  pixels(2, 1) = -7;
  boost::filesystem::path const file = directory / "pixels.dcm";
  FilledImage(pixels, 2)->Save(file);
  // Little-endian words, columns fastest: (0,0) (1,0) (2,0) (0,1) (1,1) (2,1).
  EXPECT_EQ("OW 00000a00140001000b00f9ff",
            VoDicomTest::ReadWithPydicom(file, {"7FE0,0010"}).at("7FE0,0010"));
}

TEST(MRImageTest, ConstantAndZeroImagesGiveAValidWindow)
{
  VoTest::TempDirectory const directory;
  for (short value : {short(0), short(-300)})
  {
    SCOPED_TRACE(value);
    // Column-major storage makes columns vary fastest, the same order the pixel data is written
    // in.
    blitz::Array<short, 2> pixels(4, 4, blitz::ColumnMajorArray<2>());
    pixels = value;
    // Both loop passes save to the same name, so the second save overwrites the first.
    boost::filesystem::path const file = directory / "constant.dcm";
    FilledImage(pixels, 3)->Save(file);
    EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
    auto const values = VoDicomTest::ReadWithPydicom(file, {"0028,1050", "0028,1051"});
    // A constant image has a range of zero. The centre becomes the value itself, so -300 gives "DS
    // -300".
    EXPECT_EQ("DS " + std::to_string(value), values.at("0028,1050"));
    // The width is 1 rather than 0, which keeps the window valid for dciodvfy.
    EXPECT_EQ("DS 1", values.at("0028,1051"));
  }
}

TEST(MRImageTest, ColorImageHasTheFixedWindow)
{
  VoTest::TempDirectory const directory;
  // The dimensions are 4 columns, 2 rows and 3 samples per pixel, giving 24 bytes in all.
  blitz::Array<unsigned char, 3> pixels(4, 2, 3);  // columns x rows x 3
  pixels = 9;
  // Only the last sample of the last pixel differs, so its place in the flushed bytes shows the
  // sample order.
  pixels(3, 1, 2) = 250;
  auto const mr = boost::make_shared<VoDicom::MR::ImageModule>(
      "DERIVED\\SECONDARY\\OTHER", "EP", "SK", "", VoDicom::MR::AcquisitionType::TwoD, "80", "1");
  auto const plane = boost::make_shared<VoDicom::ImagePlaneModule>(1.0f, 1.0f, "1\\0\\0\\0\\1\\0",
                                                                   "0\\0\\0", 5.0f);
  // The colour constructor takes its modules ready-made, and the series comes from the fixture.
  Image const image(pixels, mr, boost::make_shared<VoDicom::ImageModuleBase>(2), plane,
                    VoDicomTest::FilledSeries(4));
  // A colour image gets width 256 and centre 128 whatever its samples hold; here they are only 9
  // and 250.
  EXPECT_EQ(256, image.ImageVOILUTModule()->WindowWidth());
  EXPECT_EQ(128, image.ImageVOILUTModule()->WindowLevel());
  // The copy is used from here on, so the refusal and the flushed values are checked on a copied
  // colour image.
  Image copy(image);
  // MR Image Storage admits no colour: the image is refused before anything is written.
  boost::filesystem::path const file = directory / "rgb.dcm";
  EXPECT_EQ("Cannot save the File! [" + file.string() +
                "]: an RGB image cannot be stored as an MR image, which holds grayscale pixels "
                "only",
            VoTest::ErrorOf<std::runtime_error>([&] { copy.Save(file); }));
  // The file does not exist afterwards, so the refusal happens before anything is opened for
  // writing.
  EXPECT_FALSE(boost::filesystem::exists(file));
  // Before Flush the data set holds no photometric interpretation yet: the refusal does not come
  // from the data set.
  EXPECT_EQ("<absent>", Text(copy, 0x0028, 0x0004));
  // Port 1 is named only to build a sender. The store throws before any connection is tried.
  VoDicom::Network network("localhost", 1, "VOTEST", "NOBODY");  // never reached
  EXPECT_THAT(VoTest::ErrorOf<std::runtime_error>([&] { copy.Store(network); }),
              ::testing::EndsWith("an RGB image cannot be stored as an MR image, which holds "
                                  "grayscale pixels only"));
  // What the flushed data set holds.
  copy.Flush();
  EXPECT_EQ("RGB", Text(copy, 0x0028, 0x0004));
  EXPECT_EQ("3", Text(copy, 0x0028, 0x0002));
  // Planar configuration 0 stores the three samples of each pixel together, as the byte check
  // below expects.
  EXPECT_EQ("0", Text(copy, 0x0028, 0x0006));
  // Columns come from the first array dimension (4) and rows from the second (2).
  EXPECT_EQ("4", Text(copy, 0x0028, 0x0011));
  EXPECT_EQ("2", Text(copy, 0x0028, 0x0010));
  EXPECT_EQ("128", Text(copy, 0x0028, 0x1050));
  EXPECT_EQ("256", Text(copy, 0x0028, 0x1051));
  // Color-by-pixel: the blue sample of the last pixel is the last of the 24 bytes.
  std::vector<unsigned char> bytes;
  // Get fills the vector and returns false when the element is missing, so ASSERT stops here
  // before comparing.
  ASSERT_TRUE(copy.DataSet().Get(bytes, 0x7FE0, 0x0010));
  std::vector<unsigned char> expected(24, 9);
  // 4 × 2 pixels × 3 samples give 24 bytes, and the blue sample of pixel (3, 1) is the last, at
  // index 23.
  expected[23] = 250;
  EXPECT_EQ(expected, bytes);

  // No dimension of a 2×2×2 array is 3, so the constructor accepts neither the 3xCxR nor the CxRx3
  // layout.
  blitz::Array<unsigned char, 3> const wrong(2, 2, 2);
  EXPECT_THAT(VoTest::ErrorOf<VoTest::DefaultException>(
                  [&] { Image const bad(wrong, 1, 1, 1, "Doe", "bad"); }),
              ::testing::EndsWith(" Invalid RGB Image! Must be 3xCxR or CxRx3."));
}

TEST(MRImageTest, CopiesHaveModulesOfTheirOwn)
{
  auto const source = FilledImage(Ramp(4, 4), 5);
  // The source is flushed first, so the copy starts from a source whose data set already holds its
  // values.
  source->Flush();
  Image copy(*source);
  ExpectImageModules(copy);
  // The copy owns a different VOI LUT module object, so changing one image's window cannot reach
  // the other.
  EXPECT_NE(source->ImageVOILUTModule(), copy.ImageVOILUTModule());
  // A copy is a new instance and gets a SOP instance UID of its own.
  EXPECT_NE(source->Instance().CommonModule()->sopInstanceUid,
            copy.Instance().CommonModule()->sopInstanceUid);
  // Both images report the same series.
  EXPECT_EQ(source->Instance().Series(), copy.Instance().Series());

  copy.ImageVOILUTModule()->SetWindowWidth(999);
  copy.Flush();
  source->ImagePlaneModule()->SetSliceLocation(-1.0f);
  source->Flush();
  // After each image is flushed, the copy holds its own width 999 while the source keeps 33.
  EXPECT_EQ("999", Text(copy, 0x0028, 0x1051));
  EXPECT_EQ("33", Text(*source, 0x0028, 0x1051));
  // The source's slice location of -1 stays out of the copy, whose slice location is still 10.
  EXPECT_EQ("10.0000000000", Text(copy, 0x0020, 0x1041));
  EXPECT_EQ("-1.0000000000", Text(*source, 0x0020, 0x1041));

  // Clone gives a third image with its own modules that carries the copy's current values, such as
  // width 999.
  boost::shared_ptr<Image> const clone = copy.Clone();
  ExpectImageModules(*clone);
  EXPECT_EQ(999, clone->ImageVOILUTModule()->WindowWidth());

  // The assigned image starts with other pixels and numbers. Assignment replaces its values but
  // not its module objects.
  Image assigned(Ramp(2, 2), 1, 1, 1, "Other", "other");
  assigned = copy;
  ExpectImageModules(assigned);
  EXPECT_EQ(999, assigned.ImageVOILUTModule()->WindowWidth());
  EXPECT_NE(copy.ImageVOILUTModule(), assigned.ImageVOILUTModule());
  std::string const uid = assigned.Instance().CommonModule()->sopInstanceUid;
  // Self-assignment goes through a reference; the UID check shows it does not issue a new SOP
  // instance UID.
  Image& self = assigned;
  assigned = self;
  ExpectImageModules(assigned);
  EXPECT_EQ(uid, assigned.Instance().CommonModule()->sopInstanceUid);
}

TEST(MRImageTest, DefaultSeriesSharesUidsPerNumberButNotTheFrame)
{
  // Both calls pass the same series number 7 and study number 8101. The UIDs below come from the
  // UID manager keyed by (study, series).
  auto const first = Image::DefaultSeries(7, 8101, "Doe^John", "T1 axial");
  auto const second = Image::DefaultSeries(7, 8101, "Doe^John", "T1 axial");
  VoDicom::UIDManager& manager = VoDicom::UIDManager::Instance();
  EXPECT_EQ(manager.StudyUID(8101), first->Study()->StudyModule()->studyInstanceUid);
  EXPECT_EQ(manager.SeriesUID(8101, 7), first->SeriesModule()->seriesInstanceUid);
  EXPECT_EQ(first->SeriesModule()->seriesInstanceUid, second->SeriesModule()->seriesInstanceUid);
  // Each call makes a new frame of reference, so two series built with the same numbers still
  // differ in frame UID.
  EXPECT_NE(first->FrameOfReference()->FrameOfReferenceModule()->frameOfReferenceUid,
            second->FrameOfReference()->FrameOfReferenceModule()->frameOfReferenceUid);
  EXPECT_EQ("T1 axial", first->SeriesModule()->seriesDescription);
  EXPECT_EQ(VoDicom::ModalityType::MR, first->SeriesModule()->modality);
  // No referring physician is given to DefaultSeries, and "no_name" fills it.
  EXPECT_EQ("no_name", first->Study()->StudyModule()->referringPhysicianName);
  EXPECT_EQ(8101, first->Study()->StudyModule()->studyNumber);
  EXPECT_EQ("Vo", first->Equipment()->EquipmentModule()->manufacturer);
  EXPECT_EQ("Doe^John", first->Study()->Patient()->PatientModule()->patientName);
}

// Runs in a death-test child, so the command line set here never reaches the options seen by other
// tests.
int CheckDescriptionOption()
{
  char const* const arguments[] = {"test", "--VoDicom.SeriesDescription=From option"};
  // The count 2 covers the program name and the one option.
  VoSystem::ProgramOptions().SetupCommandLine(2, arguments);
  // The description given as an argument is meant to lose to the option set above; the return
  // value is 0 only if it does.
  auto const series = Image::DefaultSeries(2, 8103, "Doe^John", "From argument");
  return series->SeriesModule()->seriesDescription == "From option" ? 0 : 1;
}

TEST(MRImageDeathTest, DefaultSeriesKeepsTheDescriptionOption)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe style re-runs the test binary for the child, and std::exit hands the helper's 0
  // or 1 to ExitedWithCode.
  EXPECT_EXIT(std::exit(CheckDescriptionOption()), ::testing::ExitedWithCode(0), "");
}

TEST(MRImageTest, StandAloneImageCarriesItsNumbersAndOnlyEmptyImageValues)
{
  VoTest::TempDirectory const directory;
  Image image(Ramp(4, 3), 12, 7, 8102, "Doe^John", "T1 axial");
  ExpectImageModules(image);
  boost::filesystem::path const file = directory / "standalone.dcm";
  image.Save(file);
  auto const values = VoDicomTest::ReadWithPydicom(
      file, {"0020,0013", "0020,0011", "0020,0010", "0010,0010", "0008,103E", "0008,0090",
             "0008,0070", "0008,0060", "0018,0023", "0018,0020", "0020,000D", "0020,000E"});
  EXPECT_EQ("IS 12", values.at("0020,0013"));
  EXPECT_EQ("IS 7", values.at("0020,0011"));
  // The study ID is the study number written as text.
  EXPECT_EQ("SH 8102", values.at("0020,0010"));
  EXPECT_EQ("PN Doe^John", values.at("0010,0010"));
  // The series description is written with the "NOT DIAGNOSTIC: " prefix in front of the argument.
  EXPECT_EQ("LO NOT DIAGNOSTIC: T1 axial", values.at("0008,103E"));
  EXPECT_EQ("PN no_name", values.at("0008,0090"));
  EXPECT_EQ("LO Vo", values.at("0008,0070"));
  EXPECT_EQ("CS MR", values.at("0008,0060"));
  // "CS " with nothing after it is an empty acquisition type. It leads to the scanning-sequence
  // and other dciodvfy errors listed below.
  EXPECT_EQ("CS ", values.at("0018,0023"));
  EXPECT_EQ("CS RM\\", values.at("0018,0020"));
  EXPECT_EQ("UI " + VoDicom::UIDManager::Instance().StudyUID(8102), values.at("0020,000D"));
  EXPECT_EQ("UI " + VoDicom::UIDManager::Instance().SeriesUID(8102, 7), values.at("0020,000E"));
  // A stand-alone image has no geometry, image type or sequence: what dciodvfy reports is
  // what those empty values give.
  EXPECT_EQ((std::vector<std::string>{
                "Error - Value is zero for value 1 of attribute <Pixel Spacing>",
                "Error - Value is zero for value 2 of attribute <Pixel Spacing>",
                "Error - Empty attribute (no value) Type 1 Required "
                "Element=<ImageOrientationPatient> Module=<ImagePlane>",
                "Error - Empty attribute (no value) Type 1 Required "
                "Element=<ImagePositionPatient> Module=<ImagePlane>",
                "Error - Value is zero for value 1 of attribute <Slice Thickness>",
                "Error - Empty attribute (no value) Type 1 Required Element=<ImageType> "
                "Module=<MRImage>",
                "Error - A value is required for value 3 in MR Images - attribute <ImageType>",
                "Error - Unrecognized enumerated value <> for value 2 of attribute <Scanning "
                "Sequence>",
                "Error - Empty attribute (no value) Type 1 Required Element=<SequenceVariant> "
                "Module=<MRImage>"}),
            VoDicomTest::DciodvfyErrors(file));
}

// An image with all eight maker-private modules, some values filled in.
boost::shared_ptr<Image> ImageWithPrivateModules()
{
  // The 6 × 5 ramp and instance number 9 are what the loaded-image test later compares against.
  auto const image = FilledImage(Ramp(6, 5), 9);
  auto const acquisition = boost::make_shared<VoDicom::MR::PrivateAcquisitionModule>();
  acquisition->SetPsdName("epi2");
  acquisition->SetScanTime(92.5f);
  acquisition->SetCalFieldStrength(30000);
  acquisition->SetSeriesPlane(2);
  auto const series = boost::make_shared<VoDicom::MR::PrivateSeriesModule>();
  // The protocol data is four raw chars. They read back later as OB, in hex.
  series->SetProtocolData(std::vector<char>{'p', 'r', 'o', 't'});
  auto const parameter = boost::make_shared<VoDicom::MR::PrivateParameterModule>();
  parameter->SetUserFields("1.5\\-2");
  // RescanTime is set after its presence flag, and the loaded-image test reads both back.
  parameter->SetRescanTimePresent(true);
  parameter->SetRescanTime(3.25f);
  auto const study = boost::make_shared<VoDicom::MR::PrivateStudyModule>();
  study->SetFirstAxTime(1704164400.5);
  std::vector<boost::shared_ptr<VoDicom::Module>> const modules = {
      boost::make_shared<VoDicom::MR::PrivateIdentityModule>(),
      acquisition,
      boost::make_shared<VoDicom::MR::PrivateReliabilityModule>(),
      study,
      series,
      boost::make_shared<VoDicom::MR::PrivateImageModule>(),
      boost::make_shared<VoDicom::MR::PrivateIMPSModule>(),
      parameter};
  for (auto const& module : modules)
  {
    // Every private module is added as UserOptional, after the mandatory modules already in the
    // instance.
    image->AddModule(module, ModuleUsage::UserOptional);
  }
  return image;
}

TEST(MRImageTest, PrivateValuesReadBackThroughTheirCreators)
{
  VoTest::TempDirectory const directory;
  boost::filesystem::path const file = directory / "private.dcm";
  ImageWithPrivateModules()->Save(file);
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  // The returned map holds the elements of the block reserved by that creator in group 0x0019,
  // keyed by tag, as "VR value".
  auto const acquisition = VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0019, "DRAV_ACQU_01");
  // Ninety entries means the block holds all its elements, including ones this test never set.
  EXPECT_EQ(90u, acquisition.size());
  EXPECT_EQ("LO epi2", acquisition.at("0019,109C"));
  EXPECT_EQ("FL 92.5", acquisition.at("0019,105A"));
  EXPECT_EQ("UL 30000", acquisition.at("0019,10A3"));
  EXPECT_EQ("SS 2", acquisition.at("0019,1017"));
  auto const series = VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0025, "DRAV_SERS_01");
  EXPECT_EQ(11u, series.size());
  EXPECT_EQ("OB 70726f74", series.at("0025,101B"));
  auto const parameter = VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0043, "DRAV_PARM_01");
  EXPECT_EQ(44u, parameter.size());
  // The two backslash-separated user fields are written as floats, so "-2" reads back as "-2.0".
  EXPECT_EQ("FL 1.5\\-2.0", parameter.at("0043,1038"));
  EXPECT_EQ("FL 3.25", parameter.at("0043,10B0"));
  auto const study = VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0023, "DRAV_STDY_01");
  EXPECT_EQ("FD 1704164400.5", study.at("0023,1070"));
  // The same group under a creator that was never written yields an empty map.
  EXPECT_TRUE(VoDicomTest::ReadPrivateBlockWithPydicom(file, 0x0019, "OTHER_CREATOR").empty());
}

TEST(MRImageTest, LoadedImageSavedAgainKeepsItsValuesUnderANewUid)
{
  VoTest::TempDirectory const directory;
  auto const written = ImageWithPrivateModules();
  written->Save(directory / "in.dcm");
  // Constructing from a path loads the file into a new image.
  Image loaded(directory / "in.dcm");
  ExpectImageModules(loaded);
  // Freshly loaded pixels are not marked dirty.
  EXPECT_FALSE(loaded.ImagePixelModule()->IsDirty());
  // blitz::all reduces the element-wise comparison, so every pixel must match the ramp that was
  // written.
  EXPECT_TRUE(blitz::all(loaded.ImagePixelModule()->PixelData() == Ramp(6, 5)));
  // The window width is read back from the file: 54 for this ramp.
  EXPECT_EQ(54, loaded.ImageVOILUTModule()->WindowWidth());
  EXPECT_EQ("RM\\EP", loaded.MrImageModule()->ScanningSequence());
  EXPECT_EQ(VoDicom::MR::AcquisitionType::TwoD, loaded.MrImageModule()->MrAcquisitionType());
  EXPECT_FLOAT_EQ(0.9375f, loaded.ImagePlaneModule()->ColumnSpacing());
  EXPECT_EQ(1, loaded.ImageModuleBase()->InstanceNumber());

  // The private modules of the file come back through reading modules.
  auto const parameter = boost::make_shared<VoDicom::MR::PrivateParameterModule>();
  // The private module is filled from the loaded data set when it is added. That is why its values
  // are readable right after.
  loaded.AddAndReadModule(parameter, ModuleUsage::UserOptional);
  EXPECT_TRUE(parameter->RescanTimePresent());
  EXPECT_FLOAT_EQ(3.25f, parameter->RescanTime());

  loaded.Save(directory / "out.dcm");
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(directory / "out.dcm"));
  std::vector<std::string> const tags = {"0008,0008", "0018,0020", "0020,0013", "0028,0030",
                                         "0020,1041", "0028,1050", "0028,1051", "7FE0,0010",
                                         "0019,109C", "0043,10B0", "0020,000E"};
  auto const before = VoDicomTest::ReadWithPydicom(directory / "in.dcm", tags);
  auto const after = VoDicomTest::ReadWithPydicom(directory / "out.dcm", tags);
  // The listed values are the same in both files, including pixel data, private values and the
  // series UID.
  EXPECT_EQ(before, after);
  auto const uids = VoDicomTest::ReadWithPydicom(directory / "out.dcm", {"0008,0018"});
  // The re-saved file carries the loaded image's own SOP instance UID, which differs from the
  // written one.
  EXPECT_EQ("UI " + loaded.Instance().CommonModule()->sopInstanceUid, uids.at("0008,0018"));
  EXPECT_NE("UI " + written->Instance().CommonModule()->sopInstanceUid, uids.at("0008,0018"));
}

TEST(MRImageTest, ImagesOfOtherPixelFormatsAreRefused)
{
  VoTest::TempDirectory const directory;
  // A valid MR image with 12 of its 16 bits stored.
  auto const image = FilledImage(Ramp(4, 4), 10);
  // InsertPolicy::Always overwrites the 16 bits stored that the image already wrote, giving 12
  // bits stored with high bit 11.
  image->Insert<VoDicom::VRType::US, unsigned short>(0x0028, 0x0101, 12,
                                                     VoDicom::InsertPolicy::Always);
  image->Insert<VoDicom::VRType::US, unsigned short>(0x0028, 0x0102, 11,
                                                     VoDicom::InsertPolicy::Always);
  boost::filesystem::path const file = directory / "twelve.dcm";
  image->Save(file);
  // dciodvfy accepts the 12-bit file, so the refusal below comes from the loader alone.
  EXPECT_EQ(std::vector<std::string>{}, VoDicomTest::DciodvfyErrors(file));
  // Loading an image whose bits stored are not the full 16 fails with the "Unsupported format!"
  // message.
  EXPECT_THAT(VoTest::ErrorOf<VoTest::DefaultException>([&] { Image const loaded(file); }),
              ::testing::EndsWith(" Cannot read pixel data from data set. Unsupported format!"));
  // A file that does not exist fails with a runtime_error whose text names the file.
  EXPECT_THAT(
      VoTest::ErrorOf<std::runtime_error>([&] { Image const loaded(directory / "missing.dcm"); }),
      ::testing::HasSubstr("missing.dcm"));
}

}  // namespace
