// The exam storage directory on a temporary tree: finding an exam's files of one storage
// description (exact names, so that coil 12 never finds coil 123), the extension filters,
// handing out repetition numbers, and the clean-up that removes old exam directories only
// when that brings the tree under its limit, oldest first, and nothing else.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/ExamDataStorageInfo.h"
#include "Common/ExamStorageDirectory.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

using ::testing::HasSubstr;
using VoRecon::ExamDataStorageInfo;
using VoRecon::ExamStorageDirectory;
using VoTest::AssertException;
using VoTest::ErrorOf;
using VoTest::ListTree;
using VoTest::WriteFile;
namespace fs = boost::filesystem;
typedef std::vector<std::string> Names;
typedef ExamStorageDirectory::RequestStatus Status;

// One mebibyte in bytes, so an ExamDataStorageInfo size of 200 MB becomes 200 * 1048576 =
// 209715200 bytes when requests are counted.
std::uint64_t const MB = 1048576;

// Keeps only the last path component and the order, because several tests check that
// FindPotentialFiles lists the highest repetition first.
Names FileNames(std::vector<fs::path> const& paths)
{
  Names names;
  for (fs::path const& path : paths)
  {
    names.push_back(path.filename().string());
  }
  return names;
}

class ExamStorageDirectoryTest : public ::testing::Test
{
protected:
  // Sets TopDirectory to top_ so that every lookup and request resolves inside the temporary tree;
  // by default a description is format "h5" and 1 MB.
  ExamDataStorageInfo Description(std::uint32_t exam, std::string const& identifier,
                                  std::string const& format = "h5", std::uint32_t sizeMB = 1) const
  {
    ExamDataStorageInfo info(exam, identifier, format, sizeMB);
    info.TopDirectory(top_);
    return info;
  }

  // Fills the file with `bytes` copies of 'x', so the clean-up tests know the exact size each exam
  // directory holds.
  void File(std::string const& relative, std::size_t bytes = 1) const
  {
    WriteFile(top_ / relative, std::string(bytes, 'x'));
  }

  // dir_ must be declared before top_, since members are initialised in declaration order and top_
  // is built from dir_.
  VoTest::TempDirectory dir_;
  fs::path const top_ = dir_ / "exams";
  // A fresh ExamStorageDirectory for each test, so repetition counters and requested bytes never
  // carry over between tests.
  ExamStorageDirectory storage_;
};

// ---------------------------------------------------------------------------------------
// Lookup

TEST_F(ExamStorageDirectoryTest, MissingExamDirectoryFindsNothingAndMakesTheTop)
{
  // Lookup creates the top directory but not the exam directory 1234, which is why ListTree stays
  // empty.
  EXPECT_TRUE(storage_.FindPotentialFiles(Description(1234, "Parax-Coil7"), {}).empty());
  EXPECT_TRUE(fs::is_directory(top_));
  EXPECT_EQ(Names{}, ListTree(top_));
}

TEST_F(ExamStorageDirectoryTest, TopDirectoryWhoseParentIsMissing)
{
  // Built directly rather than through Description so that the top can be placed under a parent
  // that does not exist.
  ExamDataStorageInfo info(1234, "Parax-Coil7", "h5");
  fs::path const top = dir_ / "missing" / "exams";
  info.TopDirectory(top);
  std::string const error =
      ErrorOf<AssertException>([&] { storage_.FindPotentialFiles(info, {}); });
  // Only substrings are checked, because the operating system supplies the text after "Reason ".
  EXPECT_THAT(error, HasSubstr("Cannot create top directory " + top.string() +
                               " for exam data storage.  Reason "));
  EXPECT_THAT(error, HasSubstr("No such file or directory"));
  // The top is not created recursively: the missing parent is left missing as well.
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ExamStorageDirectoryTest, HighestRepetitionFirst)
{
  File("1234/Parax-Coil7-Repetition0001.h5");
  File("1234/Parax-Coil7-Repetition0010.h5");
  File("1234/Parax-Coil7-Repetition0002.h5");
  File("1234/Parax-Coil7-Repetition12345.h5");
  EXPECT_EQ((Names{"Parax-Coil7-Repetition12345.h5", "Parax-Coil7-Repetition0010.h5",
                   "Parax-Coil7-Repetition0002.h5", "Parax-Coil7-Repetition0001.h5"}),
            FileNames(storage_.FindPotentialFiles(Description(1234, "Parax-Coil7"), {})));
  // front() is the highest repetition, here the five-digit 12345.
  EXPECT_EQ(top_ / "1234" / "Parax-Coil7-Repetition12345.h5",
            storage_.FindPotentialFiles(Description(1234, "Parax-Coil7"), {}).front());
  // Another exam's directory is not looked at.
  EXPECT_TRUE(storage_.FindPotentialFiles(Description(123, "Parax-Coil7"), {}).empty());
}

