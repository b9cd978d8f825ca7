// Replacing a file through a temporary sibling: the target changes only on commit, the
// temporary file never outlives its object, and links at the target are replaced.

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/TemporarySiblingFile.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using VoSystem::TemporarySiblingFile;
using VoTest::ListTree;
using VoTest::ReadFile;
using VoTest::WriteFile;

// The temporary is made beside the target, with a name starting "out.txt.tmp". Writes and Sync
// leave the target as it was until Commit puts the whole new file in place, so no tail of the
// longer former content remains and no temporary is left in the directory.
TEST(TemporarySiblingFileTest, CommitReplacesTheTargetWholeAndLeavesNothingElse)
{
  VoTest::TempDirectory dir;
  fs::path const target = dir / "out.txt";
  WriteFile(target, "former content, longer than the new one");
  {
    TemporarySiblingFile file(target);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Path().parent_path(), target.parent_path());
    // rfind from position 0 succeeds only when the name starts with the prefix.
    EXPECT_EQ(file.Path().filename().string().rfind("out.txt.tmp", 0), 0u);
    ASSERT_TRUE(file.Write("new "));
    ASSERT_TRUE(file.Write(std::string("content")));
    ASSERT_TRUE(file.Sync());
    // Until the commit a reader sees the former file.
    EXPECT_EQ(ReadFile(target), "former content, longer than the new one");
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"out.txt"});
}

// Destroying an object without committing removes its temporary and leaves the target unchanged.
TEST(TemporarySiblingFileTest, WithoutCommitTheTargetStaysAndTheTemporaryGoes)
{
  VoTest::TempDirectory dir;
  fs::path const target = dir / "kept.txt";
  WriteFile(target, "kept");
  {
    TemporarySiblingFile file(target);
    ASSERT_TRUE(file.Write("lost"));
    ASSERT_TRUE(fs::exists(file.Path()));
  }
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(ListTree(dir.Path()), std::vector<std::string>{"kept.txt"});
}

// After Close, IsOpen still reports true and a second Close succeeds. Another stream fills the
// file through its path. Write then fails with EBADF because there is no descriptor, while SetMode
// and Commit still work, and the mode carries over to the target.
TEST(TemporarySiblingFileTest, AWriterMayFillTheClosedFileByItsPath)
{
  VoTest::TempDirectory dir;
  fs::path const target = dir / "by-path.dat";
  TemporarySiblingFile file(target);
  ASSERT_TRUE(file.Close());
  EXPECT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Close());  // closing twice is harmless
  {
    std::ofstream out(file.Path().string(), std::ios::binary | std::ios::trunc);
    out << "written by another writer";
  }
  ASSERT_TRUE(file.SetMode(0640));
  EXPECT_FALSE(file.Write("late"));  // no descriptor any more
  EXPECT_EQ(file.Error().value(), EBADF);
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(target), "written by another writer");
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Masking with 07777 drops the file-type bits and keeps only the permission and special bits.
  EXPECT_EQ(info.st_mode & 07777u, 0640u);
}

// Commit replaces the link itself with a regular file; the file that it pointed to keeps its
// content.
TEST(TemporarySiblingFileTest, ALinkAtTheTargetIsReplacedNotFollowed)
{
  VoTest::TempDirectory dir;
  WriteFile(dir / "elsewhere.txt", "not mine");
  fs::create_symlink(dir / "elsewhere.txt", dir / "link.txt");
  TemporarySiblingFile file(dir / "link.txt");
  ASSERT_TRUE(file.Write("mine"));
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadFile(dir / "link.txt"), "mine");
  EXPECT_EQ(ReadFile(dir / "elsewhere.txt"), "not mine");
}

// When the parent directory is missing, construction reports ENOENT, later Write and Commit fail
// too, and nothing is created.
TEST(TemporarySiblingFileTest, AMissingDirectoryIsReportedAndNothingIsMade)
{
  VoTest::TempDirectory dir;
  TemporarySiblingFile file(dir / "missing" / "out.txt");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Error().value(), ENOENT);
  EXPECT_FALSE(file.Write("x"));
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(ListTree(dir.Path()).empty());
}

// Commit onto a non-empty directory fails and sets Error; the directory and its content stay, and
// the temporary is gone once the object is destroyed.
TEST(TemporarySiblingFileTest, AFailedCommitKeepsTheTargetAndRemovesTheTemporary)
{
  VoTest::TempDirectory dir;
  fs::create_directories(dir / "occupied" / "inside");  // a non-empty directory cannot be replaced
  {
    TemporarySiblingFile file(dir / "occupied");
    ASSERT_TRUE(file.Write("x"));
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(file.Error());
  }
  EXPECT_EQ(ListTree(dir.Path()), (std::vector<std::string>{"occupied", "occupied/inside"}));
}

// The names a run makes are recognised as such (a later run removes leftovers by this test),
// and nothing else is.
TEST(TemporarySiblingFileTest, SiblingNamesAreRecognisedByTheirForm)
{
  // Every name made by SiblingName must be recognised, even for a one-letter target. Each rejected
  // name breaks the form in one place: an empty stem, a missing number on either side of the
  // underscore, no underscore, a letter or minus sign among the digits, a suffix after the
  // numbers, or no numbers at all.
  for (char const* target : {"ref.h5", "P_S0_Nex1.cfl", "Image_00003.dcm", "a"})
  {
    std::string const name = TemporarySiblingFile::SiblingName(target).filename().string();
    EXPECT_TRUE(TemporarySiblingFile::IsSiblingName(name)) << name;
  }
  for (char const* name : {"ref.h5", ".tmp12_3", "x.tmp_3", "x.tmp12_", "x.tmp12", "x.tmp1a_2",
                           "x.tmp12_3.cfl", "x.tmp-1_2", "notes.tmp"})
  {
    EXPECT_FALSE(TemporarySiblingFile::IsSiblingName(name)) << name;
  }
}

}  // namespace
