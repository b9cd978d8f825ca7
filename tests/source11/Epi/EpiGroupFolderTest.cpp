// A folder that a group shares (mode 2775): what one member's killed run left there, which
// another member may not remove, is left where it is with one line naming it and the reason,
// and the other member's runs go on, on both roads.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;

// The member whose run is killed and the member who runs next, both of the folder's group.
uid_t const FirstMember = 65533;
gid_t const Group = 65534;

// The folder of the group, with what the first member's killed first pass left: its temporary
// export folder (mode 2755, the maps in it) and a temporary file beside the input.
fs::path GroupFolderWithLeftovers(fs::path const& root, std::string const& name)
{
  fs::path const folder = root / name;
  fs::create_directories(folder);
  EXPECT_EQ(0, ::chown(folder.c_str(), 0, Group));
  EXPECT_EQ(0, ::chmod(folder.c_str(), 02775));
  fs::path const pending = folder / "cfls.tmp12925_0";
  fs::create_directories(pending);
  for (char const* file : {"sens.hdr", "sens.cfl"})
  {
    VoTest::WriteFile(pending / file, "the first member's");
    EXPECT_EQ(0, ::chown((pending / file).c_str(), FirstMember, Group));
  }
  EXPECT_EQ(0, ::chown(pending.c_str(), FirstMember, Group));
  EXPECT_EQ(0, ::chmod(pending.c_str(), 02755));
  fs::path const beside = folder / "ref.h5.tmp12925_1";
  VoTest::WriteFile(beside, "the first member's");
  EXPECT_EQ(0, ::chown(beside.c_str(), FirstMember, Group));
  return folder;
}

class EpiGroupFolder : public EpiAppTest::EpiAppFixture
{
protected:
  void SetUp() override
  {
    EpiAppTest::EpiAppFixture::SetUp();
    if (::geteuid() != 0)
    {
      GTEST_SKIP() << "runs the program as two members of a group (uids 65533, 65534): needs root";
    }
    // The program where the other member can run it.
    myProgram = EpiAppTest::CopyEpiRecon(Dir());
    fs::permissions(Dir(), fs::perms(0755));
  }

  fs::path const& Program() const { return myProgram; }

  fs::path myProgram;

  // The other member: user and group 65534, as the tests' other user is.
  VoTest::ProcessResult RunAsOtherMember(fs::path const& input) const
  {
    return VoTest::RunProgram(
        VoTest::AsAnotherUser({Program().string(), "--file", input.string()}, Dir()));
  }
};

TEST_F(EpiGroupFolder, AnotherMembersLeftoverIsLeftAndTheRunGoesOn)
{
  fs::path const pfileFolder = GroupFolderWithLeftovers(Dir(), "pfile");
  fs::path const pfile =
      VoTest::SyntheticEpiScan(EpiAppTest::SmallDiffusionSpec()).Write(pfileFolder);
  fs::path const archiveFolder = GroupFolderWithLeftovers(Dir(), "archive");
  fs::path const archive =
      VoTest::SyntheticScanArchive(VoTest::ScanArchiveSpec()).Write(archiveFolder);
  for (fs::path const& input : {pfile, archive})
  {
    SCOPED_TRACE(input.string());
    fs::permissions(input, fs::perms(0644));
    fs::path const folder = input.parent_path();
    VoTest::ProcessResult const result = RunAsOtherMember(input);
    EXPECT_EQ(0, result.exitCode) << result.output;
    EXPECT_THAT(result.output, testing::HasSubstr(EpiAppTest::Complete));
    EXPECT_THAT(result.output, testing::HasSubstr("Left the temporary folder [" +
                                                  (folder / "cfls.tmp12925_0").string() +
                                                  "] of an earlier run where it is: Permission "
                                                  "denied."));
    EXPECT_TRUE(fs::exists(folder / "cfls.tmp12925_0" / "sens.hdr"));
    // What the folder's permissions let the member remove is removed.
    EXPECT_FALSE(fs::exists(folder / "ref.h5.tmp12925_1"));
    EXPECT_TRUE(fs::exists(folder / "cfls"));
  }
}

}  // namespace
