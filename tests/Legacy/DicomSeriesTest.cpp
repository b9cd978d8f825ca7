// The image series: study and series numbers by their schemes, image numbers, the series made
// from a Pfile's download data, and saves that fail or succeed one after the other.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Dicom/StudyModule.h"
#include "Legacy/DicomImage.h"
#include "Legacy/DicomSeries.h"
#include "Legacy/Pfile.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/DicomReaders.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"

namespace
{

using VoRecon::Legacy::DicomSeries;
using Study = DicomSeries::StudyNumberingScheme;
using SeriesScheme = DicomSeries::SeriesNumberingScheme;
using ImageScheme = DicomSeries::ImageNumberingScheme;

// Starts from the shared scan header and overrides only the exam and series numbers. The exam
// number is cast to unsigned short, so 65535 is the largest the cases use.
boost::shared_ptr<VoRecon::Legacy::RvDownloadData const> SeriesData(int examNumber,
                                                                    int seriesNumber)
{
  auto const data = VoTest::DownloadData(VoTest::ScanHeader());
  data->ExamData().ex_no = static_cast<unsigned short>(examNumber);
  data->SeriesData().se_no = seriesNumber;
  return data;
}

// Follows the series to its study and then to the study module.
VoDicom::StudyModule const& StudyOf(boost::shared_ptr<VoDicom::Series> const& series)
{
  return *series->Study()->StudyModule();
}

TEST(DicomSeriesTest, StudyNumberAndUidByTheStudyScheme)
{
  struct Case
  {
    int scheme;
    int exam;
    int studyNumber;
    bool headerUid;
  };
  // Raw numbers cast to the study scheme. The header study UID is kept exactly where the study
  // number stays equal to the exam number; where it is scaled, for example 1234 to 123400 or
  // 1234000, the UID differs.
  Case const cases[] = {
      {2334, 1234, 1234, true},      {9438, 1234, 123400, false}, {2381, 1234, 1234000, false},
      {0, 1234, 1234, true},         {9439, 1234, 1234, true},    {2381, 65535, 65535000, false},
      {9438, 65535, 6553500, false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.scheme) + " " + std::to_string(c.exam));
    // Series number 3 is given, so only the study side depends on the scheme.
    auto const series =
        DicomSeries::CreateSeries(3, SeriesData(c.exam, 5), static_cast<Study>(c.scheme));
    EXPECT_EQ(c.studyNumber, StudyOf(series).StudyNumber());
    EXPECT_EQ(c.headerUid, StudyOf(series).StudyInstanceUid() == VoTest::HeaderStudyUid)
        << StudyOf(series).StudyInstanceUid();
    EXPECT_EQ(3, series->SeriesModule()->SeriesNumber());
  }
}

TEST(DicomSeriesTest, SeriesNumberByTheSeriesScheme)
{
  struct Case
  {
    int scheme;
    int header;
    int number;
  };
  // 3000000 × 1000 = 3000000000, and subtracting 2^32 gives -1294967296. The scheme numbers 8943
  // and 1238 multiply by 100 and 1000; the others leave the header number unchanged.
  Case const cases[] = {{8943, 7, 700}, {1238, 7, 7000},
                        {6107, 7, 7},   {0, 7, 7},
                        {8944, 7, 7},   {8943, -3, -300},
                        {1238, 0, 0},   {1238, 3000000, -1294967296}};  // wraps in 32 bits
  for (Case const& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.scheme) + " " + std::to_string(c.header));
    DicomSeries const series(SeriesData(1234, c.header), static_cast<SeriesScheme>(c.scheme),
                             Study::ExamNumber, ImageScheme::OneBased);
    EXPECT_EQ(c.number, series.Number());
  }
  // A series number given to the constructor is used unchanged.
  DicomSeries const given(42, SeriesData(1234, 7), Study::ExamNumberTimes100,
                          ImageScheme::OneBased);
  EXPECT_EQ(42, given.Number());
  // A given series number still leaves the study scheme in force: exam 1234 times 100.
  EXPECT_EQ(123400,
            StudyOf(DicomSeries::CreateSeries(42, SeriesData(1234, 7), Study::ExamNumberTimes100))
                .StudyNumber());
}

TEST(DicomSeriesTest, ImageNumbersByTheImageScheme)
{
  DicomSeries const oneBased(1, SeriesData(1, 1), Study::ExamNumber, ImageScheme::OneBased);
  // OneBased adds one, so -1 becomes 0 and 99 becomes 100.
  EXPECT_EQ(1, oneBased.Adjust(0));
  EXPECT_EQ(0, oneBased.Adjust(-1));
  EXPECT_EQ(100, oneBased.Adjust(99));
  // The other scheme values return each number unchanged.
  for (int scheme : {5172, 0, 9424})
  {
    DicomSeries const other(1, SeriesData(1, 1), Study::ExamNumber,
                            static_cast<ImageScheme>(scheme));
    for (int n : {0, -1, 99})
    {
      EXPECT_EQ(n, other.Adjust(n)) << scheme;
    }
  }
}

