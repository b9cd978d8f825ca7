// Scans that share a folder, run as a batch script runs them: a ScanArchive's image pass takes
// only the export folder made for it, a Pfile export marks the folder as its own, the last line
// of every run is its verdict whatever standard output is, and the messages of a run that
// cannot start name the file and the system's reason.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/ExportRecord.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;

class EpiSharedFolder : public EpiAppTest::EpiAppFixture
{
protected:
  // The archive written under the given name into the test's folder.
  fs::path WriteArchive(VoTest::SyntheticScanArchive const& scan, std::string const& name)
  {
    VoTest::TempDirectory const staging("vo-epi-archive-");
    fs::path const written = scan.Write(staging.Path());
    fs::path const path = Dir() / name;
    fs::copy_file(written, path);
    return path;
  }

  // The file name that the export folder's record names.
  std::string Record() const { return VoRecon::Epi::RecordedExportInput(Cfls()).fileName; }
};

// Two archives of one exam in one folder: once the first has its images, the second's run
// takes the image pass (the folder "cfls" exists) and is refused, naming both archives; the
// first's images and the export folder stay as they were.
TEST_F(EpiSharedFolder, AnArchiveIsRefusedTheExportFolderOfAnother)
{
  VoTest::ScanArchiveSpec first;
  VoTest::ScanArchiveSpec second;
  second.seriesNumber = 6;
  second.obliqueDegrees = 33.3f;
  VoTest::SyntheticScanArchive const scanA(first);
  VoTest::SyntheticScanArchive const scanB(second);
  fs::path const a = WriteArchive(scanA, "ScanArchive_A.h5");
  fs::path const b = WriteArchive(scanB, "ScanArchive_B.h5");

  VoTest::ProcessResult const maps = EpiAppTest::RunEpiReconOn(a);
  ASSERT_EQ(0, maps.exitCode) << maps.output;
  EXPECT_EQ("ScanArchive_A.h5", Record());
  scanA.RunScript("res", {(Cfls() / "res").string()});
  VoTest::ProcessResult const images = EpiAppTest::RunEpiReconOn(a);
  ASSERT_EQ(0, images.exitCode) << images.output;
  std::map<std::string, std::string> const before = EpiAppTest::FolderContents(Dir());
  ASSERT_EQ(1u, before.count("dicomImages/Image_00000.dcm"));

  VoTest::ProcessResult const other = EpiAppTest::RunEpiReconOn(b);
  EXPECT_EQ(1, other.exitCode) << other.output;
  std::string const verdict = EpiAppTest::LastLine(other.output);
  EXPECT_THAT(verdict, testing::StartsWith("Runtime Exception! "));
  EXPECT_THAT(verdict, testing::HasSubstr("[" + Cfls().string() + "] was made for [" + a.string() +
                                          "], not for this input [" + b.string() + "]"));
  EXPECT_THAT(verdict, testing::HasSubstr("a folder of its own"));
  EXPECT_EQ(before, EpiAppTest::FolderContents(Dir()));
}

// An archive beside a Pfile whose export made "cfls" is refused before it writes anything; a
// Pfile export in a folder whose "cfls" an archive made is refused too and leaves the record.
TEST_F(EpiSharedFolder, APfileExportMarksTheFolderAsItsOwn)
{
  fs::path const pfile = VoTest::SyntheticEpiScan(EpiAppTest::SmallDiffusionSpec()).Write(Dir());
  VoTest::ProcessResult const exported = EpiAppTest::RunEpiReconOn(pfile);
  ASSERT_EQ(0, exported.exitCode) << exported.output;
  EXPECT_EQ(pfile.filename().string(), Record());

  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  fs::path const archive = WriteArchive(scan, "ScanArchive_Synthetic.h5");
  std::map<std::string, std::string> const before = EpiAppTest::FolderContents(Dir());
  VoTest::ProcessResult const refused = EpiAppTest::RunEpiReconOn(archive);
  EXPECT_EQ(1, refused.exitCode) << refused.output;
  EXPECT_THAT(EpiAppTest::LastLine(refused.output),
              testing::HasSubstr("The export folder [" + Cfls().string() +
                                 "] holds the export of the Pfile [" + pfile.string() +
                                 "] (its record [" + (Cfls() / "input.txt").string() +
                                 "]: Pfile scan exam 4711, series 3), not the results of a "
                                 "ScanArchive's first pass; this input [" +
                                 archive.string() + "] is ScanArchive scan exam 4711, series 5."));
  EXPECT_EQ(before, EpiAppTest::FolderContents(Dir()));
  EXPECT_FALSE(fs::exists(Dir() / "dicomImages"));

  // The other way round: the archive's first pass, then the Pfile's export.
  VoTest::TempDirectory const other("vo-epi-app-");
  fs::path const otherArchive = scan.Write(other.Path());
  ASSERT_EQ(0, EpiAppTest::RunEpiReconOn(otherArchive).exitCode);
  EXPECT_EQ("ScanArchive_Synthetic.h5", VoRecon::Epi::RecordedExportInput(other / "cfls").fileName);
  fs::path const otherPfile =
      VoTest::SyntheticEpiScan(EpiAppTest::SmallDiffusionSpec()).Write(other.Path());
  VoTest::ProcessResult const pfileRun = EpiAppTest::RunEpiReconOn(otherPfile);
  EXPECT_EQ(1, pfileRun.exitCode) << pfileRun.output;
  EXPECT_THAT(EpiAppTest::LastLine(pfileRun.output),
              testing::HasSubstr("a ScanArchive needs a folder of its own"));
  EXPECT_EQ("ScanArchive_Synthetic.h5", VoRecon::Epi::RecordedExportInput(other / "cfls").fileName);
}

