// The DICOM program options: the exam number, series number and series description given on
// the command line replace what the study and series modules are built with. Each case runs
// in a process of its own, whose command line it sets up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <boost/program_options/errors.hpp>

#include "Dicom/ProgramOptions.h"
#include "Dicom/SeriesModule.h"
#include "Dicom/StudyModule.h"
#include "Dicom/UIDManager.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/CommandLine.h"

namespace
{

using VoDicom::ModalityType;
using VoTest::SetUpCommandLine;

TEST(DicomProgramOptionsTest, WithoutOptionsTheCallersValuesStand)
{
  VoDicom::ProgramOptions const& options = VoDicom::ProgramOptions::Instance();
  EXPECT_FALSE(options.ExamNumber());
  EXPECT_FALSE(options.SeriesNumber());
  EXPECT_FALSE(options.SeriesDescription());
  VoDicom::SeriesModule const series(1, 2, ModalityType::MR);
  EXPECT_EQ(2, series.seriesNumber);
  EXPECT_EQ("", series.seriesDescription);
  VoDicom::StudyModule const study("d", "t", "p", 12, "a");
  EXPECT_EQ(12, study.studyNumber);
  EXPECT_EQ(11u, VoDicom::ProgramOptions::Description().options().size());
}

int CheckSeriesNumber()
{
  SetUpCommandLine({"--VoDicom.SeriesNumber=7"});
  VoDicom::SeriesModule const series(5, 3, ModalityType::MR);
  if (series.seriesNumber != 7)
  {
    return 1;
  }
  if (series.seriesInstanceUid != VoDicom::UIDManager::Instance().SeriesUID(5, 7))
  {
    return 2;
  }
  // The default constructor takes no option.
  return VoDicom::SeriesModule().seriesNumber == 0 ? 0 : 3;
}

int CheckSeriesDescription()
{
  SetUpCommandLine({"--VoDicom.SeriesDescription=From option"});
  VoDicom::SeriesModule const series(1, 2, ModalityType::MR);
  if (series.seriesDescription != "From option" || !series.seriesDescriptionOverridden)
  {
    return 1;
  }
  VoDicom::SeriesModule const plain;
  return plain.seriesDescription.empty() && !plain.seriesDescriptionOverridden ? 0 : 2;
}

int CheckExamNumber()
{
  SetUpCommandLine({"--VoDicom.ExamNumber=100", "--VoDicom.SeriesNumber=4"});
  VoDicom::StudyModule const study("d", "t", "p", 7, "a");
  if (study.studyNumber != 100 ||
      study.studyInstanceUid != VoDicom::UIDManager::Instance().StudyUID(100))
  {
    return 1;
  }
  // The series keeps the study number it is given, not the exam number.
  VoDicom::SeriesModule const series(7, 3, ModalityType::MR);
  return series.seriesInstanceUid == VoDicom::UIDManager::Instance().SeriesUID(7, 4) ? 0 : 2;
}

int CheckExamNumberThatIsNoNumber()
{
  SetUpCommandLine({"--VoDicom.ExamNumber=abc"});
  for (int attempt = 0; attempt < 2; ++attempt)
  {
    try
    {
      VoDicom::ProgramOptions::Instance();
      return 1 + attempt;
    }
    catch (boost::program_options::invalid_option_value const&)
    {
    }
  }
  return 0;
}

TEST(DicomProgramOptionsDeathTest, OptionsReplaceTheCallersValues)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(CheckSeriesNumber()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckSeriesDescription()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckExamNumber()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckExamNumberThatIsNoNumber()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
