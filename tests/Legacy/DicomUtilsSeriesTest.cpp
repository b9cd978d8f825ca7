// Patient, study, series, equipment and frame of reference filled from the exam and series
// records.
#include <cstdlib>
#include <fstream>
#include <string>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Dicom/UIDManager.h"
#include "Legacy/DicomUtils.h"
#include "Legacy/SeriesWriterHeaders.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/TempDirectory.h"

namespace
{

using VoDicom::PatientEntry;
using VoDicom::PatientOrientation;
using VoRecon::Legacy::DicomUtils;
using Scheme = VoRecon::Legacy::DicomUtils::StudyUIDScheme;

// Runs the test body with the given directory as the current one.
class CurrentDirectory
{
public:
  // Records the current directory before switching, so the destructor can return to it; boost's
  // current_path throws if the path cannot be entered, and then no destructor runs because
  // construction did not finish.
  explicit CurrentDirectory(boost::filesystem::path const& path)
      : myPrevious(boost::filesystem::current_path())
  {
    boost::filesystem::current_path(path);
  }
  // Restores the directory recorded at construction, so later tests start where this one began;
  // the object must outlive every call that reads relative paths.
  ~CurrentDirectory() { boost::filesystem::current_path(myPrevious); }

private:
  boost::filesystem::path myPrevious;
};

// Sets an environment variable for the scope, then restores what was there.
class Environment
{
public:
  // Saves whether the variable existed and its old text before changing it; a null value unsets
  // the variable instead of setting it, which lets a test check the unset case.
  Environment(char const* name, char const* value) : myName(name)
  {
    // The pointer getenv returns may be invalidated by the setenv below, so its text is copied
    // into myOld first.
    char const* const old = std::getenv(name);
    myHad = old != nullptr;
    myOld = old != nullptr ? old : "";
    if (value != nullptr)
    {
      ::setenv(name, value, 1);
    }
    else
    {
      ::unsetenv(name);
    }
  }
  // Puts back the saved text, or unsets the variable if it was absent; myHad keeps an empty old
  // value distinct from no value at all.
  ~Environment()
  {
    if (myHad)
    {
      ::setenv(myName.c_str(), myOld.c_str(), 1);
    }
    else
    {
      ::unsetenv(myName.c_str());
    }
  }

private:
  std::string myName;
  std::string myOld;
  bool myHad;
};

// Reports whether a version side file exists at a fixed absolute path; the error_code overload
// turns a lookup failure into false instead of throwing.
bool SecondVersionFileExists()
{
  boost::system::error_code error;
  return boost::filesystem::exists("/usr/tmp/getver_formatted_small", error);
}

TEST(DicomUtilsSeriesTest, SeriesEntitiesCarryTheHeaderValues)
{
  VoTest::TempDirectory const directory;
  // Entering an empty temporary directory leaves no ./configfiles side file, so the software
  // versions come only from the exam record and, if present, the machine's second side file.
  CurrentDirectory const here(directory.Path());  // no side file of the software version
  VoTest::SyntheticPfile const pfile = VoTest::ScanHeader();
  _POOL_HEADER const& header = pfile.Header();
  // 502 is the series number and 7101 the study number; the series UID is then looked up in the
  // UID manager by both numbers, so it must match what CreateSeries registered.
  auto const series = DicomUtils::CreateSeries(header.rdb_hdr_exam, header.rdb_hdr_series, 502,
                                               7101, Scheme::HeaderUID);

  VoDicom::SeriesModule const& module = *series->SeriesModule();
  EXPECT_EQ(502, module.seriesNumber);
  EXPECT_EQ(VoDicom::UIDManager::Instance().SeriesUID(7101, 502), module.seriesInstanceUid);
  EXPECT_EQ(VoDicom::ModalityType::MR, module.modality);
  EXPECT_EQ("", module.laterality);
  EXPECT_EQ("20240102", module.seriesDate);
  EXPECT_EQ("101500", module.seriesTime);
  EXPECT_EQ("Brain DTI", module.protocolName);
  EXPECT_EQ("DTI axial", module.seriesDescription);
  EXPECT_EQ("Op^One", module.operatorsName);
  EXPECT_EQ("Brain study", module.performedProcedureStepDescription);
  EXPECT_EQ(PatientEntry::HeadFirst, module.entry);
  EXPECT_EQ(PatientOrientation::Supine, module.orientation);
  EXPECT_TRUE(module.IsDirty());

  VoDicom::StudyModule const& study = *series->Study()->StudyModule();
  EXPECT_EQ(VoTest::HeaderStudyUid, study.studyInstanceUid);
  // Under the header scheme the header's study UID is also registered in the UID manager under
  // study number 7101, so a later lookup by that number gives the same UID.
  EXPECT_EQ(VoTest::HeaderStudyUid, VoDicom::UIDManager::Instance().StudyUID(7101));
  EXPECT_EQ("20240102", study.studyDate);
  EXPECT_EQ("101112", study.studyTime);
  EXPECT_EQ("Ref^Doc", study.referringPhysicianName);
  EXPECT_EQ(7101, study.studyNumber);
  EXPECT_EQ("ACC42", study.accessionNumber);
  EXPECT_EQ("Brain study", study.studyDescription);
  EXPECT_EQ("Reader^R", study.nameOfPhysiciansReadingStudy);

  VoDicom::PatientStudyModule const& patientStudy = *series->Study()->PatientStudyModule();
  EXPECT_EQ("045Y", patientStudy.patientAge);
  EXPECT_EQ("72.5", patientStudy.patientWeight);
  EXPECT_EQ("Headache since May", patientStudy.additionalPatientHistory);

  VoDicom::PatientModule const& patient = *series->Study()->Patient()->PatientModule();
  EXPECT_EQ("Doe^Jane", patient.patientName);
  EXPECT_EQ("ID 7", patient.patientId);
  EXPECT_EQ("19800101", patient.patientBirthDate);
  // Sex codes map to texts padded with a blank to two characters, as the Gender table below also
  // checks.
  EXPECT_EQ("F ", patient.patientSex);

  VoDicom::EquipmentModule const& equipment = *series->Equipment()->EquipmentModule();
  EXPECT_EQ("DRAV IMAGING WORKS", equipment.manufacturer);
  EXPECT_EQ("General Hospital", equipment.institutionName);
  EXPECT_EQ("MRC1", equipment.stationName);
  EXPECT_EQ("MRC1", equipment.performedStationName);
  EXPECT_EQ("Quorvanta 3T Quorvanta SDK", equipment.manufacturerModelName);
  EXPECT_EQ("SN0042", equipment.deviceSerialNumber);
  EXPECT_EQ("S1", equipment.performedLocation);
  // When the machine's second side file exists its text enters the versions, so this expectation
  // is checked only without it; the expected value is the two version characters and the product
  // name joined by a backslash.
  if (!SecondVersionFileExists())
  {
    EXPECT_EQ("27\\Quorvanta SDK", equipment.softwareVersions);
  }

  VoDicom::FrameOfReferenceModule const& frame =
      *series->FrameOfReference()->FrameOfReferenceModule();
  // The frame of reference UID is the series record's landmark UID when that field is set.
  EXPECT_EQ(VoTest::LandmarkUid, frame.frameOfReferenceUid);
  EXPECT_EQ("SN", frame.positionReferenceIndicator);
}

// Each case packs a worklist UID and the exam's own UID into the exam record, then makes two
// studies with consecutive numbers; a non-empty expectation must come back from both, while an
// empty one demands two distinct fresh UIDs matching neither packed UID.
TEST(DicomUtilsSeriesTest, StudyUidComesFromTheHeaderOnlyWhenAsked)
{
  struct Case
  {
    char const* what;
    std::string worklist;
    std::string own;
    Scheme scheme;
    std::string expected;  // empty: a new UID
  };
  std::string const worklist = "1.2.826.0.1.3680043.2.1125.77";
  // Under the header scheme the worklist UID is preferred over the exam's own, and with neither a
  // new UID is made; NewUID and any unlisted scheme value such as 0 ignore both.
  Case const cases[] = {
      {"worklist UID wins", worklist, VoTest::HeaderStudyUid, Scheme::HeaderUID, worklist},
      {"the exam's own UID", "", VoTest::HeaderStudyUid, Scheme::HeaderUID, VoTest::HeaderStudyUid},
      {"no header UID", "", "", Scheme::HeaderUID, ""},
      {"new UID ignores both", worklist, VoTest::HeaderStudyUid, Scheme::NewUID, ""},
      {"any other scheme is NewUID", worklist, VoTest::HeaderStudyUid, static_cast<Scheme>(0), ""},
  };
  // Numbers start at 7201 and rise by one per call, so no two studies here share a number, nor
  // with 7101 registered in the test above.
  int studyNumber = 7201;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh copy of the exam record per case, so UIDs packed by one case do not carry into the
    // next.
    _EXAMDATATYPE exam = VoTest::ScanHeader().Header().rdb_hdr_exam;
    VoTest::PackUid(exam.mwlstudyuid, c.worklist);
    VoTest::PackUid(exam.study_uid, c.own);
    std::string const first =
        DicomUtils::CreateStudy(exam, studyNumber++, c.scheme)->StudyModule()->studyInstanceUid;
    std::string const second =
        DicomUtils::CreateStudy(exam, studyNumber++, c.scheme)->StudyModule()->studyInstanceUid;
    if (c.expected.empty())
    {
      EXPECT_FALSE(first.empty());
      EXPECT_NE(first, second);
      EXPECT_NE(worklist, first);
      EXPECT_NE(VoTest::HeaderStudyUid, first);
    }
    else
    {
      EXPECT_EQ(c.expected, first);
      EXPECT_EQ(c.expected, second);
    }
  }
}