// Names that differ only by a coil suffix, and names that only resemble the pattern.
TEST_F(ExamStorageDirectoryTest, ExactNamesOnly)
{
  // Rejected in turn: another coil, a longer or shorter coil, a prefix before the identifier, text
  // after the digits, no digits, letters, no extension, a second extension, an empty extension, a
  // number too large for 32 bits, and another identifier.
  for (char const* name : {"Parax-Coil12-Repetition0001.h5", "Parax-Coil123-Repetition0002.h5",
                           "Parax-Coil12-Repetition0003.dat", "Parax-Coil1-Repetition0004.h5",
                           "xParax-Coil12-Repetition0005.h5", "Parax-Coil12-Repetition0006-old.h5",
                           "Parax-Coil12-Repetition.h5", "Parax-Coil12-RepetitionABC.h5",
                           "Parax-Coil12-Repetition0007", "Parax-Coil12-Repetition0008.h5.bak",
                           "Parax-Coil12-Repetition0009.", "Parax-Coil12-Repetition99999999999.h5",
                           "RawCalibration-Coil12-Repetition0010.h5"})
  {
    File(std::string("1234/") + name);
  }
  // A directory with a matching name is not a file.
  fs::create_directories(top_ / "1234" / "Parax-Coil12-Repetition0011.h5");
  // A link to a file counts as the file; a dangling link does not.
  File("elsewhere/target");
  fs::create_symlink(top_ / "elsewhere" / "target",
                     top_ / "1234" / "Parax-Coil12-Repetition0012.h5");
  fs::create_symlink(top_ / "nothing", top_ / "1234" / "Parax-Coil12-Repetition0013.h5");

  // Only 0001.h5, 0003.dat and the linked 0012.h5 match; the other extension survives because no
  // filter is given, and the directory 0011 and the dangling link 0013 are dropped.
  EXPECT_EQ((Names{"Parax-Coil12-Repetition0012.h5", "Parax-Coil12-Repetition0003.dat",
                   "Parax-Coil12-Repetition0001.h5"}),
            FileNames(storage_.FindPotentialFiles(Description(1234, "Parax-Coil12"), {})));
  // Coil123 finds only its own file and Coil1 finds only its own, so no identifier matches as a
  // prefix of another.
  EXPECT_EQ(Names{"Parax-Coil123-Repetition0002.h5"},
            FileNames(storage_.FindPotentialFiles(Description(1234, "Parax-Coil123"), {})));
  EXPECT_EQ(Names{"Parax-Coil1-Repetition0004.h5"},
            FileNames(storage_.FindPotentialFiles(Description(1234, "Parax-Coil1"), {})));
}

TEST_F(ExamStorageDirectoryTest, ExtensionFilters)
{
  File("7/Parax-Coil7-Repetition0000.h5");
  File("7/Parax-Coil7-Repetition0000.txt");
  File("7/Parax-Coil7-Repetition0001.dat");
  // Each row gives a format, the alternatives passed, and the names expected, highest repetition
  // first; with no alternatives every extension is listed, and a leading dot in either argument
  // makes no difference.
  struct
  {
    char const* format;
    std::vector<std::string> alternatives;
    Names expected;
  } const cases[] = {
      {"h5",
       {},
       {"Parax-Coil7-Repetition0001.dat", "Parax-Coil7-Repetition0000.h5",
        "Parax-Coil7-Repetition0000.txt"}},
      {"h5", {"dat"}, {"Parax-Coil7-Repetition0001.dat", "Parax-Coil7-Repetition0000.h5"}},
      {".h5", {".dat"}, {"Parax-Coil7-Repetition0001.dat", "Parax-Coil7-Repetition0000.h5"}},
      {"h5", {"dat", "txt"}, {"Parax-Coil7-Repetition0000.h5"}},
      {"h5", {"H5"}, {"Parax-Coil7-Repetition0000.h5"}},
  };
  for (auto const& c : cases)
  {
    // Several rows share the format "h5", so the count of alternatives is added to tell failures
    // apart.
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.alternatives.size()));
    EXPECT_EQ(c.expected, FileNames(storage_.FindPotentialFiles(
                              Description(7, "Parax-Coil7", c.format), c.alternatives)));
  }
  // An empty alternative, or an empty format together with an alternative, makes lookup throw
  // std::out_of_range.
  EXPECT_THROW(storage_.FindPotentialFiles(Description(7, "Parax-Coil7"), {""}), std::out_of_range);
  EXPECT_THROW(storage_.FindPotentialFiles(Description(7, "Parax-Coil7", ""), {"dat"}),
               std::out_of_range);
}