// The image pass without the external tool's result says why it ran, and makes nothing.
TEST_F(EpiSharedFolder, AnImagePassWithoutTheResultSaysWhyItRan)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  fs::path const archive = WriteArchive(scan, "ScanArchive_Synthetic.h5");
  ASSERT_EQ(0, EpiAppTest::RunEpiReconOn(archive).exitCode);
  VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(archive);
  EXPECT_EQ(1, result.exitCode) << result.output;
  EXPECT_THAT(EpiAppTest::LastLine(result.output),
              testing::HasSubstr("The export folder [" + Cfls().string() +
                                 "] exists, so this run takes the image pass, which reads the "
                                 "external tool's result [" +
                                 (Cfls() / "res").string() + "]; [" +
                                 (Cfls() / "res.hdr").string() + "] does not exist."));
  EXPECT_FALSE(fs::exists(Dir() / "dicomImages"));
}

// The verdict is the last line, with standard output in a file: the trace lines of the run (the
// acquisition storage's among them) are all printed before it.
TEST_F(EpiSharedFolder, TheVerdictIsTheLastLine)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  fs::path const archive = WriteArchive(scan, "ScanArchive_Synthetic.h5");
  ASSERT_EQ(0, EpiAppTest::RunEpiReconOn(archive).exitCode);
  scan.RunScript("res", {(Cfls() / "res").string()});
  fs::path const log = Dir() / "run.log";
  for (int run = 0; run < 10; ++run)
  {
    SCOPED_TRACE("image pass " + std::to_string(run));
    VoTest::ProcessResult const result =
        VoTest::RunProgram({"/bin/sh", "-c", "exec \"$1\" --file \"$2\" > \"$3\" 2>&1", "sh",
                            VO_EPI_RECON_PROGRAM, archive.string(), log.string()});
    ASSERT_EQ(0, result.exitCode) << result.output;
    std::string const output = VoTest::ReadFile(log);
    ASSERT_THAT(output, testing::HasSubstr("Close Storage"));
    ASSERT_EQ(EpiAppTest::Complete, EpiAppTest::LastLine(output)) << output;
  }

  // Failed runs, standard output and error in one pipe: a scan without its reference, and a
  // run refused by the lock.
  VoTest::EpiScanSpec spec = EpiAppTest::SmallDiffusionSpec();
  spec.integratedReference = false;
  VoTest::TempDirectory const alone("vo-epi-app-");
  fs::path const pfile = VoTest::SyntheticEpiScan(spec).Write(alone.Path());
  for (int run = 0; run < 5; ++run)
  {
    VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(pfile);
    EXPECT_EQ(1, result.exitCode) << result.output;
    ASSERT_THAT(EpiAppTest::LastLine(result.output), testing::StartsWith("Runtime Exception! "))
        << result.output;
  }
  fs::path const lockFile = Dir() / ".epi-recon.lock";
  int const held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_LE(0, held);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  for (int run = 0; run < 5; ++run)
  {
    VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(archive);
    EXPECT_EQ(1, result.exitCode) << result.output;
    std::string const verdict = EpiAppTest::LastLine(result.output);
    ASSERT_THAT(verdict, testing::StartsWith("Runtime Exception! ")) << result.output;
    ASSERT_THAT(verdict, testing::HasSubstr("Another run of epi-recon holds")) << result.output;
  }
  ::close(held);
}