TEST(DicomUtilsSeriesTest, PatientCodesGiveTheirTexts)
{
  struct Sex
  {
    short code;
    char const* text;
  };
  // Codes 1 and 2 give texts padded with a blank to two characters, 3 gives a single character,
  // and 0, 4 and negatives give an empty text.
  for (Sex const& c :
       {Sex{0, ""}, Sex{1, "M "}, Sex{2, "F "}, Sex{3, "O"}, Sex{4, ""}, Sex{-1, ""}})
  {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.text, DicomUtils::Gender(c.code));
  }

  struct Age
  {
    short age;
    short unit;
    char const* text;
  };
  // Age is zero-padded to three characters with a letter per unit code (0 years, 1 months, 2 days,
  // 3 weeks), e.g. 7 with unit 2 gives "007D"; wider numbers keep all digits, -5 gives "0-5Y" with
  // the pad before the sign, and units outside 0 to 3 give an empty text.
  Age const ages[] = {{45, 0, "045Y"}, {1000, 0, "1000Y"}, {-5, 0, "0-5Y"},
                      {7, 2, "007D"},  {3, 1, "003M"},     {12, 3, "012W"},
                      {0, 0, "000Y"},  {7, 5, ""},         {7, -1, ""}};
  for (Age const& c : ages)
  {
    SCOPED_TRACE(std::to_string(c.age) + " unit " + std::to_string(c.unit));
    // Value-initialized so only the age and its unit are set.
    _EXAMDATATYPE exam{};
    exam.patage = c.age;
    exam.patian = c.unit;
    EXPECT_EQ(c.text, DicomUtils::Age(exam));
  }

  struct Weight
  {
    int grams;
    char const* text;
  };
  // Weight is stored in grams and shown in kilograms with at most six significant digits and no
  // trailing zeros, e.g. 72500 gives "72.5" and 1234567 gives "1234.57".
  for (Weight const& c : {Weight{0, "0"}, Weight{68000, "68"}, Weight{72500, "72.5"},
                          Weight{1234567, "1234.57"}, Weight{-500, "-0.5"}})
  {
    SCOPED_TRACE(c.grams);
    _EXAMDATATYPE exam = VoTest::ScanHeader().Header().rdb_hdr_exam;
    exam.patweight = c.grams;
    EXPECT_EQ(
        c.text,
        DicomUtils::CreateStudy(exam, 7301, Scheme::NewUID)->PatientStudyModule()->patientWeight);
  }

  _EXAMDATATYPE exam{};
  // Backslashes, tabs and the DEL byte are dropped while carriage return, line feed and the byte
  // above ASCII stay, giving "abc\r\nd\xe9"; a backslash would otherwise split the DICOM value.
  VoTest::SetText(exam.hist, std::string("a\\b\tc\r\nd\x7f") + "\xe9");
  EXPECT_EQ("abc\r\nd\xe9", DicomUtils::PatientHistory(exam));
}

