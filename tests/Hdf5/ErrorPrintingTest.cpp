// HDF5 prints the error stack of a failed call on standard error unless told not to, and that
// setting belongs to each thread: failures met through the system's HDF5 layers on a thread of
// their own reach the caller as exceptions and print nothing.

#include "Hdf5/File.h"
#include "System/Archive/H5Archive.h"
#include "support/StandardErrorCapture.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <hdf5.h>

#include <functional>
#include <string>
#include <thread>

namespace
{

using ::testing::HasSubstr;
using VoHdf5::File;

class ErrorPrintingTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The main thread sets the library up first, as a program does before it starts workers.
    File::Initialize();
    VoTest::WriteFile(myText, "not hdf5\n");
    // The signature of an HDF5 file and nothing of its superblock.
    VoTest::WriteFile(mySignatureOnly, std::string("\x89HDF\r\n\x1a\n", 8) + "truncated");
  }

  // What standard error receives while the step runs on a new thread; whether it threw.
  std::string PrintedOnNewThread(std::function<void()> const& step, bool& threw)
  {
    VoTest::StandardErrorCapture const capture;
    threw = false;
    std::thread worker(
        [&]
        {
          try
          {
            step();
          }
          catch (...)
          {
            threw = true;
          }
        });
    worker.join();
    return capture.Text();
  }

  VoTest::TempDirectory myDirectory;
  std::string const myText = myDirectory.File("text.h5");
  std::string const mySignatureOnly = myDirectory.File("signature.h5");
};

// The capture sees what the library prints on a thread that never entered the layers.
TEST_F(ErrorPrintingTest, SelfTestSeesTheLibraryPrintOnAFreshThread)
{
  bool threw = false;
  std::string const printed = PrintedOnNewThread(
      [&]
      {
        hid_t const file = H5Fopen(myText.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
        if (file < 0)
        {
          // The library frees an ended thread's error stack but not the records in it.
          H5Eclear2(H5E_DEFAULT);
          throw std::runtime_error("no file");
        }
        H5Fclose(file);
      },
      threw);
  EXPECT_TRUE(threw);
  EXPECT_THAT(printed, HasSubstr("HDF5-DIAG"));
}

TEST_F(ErrorPrintingTest, FailuresOnAnotherThreadPrintNothing)
{
  // Made on the main thread, used on the worker.
  File const closed(myDirectory.File("closed.h5"), File::OpenMode::Create);
  closed.Close();
  struct Case
  {
    char const* what;
    std::function<void()> step;
  };
  Case const cases[] = {
      {"a file that is not there, opened read-only",
       [&]
       {
         File(myDirectory.File("missing.h5"), File::OpenMode::ReadOnly);
       }},
      {"a file with the signature and no superblock, opened read-only",
       [&]
       {
         File(mySignatureOnly, File::OpenMode::ReadOnly);
       }},
      {"a file created in a folder that is not there",
       [&]
       {
         File(myDirectory.File("missing/new.h5"), File::OpenMode::Create);
       }},
      {"a read from a closed file",
       [&]
       {
         int value = 0;
         closed.Read(value, "d");
       }},
      {"a file that is not HDF5, loaded as an archive",
       [&]
       {
         VoSystem::H5Archive(myText, VoSystem::Archive::Mode::Load, 0, true);
       }},
      {"a file with the signature and no superblock, loaded as an archive",
       [&]
       {
         VoSystem::H5Archive(mySignatureOnly, VoSystem::Archive::Mode::Load, 0, true);
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    bool threw = false;
    EXPECT_EQ("", PrintedOnNewThread(c.step, threw));
    EXPECT_TRUE(threw);
  }
}

}  // namespace
