// The study override: one study, patient and equipment made from the DICOM program options
// replace those of every series built from its parts. Each case with options runs in a
// process of its own, which sets its command line up, checks what it built and saved, and
// reports the first failed check on standard error and in its exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "support/CommandLine.h"
#include "support/DicomReaders.h"
#include "Dicom/Entities.h"
#include "Dicom/ImageFixtures.h"
#include "Dicom/ProgramOptions.h"
#include "Dicom/UIDManager.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/TempDirectory.h"

namespace
{

using VoTest::SetUpCommandLine;

// Station must stay the last entry, because CheckWithoutStation removes it with pop_back.
// CheckExamNumberWins appends to a copy of this list.
std::vector<char const*> const AllStudyOptions = {
    "--VoDicom.Study.Description=Research brain",
    "--VoDicom.Study.UID=1.2.826.0.1.3680043.2.1125.7",
    "--VoDicom.Study.Date=20240305",
    "--VoDicom.Study.Time=081500",
    "--VoDicom.Study.Number=5",
    "--VoDicom.Patient.Name=Volunteer^One",
    "--VoDicom.Patient.ID=V001",
    "--VoDicom.Station=MR-LAB-2"};

// A series built with the four-part constructor from parts of its own.
boost::shared_ptr<VoDicom::Series> SeriesOfItsOwn()
{
  // These are the same four parts the four-part constructor takes in the other cases. The tests
  // expect the override to apply to series made this way as well.
  return boost::make_shared<VoDicom::Series>(
      boost::make_shared<VoDicom::SeriesModule>(), boost::make_shared<VoDicom::Study>(),
      boost::make_shared<VoDicom::Equipment>(), boost::make_shared<VoDicom::FrameOfReference>());
}

// Counts the checks of a child process; the first failure is printed and gives the exit code.
class Checks
{
public:
  // Checks are numbered from 1. Only the first failure is printed and remembered, so Result()
  // gives 0 when every check passed and otherwise the number of the first failed one, which
  // becomes the child's exit code.
  void operator()(bool passed, std::string const& what)
  {
    ++myCount;
    if (!passed && myFailed == 0)
    {
      myFailed = myCount;
      std::cerr << "failed check " << myCount << ": " << what << std::endl;
    }
  }
  void Equal(std::string const& expected, std::string const& actual, std::string const& what)
  {
    (*this)(expected == actual, what + ": expected [" + expected + "], got [" + actual + "]");
  }
  int Result() const { return myFailed; }

private:
  int myCount = 0;
  int myFailed = 0;
};

// Runs in the main test process with no study options set, so no override exists and the series
// keeps the exact study and equipment pointers it was given.
TEST(StudyOverrideTest, WithoutOptionsEverySeriesKeepsItsOwnStudy)
{
  EXPECT_FALSE(VoDicom::ProgramOptions::Instance().StudyOverride());
  auto const study = boost::make_shared<VoDicom::Study>();
  auto const equipment = boost::make_shared<VoDicom::Equipment>();
  VoDicom::Series const series(boost::make_shared<VoDicom::SeriesModule>(), study, equipment,
                               boost::make_shared<VoDicom::FrameOfReference>());
  EXPECT_EQ(study, series.Study());
  EXPECT_EQ(equipment, series.Equipment());
}

int CheckAllOptions()
{
  SetUpCommandLine(AllStudyOptions);
  Checks check;
  auto const& replacement = VoDicom::ProgramOptions::Instance().StudyOverride();
  check(bool(replacement), "an override is built");
  // Returns early because the checks below dereference replacement.
  if (!replacement)
  {
    return check.Result();
  }
  auto const frame = boost::make_shared<VoDicom::FrameOfReference>();
  VoDicom::Series const first(boost::make_shared<VoDicom::SeriesModule>(),
                              boost::make_shared<VoDicom::Study>(),
                              boost::make_shared<VoDicom::Equipment>(), frame);
  auto const second = SeriesOfItsOwn();
  // The series get fresh parts, yet the test expects them to hold the override's own objects. The
  // comparison is by pointer identity, with first as the study and second as the equipment.
  check(first.Study() == replacement->first && second->Study() == replacement->first,
        "both series hold the override's study");
  check(first.Equipment() == replacement->second && second->Equipment() == replacement->second,
        "both series hold the override's equipment");
  check(first.FrameOfReference() == frame, "the frame of reference stays");
  // A default-constructed series is expected not to take the override, so only the four-part
  // construction is replaced.
  VoDicom::Series const plain;
  check(plain.Study() != replacement->first && plain.Equipment() != replacement->second,
        "a default series keeps its own study and equipment");

  VoTest::TempDirectory const directory;
  boost::filesystem::path const file = directory / "override.dcm";
  VoDicomTest::FilledImage(VoDicomTest::Ramp(4, 4), 3)->Save(file);
  std::vector<std::string> const errors = VoDicomTest::DciodvfyErrors(file);
  check(errors.empty(), "dciodvfy reports nothing (" + std::to_string(errors.size()) + " errors)");
  // Each expected value is the VR, a space, then the value. An entry that ends after the VR, such
  // as "DA ", expects the element to be present but empty. The station option is expected in both
  // 0008,1010 and 0040,0242, and the 3 given to FilledImage is expected in 0020,0011.
  std::map<std::string, std::string> const expected = {
      {"0010,0010", "PN Volunteer^One"},
      {"0010,0020", "LO V001"},
      {"0010,0030", "DA "},
      {"0010,0040", "CS "},
      {"0008,0020", "DA 20240305"},
      {"0008,0030", "TM 081500"},
      {"0020,0010", "SH 5"},
      {"0008,1030", "LO Research brain"},
      {"0020,000D", "UI 1.2.826.0.1.3680043.2.1125.7"},
      {"0008,0090", "PN "},
      {"0008,0050", "SH "},
      {"0008,0070", "LO DRAV IMAGING WORKS"},
      {"0008,1090", "LO "},
      {"0008,1010", "SH MR-LAB-2"},
      {"0040,0242", "SH MR-LAB-2"},
      {"0020,0011", "IS 3"}};
  // The tags are taken from the map so that the pydicom read asks for exactly the elements checked
  // below.
  std::vector<std::string> tags;
  for (auto const& entry : expected)
  {
    tags.push_back(entry.first);
  }
  std::map<std::string, std::string> const values = VoDicomTest::ReadWithPydicom(file, tags);
  for (auto const& entry : expected)
  {
    auto const found = values.find(entry.first);
    // An absent tag is compared as "<missing>", so the failure message still shows what was
    // expected.
    check.Equal(entry.second, found == values.end() ? "<missing>" : found->second, entry.first);
  }
  return check.Result();
}

// Without the station no override may be built. Exit code 1 means one was built anyway, and 2
// means the series did not keep its own study.
int CheckWithoutStation()
{
  std::vector<char const*> options = AllStudyOptions;
  options.pop_back();
  SetUpCommandLine(options);
  if (VoDicom::ProgramOptions::Instance().StudyOverride())
  {
    return 1;
  }
  auto const study = boost::make_shared<VoDicom::Study>();
  VoDicom::Series const series(boost::make_shared<VoDicom::SeriesModule>(), study,
                               boost::make_shared<VoDicom::Equipment>(),
                               boost::make_shared<VoDicom::FrameOfReference>());
  return series.Study() == study ? 0 : 2;
}

// ExamNumber=100 is added on top of Study.Number=5 and Study.UID. The study number is expected to
// be 100, and the UID to be the one the UID manager gives exam 100, not the option's UID. The
// description option still applies.
int CheckExamNumberWins()
{
  std::vector<char const*> options = AllStudyOptions;
  options.push_back("--VoDicom.ExamNumber=100");
  SetUpCommandLine(options);
  Checks check;
  auto const& replacement = VoDicom::ProgramOptions::Instance().StudyOverride();
  check(bool(replacement), "an override is built");
  if (!replacement)
  {
    return check.Result();
  }
  VoDicom::StudyModule const& study = *replacement->first->StudyModule();
  check(study.studyNumber == 100, "the exam number is the study number");
  check.Equal(VoDicom::UIDManager::Instance().StudyUID(100), study.studyInstanceUid,
              "the exam number's UID");
  check.Equal("Research brain", study.studyDescription, "the description");
  return check.Result();
}

// Each check changes the process-wide program options singleton, so it runs in its own child
// process. The threadsafe style re-executes the test binary for every child, so each one starts
// from fresh singletons.
TEST(StudyOverrideDeathTest, OptionsReplaceTheStudyOfEverySeries)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(CheckAllOptions()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckWithoutStation()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(CheckExamNumberWins()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