TEST(DicomUtilsSeriesTest, EntryAndPositionCodesMapToTheirValues)
{
  struct Entry
  {
    int code;
    PatientEntry entry;
  };
  // Entry codes 1 and 2 map to head first and feet first; 0, 3 and negatives give Unknown.
  for (Entry const& c : {Entry{1, PatientEntry::HeadFirst}, Entry{2, PatientEntry::FeetFirst},
                         Entry{0, PatientEntry::Unknown}, Entry{3, PatientEntry::Unknown},
                         Entry{-1, PatientEntry::Unknown}})
  {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.entry, DicomUtils::Entry(c.code));
  }
  struct Position
  {
    int code;
    PatientOrientation orientation;
  };
  // Position codes are the single bits 1, 2, 4 and 8; a combination such as 3, zero, or a higher
  // bit such as 16 gives Unknown.
  for (Position const& c :
       {Position{1, PatientOrientation::Supine}, Position{2, PatientOrientation::Prone},
        Position{4, PatientOrientation::DecubitusLeft},
        Position{8, PatientOrientation::DecubitusRight}, Position{3, PatientOrientation::Unknown},
        Position{0, PatientOrientation::Unknown}, Position{16, PatientOrientation::Unknown}})
  {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.orientation, DicomUtils::Orientation(c.code));
  }
}