TEST(ExamStorageRepetitionTest, NumberFromTheName)
{
  // The number is the run of digits after "-Repetition", read up to the first non-digit, so
  // "0012x" gives 12. A missing marker, no digits, a minus sign or a value above 4294967295 gives
  // 0, the same as a real repetition 0000.
  struct
  {
    char const* path;
    std::uint32_t expected;
  } const cases[] = {
      {"Parax-Coil7-Repetition0012.h5", 12},
      {"/d/1/Parax-Coil7-Repetition0000.h5", 0},
      {"Parax-Coil7-Repetition123456.h5", 123456},
      {"RepetitionCal-Coil7-Repetition0003.h5", 3},
      {"Parax-Coil7-Repetition0012x.h5", 12},
      {"Parax-Coil7.h5", 0},
      {"Parax-Coil7-Repetition.h5", 0},
      {"Parax-Coil7-Repetition-5.h5", 0},
      {"Parax-Coil7-Repetition99999999999.h5", 0},
  };
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.expected, ExamStorageDirectory::FindRepetitionNumber(c.path));
  }
  // The comparison is strict: two names with the same number are not "after" each other.
  EXPECT_TRUE(
      ExamStorageDirectory::IsRepetitionAfter("a-Repetition0002.h5", "a-Repetition0001.h5"));
  EXPECT_FALSE(
      ExamStorageDirectory::IsRepetitionAfter("a-Repetition0001.h5", "a-Repetition0001.h5"));
}

