// A ScanArchive in a folder that already holds side files of the names it restores (a Pfile's
// "vrgf.dat", the user's): the program refuses to replace a file of other content, and leaves
// one that holds the archive's bytes as it is.
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;

// The inode and modification time of a file: a file written again through a temporary file
// and a rename has another inode, and a time of now.
std::pair<ino_t, std::time_t> SideFilesIdentity(fs::path const& file)
{
  struct stat status;
  if (::stat(file.c_str(), &status) != 0)
  {
    return std::make_pair(ino_t(0), std::time_t(0));
  }
  return std::make_pair(status.st_ino, status.st_mtime);
}

class EpiSideFiles : public EpiAppTest::EpiAppFixture
{
protected:
  // A scan with ramp-sampled readouts, whose archive carries "vrgf.dat" besides the
  // calibration and "gw_coils.dat".
  static VoTest::ScanArchiveSpec SideFilesSpec()
  {
    VoTest::ScanArchiveSpec spec;
    spec.acquiredXRes = 24;
    return spec;
  }

  fs::path Kernel() const { return Dir() / "vrgf.dat"; }
};

TEST_F(EpiSideFiles, AKernelOfOtherContentIsNotReplaced)
{
  VoTest::SyntheticScanArchive const scan(SideFilesSpec());
  fs::path const archive = scan.Write(Dir());
  std::string const pfilesKernel = "the kernel of a Pfile in the same folder";
  VoTest::WriteFile(Kernel(), pfilesKernel);

  VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(archive);
  EXPECT_EQ(1, result.exitCode) << result.output;
  std::vector<std::string> const lines = EpiAppTest::Lines(result.output, "Runtime Exception! ");
  ASSERT_EQ(1u, lines.size()) << result.output;
  EXPECT_THAT(lines.front(), testing::HasSubstr("Refused to restore archived file vrgf.dat"));
  EXPECT_THAT(lines.front(), testing::HasSubstr("of archive " + archive.string() + ": "));
  EXPECT_THAT(lines.front(),
              testing::HasSubstr("the archive's copy differs from the existing file " +
                                 Kernel().string() + ", which is kept."));
  EXPECT_THAT(result.output, testing::Not(testing::HasSubstr(EpiAppTest::Complete)));
  EXPECT_EQ(pfilesKernel, VoTest::ReadFile(Kernel()));
  // Nothing was restored, and the pass did not start.
  EXPECT_FALSE(fs::exists(Dir() / "gw_coils.dat"));
  EXPECT_FALSE(fs::exists(Dir() / scan.CalibrationName()));
  EXPECT_FALSE(fs::exists(Cfls()));
  EXPECT_EQ(std::vector<std::string>(), EpiAppTest::TemporaryNames(Dir()));
}

TEST_F(EpiSideFiles, AKernelThatHoldsTheArchivesBytesIsLeftAsItIs)
{
  VoTest::SyntheticScanArchive const scan(SideFilesSpec());
  fs::path const archive = scan.Write(Dir());
  scan.WriteRampKernel(Dir());
  std::string const kernel = VoTest::ReadFile(Kernel());
  ASSERT_FALSE(kernel.empty());
  fs::last_write_time(Kernel(), std::time_t(1000000000));
  std::pair<ino_t, std::time_t> const identity = SideFilesIdentity(Kernel());

  VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(archive);
  ASSERT_EQ(0, result.exitCode) << result.output;
  EXPECT_THAT(result.output, testing::HasSubstr(EpiAppTest::Complete));
  EXPECT_TRUE(fs::exists(Cfls() / "sens.cfl"));
  EXPECT_TRUE(fs::exists(Dir() / "gw_coils.dat"));
  EXPECT_EQ(identity, SideFilesIdentity(Kernel()));
  EXPECT_EQ(kernel, VoTest::ReadFile(Kernel()));
  EXPECT_EQ(std::vector<std::string>(), EpiAppTest::TemporaryNames(Dir()));
}

}  // namespace