// An input that cannot be opened: "doesn't exist" only where nothing is at the path, otherwise
// the system's reason.
TEST_F(EpiSharedFolder, AnInputThatCannotBeOpenedNamesTheReason)
{
  fs::path const loop = Dir() / "P00001.7";
  fs::create_symlink(loop, loop);
  fs::path const dangling = Dir() / "P00002.7";
  fs::create_symlink(Dir() / "nothing", dangling);
  struct Case
  {
    fs::path input;
    std::string message;
  };
  Case const cases[] = {
      {Dir() / "P00003.7", "Pfile [" + (Dir() / "P00003.7").string() + "] doesn't exist!"},
      {loop, "Cannot open the input [" + loop.string() + "]: Too many levels of symbolic links."},
      {dangling, "Cannot open the input [" + dangling.string() +
                     "]: it is a symbolic link to a file that does not exist."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.input.string());
    VoTest::ProcessResult const result = EpiAppTest::RunEpiReconOn(c.input);
    EXPECT_EQ(1, result.exitCode) << result.output;
    std::string const verdict = EpiAppTest::LastLine(result.output);
    EXPECT_THAT(verdict, testing::StartsWith("Runtime Exception! ")) << result.output;
    EXPECT_THAT(verdict, testing::HasSubstr(c.message)) << result.output;
  }
}

// What a user without the right to enter or write a folder is told: the system's reason, for
// the input and for the lock that cannot be made.
TEST_F(EpiSharedFolder, AFolderTheUserMayNotUseNamesTheReason)
{
  if (::geteuid() != 0)
  {
    GTEST_SKIP() << "runs the program as a second user (uid 65534): needs root";
  }
  fs::path const program = EpiAppTest::CopyEpiRecon(Dir());
  fs::permissions(Dir(), fs::perms(0755));
  fs::path const closed = Dir() / "closed";
  fs::path const readOnly = Dir() / "readonly";
  fs::create_directories(closed);
  fs::create_directories(readOnly);
  fs::path const pfile = VoTest::SyntheticEpiScan(EpiAppTest::SmallDiffusionSpec()).Write(closed);
  fs::permissions(closed, fs::perms(0700));
  fs::path const readable =
      VoTest::SyntheticEpiScan(EpiAppTest::SmallDiffusionSpec()).Write(readOnly);
  fs::permissions(readable, fs::perms(0644));
  fs::permissions(readOnly, fs::perms(0755));
  struct Case
  {
    fs::path input;
    std::string message;
  };
  Case const cases[] = {
      {pfile, "Cannot open the input [" + pfile.string() + "]: Permission denied."},
      {readable, "Cannot lock the directory [" + readOnly.string() +
                     "] for this run: Permission denied [" +
                     (readOnly / ".epi-recon.lock").string() + "]."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.input.string());
    VoTest::ProcessResult const result = VoTest::RunProgram(
        VoTest::AsAnotherUser({program.string(), "--file", c.input.string()}, Dir()));
    EXPECT_EQ(1, result.exitCode) << result.output;
    EXPECT_THAT(EpiAppTest::LastLine(result.output), testing::HasSubstr(c.message))
        << result.output;
  }
}

// Runs the program with the system call renameat2 answering the error, as an old kernel or a
// container profile that filters the call does: a seccomp filter installed in the child before
// it starts the program. Output goes to the log.
int SharedFolderRunWithoutRenameat2(int error, std::vector<std::string> const& arguments,
                                    fs::path const& log)
{
  // Everything the child needs is made before the fork: it only calls what is safe there.
  std::vector<char*> argv;
  for (std::string const& argument : arguments)
  {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_t const child = ::fork();
  if (child == 0)
  {
    int const out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
    {
      ::_exit(120);
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned int>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
    {
      ::_exit(121);
    }
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child)
  {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Where renameat2 is missing or filtered, the first pass renames its folder with a checked plain
// rename.
TEST_F(EpiSharedFolder, TheFirstPassRenamesItsFolderWithoutRenameat2)
{
  VoTest::SyntheticScanArchive const scan{VoTest::ScanArchiveSpec()};
  for (int const error : {ENOSYS, EPERM})
  {
    SCOPED_TRACE(error);
    VoTest::TempDirectory const folder("vo-epi-app-");
    fs::path const archive = scan.Write(folder.Path());
    fs::path const log = folder / "run.log";
    int const status = SharedFolderRunWithoutRenameat2(
        error, {VO_EPI_RECON_PROGRAM, "--file", archive.string()}, log);
    EXPECT_EQ(0, status) << VoTest::ReadFile(log);
    EXPECT_EQ(EpiAppTest::Complete, EpiAppTest::LastLine(VoTest::ReadFile(log)));
    EXPECT_TRUE(fs::exists(folder / "cfls" / "sens.hdr"));
    EXPECT_EQ("ScanArchive_Synthetic.h5",
              VoRecon::Epi::RecordedExportInput(folder / "cfls").fileName);
  }
}

}  // namespace