TEST(DicomSeriesTest, ASeriesNeedsDownloadData)
{
  // Null pointers of both kinds, passed to each constructor and to CreateSeries.
  boost::shared_ptr<VoRecon::Legacy::RvDownloadData const> const none;
  boost::shared_ptr<VoRecon::Legacy::Pfile> const noPfile;
  auto const messages = {
      VoTest::ErrorOf<VoTest::InvalidArgumentException>(
          [&] { DicomSeries(1, none, Study::ExamNumber, ImageScheme::OneBased); }),
      VoTest::ErrorOf<VoTest::InvalidArgumentException>(
          [&] {
            DicomSeries(none, SeriesScheme::SeriesNumber, Study::ExamNumber, ImageScheme::OneBased);
          }),
      VoTest::ErrorOf<VoTest::InvalidArgumentException>(
          [&] { DicomSeries::CreateSeries(1, none, Study::ExamNumber); }),
  };
  // All three download-data paths must give the same message.
  for (std::string const& message : messages)
  {
    EXPECT_THAT(message,
                ::testing::HasSubstr("A DICOM series needs download data; none was given."));
  }
  EXPECT_THAT(VoTest::ErrorOf<VoTest::InvalidArgumentException>(
                  [&] { DicomSeries(1, noPfile, Study::ExamNumber, ImageScheme::OneBased); }),
              ::testing::HasSubstr("A DICOM series needs a Pfile; none was given."));
  EXPECT_EQ("no core", VoTest::CoreRequestOf<VoTest::InvalidArgumentException>(
                           [&] {
                             DicomSeries(noPfile, SeriesScheme::SeriesNumber, Study::ExamNumber,
                                         ImageScheme::OneBased);
                           }));
}

TEST(DicomSeriesTest, APfilesSeriesTakesItsDownloadData)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  // ScanHeader writes the files to disk. The first one is opened as a single Pfile.
  std::vector<boost::filesystem::path> const files = VoTest::ScanHeader().Write(directory.Path());
  auto const pfile = VoRecon::Legacy::Pfile::Create(
      files.front(), VoRecon::Legacy::Pfile::Single,
      VoRecon::AnonymizationPolicy(VoRecon::AnonymizationPolicy::None, 0, "", ""));
  // The header's series 5 times 1000 gives 5000.
  DicomSeries const numbered(pfile, SeriesScheme::SeriesNumberTimes1000, Study::ExamNumberTimes1000,
                             ImageScheme::OneBased);
  EXPECT_EQ(5000, numbered.Number());
  // AsGiven keeps image number 3 as the instance number below.
  DicomSeries const given(12, pfile, Study::ExamNumber, ImageScheme::AsGiven);
  EXPECT_EQ(12, given.Number());
  auto const image = given.NewImage(VoTest::Ramp(8, 6), 3, VoTest::AxialCorners());
  EXPECT_EQ(3, image->ImageModuleBase()->InstanceNumber());
  // ExamNumber leaves the exam number 1234 unscaled as the study number.
  EXPECT_EQ(1234, image->Instance().Series()->Study()->StudyModule()->StudyNumber());
}

TEST(DicomSeriesTest, AFailedSaveLeavesTheSeriesUsable)
{
  VoTest::TempDirectory const directory;
  VoTest::SideFileDirectories const sideFiles({directory.Path()});
  {
    // A regular file named "plain", so no directory can be created beneath it.
    std::ofstream out((directory / "plain").string());
    out << "not a directory";
  }
  DicomSeries const series(SeriesData(1234, 5), SeriesScheme::SeriesNumberTimes100,
                           Study::ExamNumber, ImageScheme::OneBased);
  boost::filesystem::path const blocked = directory / "plain" / "sub" / "Image_00000.dcm";
  // The save fails while creating the image's directory.
  EXPECT_THROW(series.SaveImage(blocked, VoTest::Ramp(8, 6), 0, VoTest::AxialCorners()),
               boost::filesystem::filesystem_error);
  boost::filesystem::path const good = directory / "dicomImages" / "Image_00000.dcm";
  // The same const series saves after the failure, and the image numbering starts over at instance
  // 1.
  series.SaveImage(good, VoTest::Ramp(8, 6), 0, VoTest::AxialCorners());
  auto const values = VoDicomTest::ReadWithPydicom(good, {"0020,0013", "0020,0011"});
  EXPECT_EQ("IS 1", values.at("0020,0013"));
  EXPECT_EQ("IS 500", values.at("0020,0011"));
}

int CheckSeriesNumberOption()
{
  std::vector<char const*> arguments = {"test", "--VoDicom.SeriesNumber=77"};
  // Sets the series-number option, which must override the 500 that the scheme would give.
  VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(arguments.size()), arguments.data());
  DicomSeries const series(SeriesData(1234, 5), SeriesScheme::SeriesNumberTimes100,
                           Study::ExamNumber, ImageScheme::OneBased);
  return series.Number() == 77 ? 0 : 1;
}

TEST(DicomSeriesDeathTest, TheSeriesNumberOptionReplacesTheSchemesNumber)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe style reruns the test binary in the child, so the option set there does not
  // reach other tests.
  EXPECT_EXIT(std::exit(CheckSeriesNumberOption()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