TEST(ExamStorageRepetitionTest, ExamNumbersOfDirectoryNames)
{
  struct
  {
    char const* name;
    bool valid;
    std::uint32_t exam;
  } const cases[] = {
      {"0", true, 0},           {"1234", true, 1234}, {"4294967295", true, 4294967295u},
      {"4294967296", false, 0}, {"0123", false, 0},   {"12a", false, 0},
      {"", false, 0},           {"-1", false, 0},     {"backup", false, 0}};
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Preset to 99 so a successful parse is seen to write the result; the value after a failed
    // parse is not checked.
    std::uint32_t exam = 99;
    EXPECT_EQ(c.valid, ExamStorageDirectory::ParseExamNumber(c.name, exam));
    if (c.valid)
    {
      EXPECT_EQ(c.exam, exam);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Requests

TEST_F(ExamStorageDirectoryTest, RepetitionNumbersHandedOut)
{
  // The first request gives repetition 0000, padded to four digits, and the status Granted.
  std::pair<fs::path, Status> const first = storage_.RequestStorage(Description(12, "Raw-Coil3"));
  EXPECT_EQ(Status::Granted, first.second);
  EXPECT_EQ(top_ / "12" / "Raw-Coil3-Repetition0000.h5", first.first);
  // The request creates the exam directory but not the file.
  EXPECT_TRUE(fs::is_directory(top_ / "12"));
  EXPECT_FALSE(fs::exists(first.first)) << "the caller writes the file";
  // Counted on even though the first file was never written.
  EXPECT_EQ(top_ / "12" / "Raw-Coil3-Repetition0001.h5",
            storage_.RequestStorage(Description(12, "Raw-Coil3")).first);
  // Another identifier of the same exam counts on its own; a format with its dot gets one.
  EXPECT_EQ(top_ / "12" / "Raw-Coil30-Repetition0000.dat",
            storage_.RequestStorage(Description(12, "Raw-Coil30", ".dat")).first);

  // A new accessor starts after the highest number on disk.
  File("13/Raw-Coil3-Repetition0004.h5");
  File("13/Raw-Coil3-Repetition0002.h5");
  File("13/Raw-Coil30-Repetition0009.h5");
  // A new instance has no counters in memory, so it scans disk: the highest Raw-Coil3 number is
  // 0004, giving 0005, while Raw-Coil30's 0009 is ignored because names match exactly.
  ExamStorageDirectory other;
  EXPECT_EQ(top_ / "13" / "Raw-Coil3-Repetition0005.h5",
            other.RequestStorage(Description(13, "Raw-Coil3")).first);

  // Numbers above 9999 keep all their digits.
  File("14/Raw-Coil3-Repetition12345.h5");
  // 12345 + 1 = 12346: once a number has more than four digits it is written with all of them.
  EXPECT_EQ(top_ / "14" / "Raw-Coil3-Repetition12346.h5",
            other.RequestStorage(Description(14, "Raw-Coil3")).first);

  // 4294967295 is the largest 32-bit number, so no next repetition exists and the request asserts.
  File("15/Raw-Coil3-Repetition4294967295.h5");
  EXPECT_THAT(ErrorOf<AssertException>([&] { other.RequestStorage(Description(15, "Raw-Coil3")); }),
              HasSubstr("No repetition number is left for Raw-Coil3"));
}

TEST_F(ExamStorageDirectoryTest, RequestedBytesAccumulate)
{
  // The limit is 4096 MB, so three requests of 200 MB never trigger clean-up and all add up: 3 *
  // 200 MB = 600 MB for exam 9.
  storage_.MaxSizeBytes(4096 * MB);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(Status::Granted, storage_.RequestStorage(Description(9, "X", "h5", 200)).second);
  }
  EXPECT_EQ(600 * MB, storage_.RequestedBytes(9));
  // An exam with no requests reports 0 bytes.
  EXPECT_EQ(0u, storage_.RequestedBytes(10));
}

// ---------------------------------------------------------------------------------------
// Clean-up

class ExamStorageCleanupTest : public ExamStorageDirectoryTest
{
protected:
  // An exam directory holding one file of the size, written at the time (seconds).
  void ExamDirectory(std::string const& name, std::size_t bytes, std::time_t time) const
  {
    // The directory's time is set after the file is written, because creating the file would
    // change the directory's modification time.
    File(name + "/data", bytes);
    fs::last_write_time(top_ / name, time);
  }

  void SetUp() override
  {
    // Exams 1 to 3, oldest first, 100 bytes each; 4 and 5 share a time.
    ExamDirectory("1", 100, 1000);
    ExamDirectory("2", 100, 2000);
    ExamDirectory("3", 100, 3000);
    // Exam 5 is created before exam 4 with the same time, so creation order cannot be what puts 4
    // first.
    ExamDirectory("5", 100, 4000);
    ExamDirectory("4", 100, 4000);
    // What is not an exam directory: never counted, never removed.
    File("notes.txt", 5000);
    // Both "backup" and "0099" get time 10, older than every exam, so they would be removed first
    // if they counted as exam directories. "0099" fails because of its leading zeros.
    File("backup/data", 5000);
    fs::last_write_time(top_ / "backup", 10);
    File("0099/data", 5000);
    fs::last_write_time(top_ / "0099", 10);
    File("outside/data", 5000);
    // "6" is a numeric name but a link to a directory outside the top; its target's 5000 bytes are
    // neither counted nor deleted.
    fs::create_directory_symlink(dir_ / "outside-target", top_ / "6");
    WriteFile(dir_ / "outside-target" / "data", std::string(5000, 'x'));
  }

  // Lists only the top level, sorted, because directory_iterator gives no fixed order.
  Names Remaining() const
  {
    Names names;
    for (fs::directory_iterator it(top_), end; it != end; ++it)
    {
      names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ExamStorageCleanupTest, OldestExamDirectoriesGoFirst)
{
  // 500 bytes stored in exam directories: the limit of 350 needs the two oldest gone.
  storage_.MaxSizeBytes(350);
  // With 500 bytes against 350, removing exam 1 leaves 400 bytes, which is still too many, and
  // removing exam 2 leaves 300. Exam 77 is the one being stored for, and it has no directory yet.
  EXPECT_TRUE(storage_.CleanupDirectoryIfNecessary(top_, top_ / "77", 77));
  EXPECT_EQ((Names{"0099", "3", "4", "5", "6", "backup", "notes.txt", "outside"}), Remaining());
  // The target behind link 6 keeps its full size, so removal did not follow the link.
  EXPECT_EQ(5000u, fs::file_size(dir_ / "outside-target" / "data"));

  // Equal times are ordered by name and both take part: 4 before 5.
  storage_.MaxSizeBytes(150);
  // 300 bytes against 150: removing 3 leaves 200 and removing 4 leaves 100, so 5 stays even though
  // it has the same time as 4.
  EXPECT_TRUE(storage_.CleanupDirectoryIfNecessary(top_, top_ / "77", 77));
  EXPECT_EQ((Names{"0099", "5", "6", "backup", "notes.txt", "outside"}), Remaining());
}

TEST_F(ExamStorageCleanupTest, RequestsCountAgainstTheLimit)
{
  // A request of 1 MB for exam 3 with a limit of 1 MB + 250 bytes: the 400 bytes of the other
  // exam directories must come down below 250.
  storage_.MaxSizeBytes(MB + 250);
  ExamDataStorageInfo info(3, "Raw-Coil1", "h5", 1);
  info.TopDirectory(top_);
  std::pair<fs::path, Status> const granted = storage_.RequestStorage(info);
  EXPECT_EQ(Status::Granted, granted.second);
  EXPECT_EQ(top_ / "3" / "Raw-Coil1-Repetition0000.h5", granted.first);
  // Exams 1 and 2 go (400 to 300 to 200 bytes). Exam 3 stays although it is older than 4 and 5,
  // because it is the exam making the request.
  EXPECT_EQ((Names{"0099", "3", "4", "5", "6", "backup", "notes.txt", "outside"}), Remaining());
}

TEST_F(ExamStorageCleanupTest, NothingIsRemovedWhenItCannotHelp)
{
  storage_.MaxSizeBytes(0);
  ExamDataStorageInfo info(3, "Raw-Coil1", "h5", 1);
  info.TopDirectory(top_);
  // A limit of 0 cannot hold a 1 MB request whatever is removed, so the request is refused with an
  // empty path and no exam directory is touched.
  std::pair<fs::path, Status> const refused = storage_.RequestStorage(info);
  EXPECT_EQ(Status::Refused, refused.second);
  EXPECT_EQ(fs::path(), refused.first);
  EXPECT_EQ((Names{"0099", "1", "2", "3", "4", "5", "6", "backup", "notes.txt", "outside"}),
            Remaining());
  EXPECT_EQ(MB, storage_.RequestedBytes(3)) << "recorded whatever the outcome";
}

TEST_F(ExamStorageCleanupTest, WantedAmountAloneTooLargeIsGrantedOnceTheOthersAreGone)
{
  storage_.MaxSizeBytes(1000);
  ExamDataStorageInfo info(88, "Raw-Coil1", "h5", 1);
  info.TopDirectory(top_);
  // All five exam directories are removed and exam 88's directory is created, although 1 MB alone
  // exceeds the 1000-byte limit.
  EXPECT_EQ(Status::Granted, storage_.RequestStorage(info).second);
  EXPECT_EQ((Names{"0099", "6", "88", "backup", "notes.txt", "outside"}), Remaining());
}

TEST_F(ExamStorageCleanupTest, RemovedExamsForgetTheirCounters)
{
  storage_.MaxSizeBytes(4096 * MB);
  ExamDataStorageInfo info(1, "Raw-Coil1", "h5", 1);
  info.TopDirectory(top_);
  // The limit is raised first so that this request does not itself start a clean-up.
  EXPECT_EQ(top_ / "1" / "Raw-Coil1-Repetition0000.h5", storage_.RequestStorage(info).first);
  EXPECT_EQ(MB, storage_.RequestedBytes(1));
  storage_.MaxSizeBytes(350);
  // At 350 bytes exams 1 and 2 go; exam 1's on-disk data is only the 100-byte file, since the
  // granted file was never written.
  EXPECT_TRUE(storage_.CleanupDirectoryIfNecessary(top_, top_ / "77", 77));
  EXPECT_FALSE(fs::exists(top_ / "1"));
  EXPECT_EQ(0u, storage_.RequestedBytes(1));
  storage_.MaxSizeBytes(4096 * MB);
  // With exam 1's counter forgotten and its directory gone, numbering starts again at 0000.
  EXPECT_EQ(top_ / "1" / "Raw-Coil1-Repetition0000.h5", storage_.RequestStorage(info).first);
}

// ---------------------------------------------------------------------------------------
// The size limit option

void LimitFromCommandLine(char const* option, std::uint64_t expected)
{
  // argv has one entry when no option is given, matching the count passed to SetupCommandLine.
  char const* const argv[] = {"test", option};
  VoSystem::ProgramOptions().SetupCommandLine(option != nullptr ? 2 : 1, argv);
  ExamStorageDirectory storage;
  // Exit code 3 separates a wrong starting limit of 536870912 bytes (512 MB) from a wrong limit
  // after reading, which gives 1.
  if (storage.MaxSizeBytes() != 536870912)
  {
    std::exit(3);
  }
  storage.ReadSizeConstraints();
  // Runs in the death-test child, so it reports through its exit code and the program options it
  // set up never reach the parent.
  std::exit(storage.MaxSizeBytes() == expected ? 0 : 1);
}

TEST(ExamStorageDirectoryDeathTest, SizeLimitOption)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Without the option, reading the constraints raises the limit from 512 MB to 4096 MB.
  EXPECT_EXIT(LimitFromCommandLine(nullptr, 4096 * MB), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(LimitFromCommandLine("--VoRecon.MaxExamStorageDirSizeMB=10", 10 * MB),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