TEST(DicomUtilsSeriesTest, SoftwareVersionsTakeTheFirstSideFile)
{
  struct Case
  {
    char const* what;
    std::string version;  // the two version characters
    bool file;            // something at ./configfiles/getver_formatted_small
    std::string content;  // its bytes
    bool directory;       // a directory in place of the file
    std::string expected;
  };
  // The result joins with backslashes the version characters, "RV" and the side file text when it
  // has any, then the product name; line ends become blanks and the text is trimmed at both ends,
  // a NUL ends it, and each backslash-separated part is cut into 64-character values, e.g. 65 d's
  // give 64 d's and then "d".
  Case const cases[] = {
      {"text with a line end", "12", true, "ab\n", false, "12\\RV\\ab\\Quorvanta SDK"},
      {"lines become blanks", "27", true, " R27\r\nbuild 4 \n", false,
       "27\\RV\\R27  build 4\\Quorvanta SDK"},
      {"the text stops at a NUL", "27", true, std::string("ab\0cd", 5), false,
       "27\\RV\\ab\\Quorvanta SDK"},
      {"a NUL version character becomes a blank",
       std::string("\0"
                   "2",
                   2),
       true, "x", false, "2\\RV\\x\\Quorvanta SDK"},
      {"an empty file is no file", "27", true, "", false, "27\\Quorvanta SDK"},
      {"a directory cannot be read", "27", false, "", true, "27\\Quorvanta SDK"},
      {"no file", "27", false, "", false, "27\\Quorvanta SDK"},
      {"nothing at all", std::string(2, '\0'), false, "", false, "\\Quorvanta SDK"},
      // Software Versions is LO: a text over 64 characters goes on in the next value.
      {"a long text", "27", true, std::string(64, 'a') + "bc\\" + std::string(65, 'd'), false,
       "27\\RV\\" + std::string(64, 'a') + "\\bc\\" + std::string(64, 'd') + "\\d\\Quorvanta SDK"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    VoTest::TempDirectory const directory;
    CurrentDirectory const here(directory.Path());
    // The side file is looked up relative to the current directory, which is why the temporary
    // directory is entered first.
    boost::filesystem::path const side = directory / "configfiles" / "getver_formatted_small";
    if (c.file || c.directory)
    {
      // In the directory case the side path itself becomes a directory; otherwise only its parent
      // is made so the file can be written.
      boost::filesystem::create_directories(c.directory ? side : side.parent_path());
    }
    if (c.file)
    {
      // Binary mode keeps "\r\n" and the embedded NUL as given; the temporary stream closes at the
      // end of the statement, before the read.
      std::ofstream(side.string(), std::ios::binary) << c.content;
    }
    if (!c.file && !c.directory && SecondVersionFileExists())
    {
      continue;  // the second side file of this machine would be read
    }
    _EXAMDATATYPE exam{};
    // Exactly two bytes are copied, including NULs, which the strings built with an explicit
    // length keep.
    std::memcpy(exam.ex_verscre, c.version.data(), 2);
    EXPECT_EQ(c.expected, DicomUtils::SoftwareVersionInfo(exam));
  }
}

TEST(DicomUtilsSeriesTest, ModelNameFollowsTheFormatCode)
{
  std::string const product = "Quorvanta SDK";
  // Code 2's common text is asserted first because the loop below compares every shared code
  // against it, including 1000, -1 and -32768 outside the named codes.
  std::string const common = DicomUtils::ManufacturerModelName(2);
  ASSERT_EQ("Quorvanta MR Quorvanta SDK", common);
  // Codes that share the common product text, and codes with texts of their own.
  for (int code : {2,  3,  4,  5,  7,  8,  9,  11, 12, 13, 14, 15,   19, 20,
                   21, 22, 23, 24, 25, 26, 34, 35, 36, 39, 40, 1000, -1, -32768})
  {
    SCOPED_TRACE(code);
    EXPECT_EQ(common, DicomUtils::ManufacturerModelName(static_cast<short>(code)));
  }
  // Codes with texts of their own: one value of at most 64 characters, the model text and the
  // product name joined by a blank, or directly after the colon of codes 0 and 1.
  struct Case
  {
    int code;
    char const* expected;
  };
  Case const cases[] = {
      {0, "Quorvanta Research:Quorvanta SDK"},   {1, "Quorvanta Service:Quorvanta SDK"},
      {10, "Quorvanta Open Quorvanta SDK"},      {16, "Quorvanta 1.5T Quorvanta SDK"},
      {17, "Quorvanta 3T Quorvanta SDK"},        {18, "Quorvanta 7T Quorvanta SDK"},
      {27, "Quorvanta Wide 1.5T Quorvanta SDK"}, {28, "Quorvanta Wide 3T Quorvanta SDK"},
      {29, "Quorvanta Compact Quorvanta SDK"},   {30, "Quorvanta Mobile Quorvanta SDK"},
      {31, "Quorvanta PET-MR Quorvanta SDK"},    {32, "Quorvanta RT Quorvanta SDK"},
      {33, "Quorvanta Ortho Quorvanta SDK"},     {37, "Quorvanta Neuro Quorvanta SDK"},
      {38, "Quorvanta Cardio Quorvanta SDK"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.expected, DicomUtils::ManufacturerModelName(static_cast<short>(c.code)));
  }

  {
    // The variable's text as one value: backslashes and control characters become blanks,
    // and it is cut to 64 characters.
    std::string const text = " Custom\\9T\tprototype " + std::string(60, 'x');
    // The leading blank is dropped, the backslash and tab become blanks, and the rest is cut to 64
    // characters: "Custom 9T prototype " is 20 characters, leaving 44 of the 60 x's.
    Environment const variable("DRAV_MR_MODEL_NAME", text.c_str());
    EXPECT_EQ("Custom 9T prototype " + std::string(44, 'x'), DicomUtils::ManufacturerModelName(6));
  }
  {
    // The variable replaces only code 6's text; code 5 still gives the common text.
    Environment const variable("DRAV_MR_MODEL_NAME", "Custom 9T");
    EXPECT_EQ("Custom 9T", DicomUtils::ManufacturerModelName(6));
    EXPECT_EQ(common, DicomUtils::ManufacturerModelName(5));
  }
  {
    // An empty or unset variable makes code 6 give the product name alone.
    Environment const variable("DRAV_MR_MODEL_NAME", "");
    EXPECT_EQ(product, DicomUtils::ManufacturerModelName(6));
  }
  {
    Environment const variable("DRAV_MR_MODEL_NAME", nullptr);
    EXPECT_EQ(product, DicomUtils::ManufacturerModelName(6));
  }
}

// A cleared first character of the landmark UID counts as unset even with later bytes filled, and
// each call then makes a new, different frame of reference UID.
TEST(DicomUtilsSeriesTest, SeriesWithoutLandmarkUidGetFramesOfTheirOwn)
{
  _SERIESDATATYPE series = VoTest::ScanHeader().Header().rdb_hdr_series;
  EXPECT_EQ(
      VoTest::LandmarkUid,
      DicomUtils::CreateFrameOfReference(series)->FrameOfReferenceModule()->frameOfReferenceUid);
  series.landmark_uid[0] = 0;  // the rest of the field is still filled
  std::string const first =
      DicomUtils::CreateFrameOfReference(series)->FrameOfReferenceModule()->frameOfReferenceUid;
  std::string const second =
      DicomUtils::CreateFrameOfReference(series)->FrameOfReferenceModule()->frameOfReferenceUid;
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second);
  EXPECT_NE(VoTest::LandmarkUid, first);

  // Unknown codes leave the patient position unknown.
  series.entry = 3;
  series.position = 3;
  _EXAMDATATYPE const exam = VoTest::ScanHeader().Header().rdb_hdr_exam;
  // The altered record goes through CreateSeries, so the entry and position mappings tested above
  // reach the series module.
  auto const made = DicomUtils::CreateSeries(exam, series, 503, 7102, Scheme::HeaderUID);
  EXPECT_EQ(PatientEntry::Unknown, made->SeriesModule()->entry);
  EXPECT_EQ(PatientOrientation::Unknown, made->SeriesModule()->orientation);
}

// Runs in the death test's child: sets up a command line carrying the series description option,
// builds a series and returns 0 only if the option's text replaced the header's description.
int CheckDescriptionOption()
{
  char const* const arguments[] = {"test", "--VoDicom.SeriesDescription=From option"};
  // Running in a child process keeps whatever this setup changes away from the other tests in the
  // parent.
  VoSystem::ProgramOptions().SetupCommandLine(2, arguments);
  _POOL_HEADER const header = VoTest::ScanHeader().Header();
  auto const series = DicomUtils::CreateSeries(header.rdb_hdr_exam, header.rdb_hdr_series, 504,
                                               7103, Scheme::HeaderUID);
  return series->SeriesModule()->seriesDescription == "From option" ? 0 : 1;
}

TEST(DicomUtilsSeriesDeathTest, SeriesDescriptionOptionSurvives)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // std::exit turns the helper's result into the exit code; the empty pattern accepts any error
  // output.
  EXPECT_EXIT(std::exit(CheckDescriptionOption()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
