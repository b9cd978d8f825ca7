// The one way outside files are opened for reading: at once whatever is at the path (a FIFO is
// not waited on), kept only when it is a regular file, and refused otherwise with the file's
// name and what it is or the system's reason.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Utilities/FileAccessException.h"
#include "System/Utilities/RegularInputFile.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace
{

namespace fs = boost::filesystem;
using VoSystem::FileAccessException;
using VoSystem::RegularInputFile;

// Writes the bytes and returns true so it fits the case table's bool maker.
bool WriteInputFile(fs::path const& path, std::string const& bytes)
{
  VoTest::WriteFile(path, bytes);
  return true;
}

// One kind of path: how to make it, the Missing and NotRegular results expected, and the expected
// Problem text.
struct InputCase
{
  char const* name;
  // Makes what is at the path.
  std::function<bool(fs::path const&)> make;
  bool missing;
  bool notRegular;
  char const* problem;  // "" when the file opens
};

TEST(RegularInputFileTest, WhatIsAtThePathDecidesAndNothingWaits)
{
  VoTest::TempDirectory const directory;
  // The socket is bound before the table runs, so its case's maker does nothing.
  VoTest::BoundSocket const socket(directory / "socket");
  ASSERT_TRUE(socket.Bound());
  // "plain/below" writes a file named plain and then opens a path beneath it, which fails with
  // "Not a directory" and counts as missing; "link" points at /dev/null, which is followed and
  // reported as a character device.
  InputCase const cases[] = {
      {"file", [](fs::path const& p) { return WriteInputFile(p, "12345"); }, false, false, ""},
      {"empty", [](fs::path const& p) { return WriteInputFile(p, ""); }, false, false, ""},
      {"missing", [](fs::path const&) { return true; }, true, false, "No such file or directory"},
      {"plain/below", [](fs::path const& p) { return WriteInputFile(p.parent_path(), "x"); }, true,
       false, "Not a directory"},
      {"fifo", [](fs::path const& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, false, true,
       "it is a FIFO, not a regular file"},
      {"folder", [](fs::path const& p) { return fs::create_directory(p); }, false, true,
       "it is a directory, not a regular file"},
      {"socket", [](fs::path const&) { return true; }, false, true,
       "it is a socket, not a regular file"},
      {"link", [](fs::path const& p) { return ::symlink("/dev/null", p.c_str()) == 0; }, false,
       true, "it is a character device, not a regular file"},
  };
  for (InputCase const& c : cases)
  {
    SCOPED_TRACE(c.name);
    fs::path const path = directory / c.name;
    ASSERT_TRUE(c.make(path));
    // Each open runs inside WithoutHang under a label that names the case.
    VoTest::WithoutHang(std::string("opening ") + c.name,
                        [&]
                        {
                          RegularInputFile const file(path);
                          EXPECT_EQ(std::string(c.problem), file.Problem());
                          // An empty Problem means the file is open; the descriptor is
                          // non-negative only then.
                          EXPECT_EQ(std::string(c.problem).empty(), file.IsOpen());
                          EXPECT_EQ(file.IsOpen(), file.Descriptor() >= 0);
                          EXPECT_EQ(c.missing, file.Missing());
                          EXPECT_EQ(c.notRegular, file.NotRegular());
                        });
  }
  // The open descriptor reads the file.
  RegularInputFile const file(directory / "file");
  EXPECT_EQ(5u, file.Size());
  // Zeroed and larger than the file, so the five bytes read are followed by a terminator.
  char bytes[8] = {};
  EXPECT_EQ(5, ::read(file.Descriptor(), bytes, sizeof(bytes)));
  EXPECT_STREQ("12345", bytes);
}

// The refusal names the file; a missing one is "File Does Not Exist", anything else that is
// there "File Cannot Be Read", each with its reason.
TEST(RegularInputFileTest, RequireNamesTheFileAndTheProblem)
{
  VoTest::TempDirectory const directory;
  fs::path const pipe = directory / "pipe";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  fs::path const file = directory / "data";
  VoTest::WriteFile(file, "abc");
  struct Case
  {
    fs::path path;
    FileAccessException::FileAccessExceptionReason reason;
    std::string message;
  };
  Case const cases[] = {
      {directory / "missing", FileAccessException::FileDoesNotExist,
       "File Access Exception: " + (directory / "missing").string() +
           ". File Does Not Exist. No such file or directory"},
      {pipe, FileAccessException::FileCannotBeRead,
       "File Access Exception: " + pipe.string() +
           ". File Cannot Be Read. It is a FIFO, not a regular file"},
      {directory.Path(), FileAccessException::FileCannotBeRead,
       "File Access Exception: " + directory.Path().string() +
           ". File Cannot Be Read. It is a directory, not a regular file"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.path.string());
    VoTest::WithoutHang("requiring " + c.path.string(),
                        [&]
                        {
                          try
                          {
                            // Throws FileAccessException on each refusal; its message starts the
                            // reason with a capital, where Problem does not.
                            VoSystem::RequireRegularInputFile(c.path, VO_CODE_LOCATION);
                            ADD_FAILURE() << "not refused";
                          }
                          catch (FileAccessException const& error)
                          {
                            EXPECT_EQ(c.reason, error.Reason());
                            EXPECT_EQ(c.path.string(), error.FileName());
                            EXPECT_THAT(error.what(), testing::EndsWith(c.message));
                          }
                        });
  }
  // On success it returns the file's size, 3 for "abc".
  EXPECT_EQ(3u, VoSystem::RequireRegularInputFile(file, VO_CODE_LOCATION));
}

// A file the user may not read gives the system's reason (root reads it regardless).
TEST(RegularInputFileTest, AFileThatMayNotBeReadGivesTheSystemsReason)
{
  // root opens the file despite mode 0, so the case cannot be shown there.
  if (::geteuid() == 0)
  {
    GTEST_SKIP() << "root reads files without read permission";
  }
  VoTest::TempDirectory const directory;
  fs::path const path = directory / "closed";
  VoTest::WriteFile(path, "x");
  ASSERT_EQ(0, ::chmod(path.c_str(), 0));
  RegularInputFile const file(path);
  EXPECT_FALSE(file.IsOpen());
  // A permission failure is neither missing nor the wrong kind; Problem carries the system's text.
  EXPECT_FALSE(file.Missing());
  EXPECT_FALSE(file.NotRegular());
  EXPECT_EQ("Permission denied", file.Problem());
}

TEST(RegularInputFileTest, FileKindsAreNamedForMessages)
{
  // Only the type bits of the mode count; permission bits such as 0644 do not change the text.
  EXPECT_EQ("a regular file", VoSystem::FileKindText(S_IFREG | 0644));
  EXPECT_EQ("a directory", VoSystem::FileKindText(S_IFDIR | 0755));
  EXPECT_EQ("a FIFO", VoSystem::FileKindText(S_IFIFO));
  EXPECT_EQ("a socket", VoSystem::FileKindText(S_IFSOCK));
  EXPECT_EQ("a character device", VoSystem::FileKindText(S_IFCHR));
  EXPECT_EQ("a block device", VoSystem::FileKindText(S_IFBLK));
  EXPECT_EQ("a symbolic link", VoSystem::FileKindText(S_IFLNK));
}

}  // namespace
