// Option files: priorities against the command line and each other, re-reading changed
// files, dropping removed ones, and writing key lines.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/directory.hpp>

#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Utilities/OptionFile.h"
#include "System/Utilities/ProgramOptions.h"
#include "System/Utilities/ProgramOptionsImpl.h"
#include "System/Utilities/OptionsTestSupport.h"
#include "System/Trace/Trace.h"
#include "support/TraceCapture.h"
#include "support/Waiting.h"

namespace fs = boost::filesystem;
namespace po = boost::program_options;
using VoSystem::ProgramOptionsImpl;
using VoSystemTest::ReadText;
using VoSystemTest::RewriteText;
using VoSystemTest::ScopedEnvironment;
using VoSystemTest::TemporaryDirectory;
using VoSystemTest::WriteText;

namespace
{

// Fixture: each test gets its own temporary directory as TOPDIR, with recon/System/Config created
// under it, and a store that declares Test.A, Test.B, Test.C (default "default") and the list
// Test.List before any source is read.
class OptionFileTest : public ::testing::Test
{
protected:
  // dir_ is declared before top_, so it is built first and its path is ready to be put in TOPDIR;
  // in reverse, top_ restores TOPDIR before dir_ is removed.
  OptionFileTest() : top_("TOPDIR", dir_.Path().string()), config_(dir_ / "recon/System/Config")
  {
    fs::create_directories(config_);
    general_ = config_ / "System.voopts";
    platform_ = config_ / "SystemLinuxSim.voopts";
    po::options_description group;
    group.add_options()("Test.A", po::value<std::string>(), "")("Test.B", po::value<std::string>(),
                                                                "")(
        "Test.C", po::value<std::string>()->default_value("default"), "")(
        "Test.List", po::value<std::vector<std::string>>(), "");
    store_.AddOptions(group);
  }

  // Command-line parsing takes the first argument as the program name, so "prog" is put in front;
  // with no arguments the store still parses a command line of only that name.
  void Setup(std::vector<const char*> arguments = {})
  {
    arguments.insert(arguments.begin(), "prog");
    store_.SetupCommandLine(static_cast<int>(arguments.size()), arguments.data());
  }

  std::string Value(const std::string& key)
  {
    return store_.Get<std::string>(key).value_or("<none>");
  }

  TemporaryDirectory dir_;
  ScopedEnvironment top_;
  fs::path config_;
  fs::path general_;
  fs::path platform_;
  ProgramOptionsImpl store_;
};

TEST(BuildConfigFilePathsTest, TopDirFromTheEnvironmentOrVobs)
{
  struct Case
  {
    boost::optional<std::string> top;
    const char* dir;
    const char* general;
    const char* platform;
  };
  // With TOPDIR empty or unset the top falls back to /vobs; the directory is joined as given, so
  // "cfg" yields /t/cfg/, and the platform file is the base name with "LinuxSim" appended.
  const Case cases[] = {
      {std::string("/opt/top"), "/recon/System/Config/",
       "/opt/top/recon/System/Config/System.voopts",
       "/opt/top/recon/System/Config/SystemLinuxSim.voopts"},
      {boost::none, "/recon/System/Config/", "/vobs/recon/System/Config/System.voopts",
       "/vobs/recon/System/Config/SystemLinuxSim.voopts"},
      {std::string(""), "/recon/System/Config/", "/vobs/recon/System/Config/System.voopts",
       "/vobs/recon/System/Config/SystemLinuxSim.voopts"},
      {std::string("/t"), "cfg", "/t/cfg/System.voopts", "/t/cfg/SystemLinuxSim.voopts"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.general);
    // boost::none unsets TOPDIR for the second case; each iteration's object restores the former
    // value when it goes out of scope.
    ScopedEnvironment top("TOPDIR", c.top);
    const auto paths = VoSystem::ProgramOptions::BuildConfigFilePaths(c.dir, "System");
    EXPECT_EQ(c.general, paths.first.string());
    EXPECT_EQ(c.platform, paths.second.string());
  }
}

// Test.A is on the command line and in both files; Test.B is in both files only; Test.C is in
// neither and falls to its declared default; Test.List comes from the platform file's [Test]
// section, whose name prefixes List, while the line starting with # is skipped.
TEST_F(OptionFileTest, CommandLineBeatsGeneralFileWhichBeatsPlatformFile)
{
  WriteText(general_, "Test.A=general\nTest.B=general\n");
  WriteText(platform_, "# platform values\nTest.A=platform\nTest.B=platform\n[Test]\nList=p\n");
  Setup({"--Test.A=command"});
  EXPECT_EQ("command", Value("Test.A"));
  EXPECT_EQ("general", Value("Test.B"));
  EXPECT_EQ("default", Value("Test.C"));
  EXPECT_EQ(std::vector<std::string>{"p"},
            store_.Get<std::vector<std::string>>("Test.List").value());
}

// Expected order: Application above Recon above the System file. Test.A is in all files and comes
// from application, Test.B from recon, and Test.C from system, because the file under priority 5
// is never read.
TEST_F(OptionFileTest, PrioritiesApplicationReconSystem)
{
  WriteText(general_, "Test.A=system\nTest.B=system\nTest.C=system\n");
  const fs::path recon = dir_ / "recon.voopts";
  const fs::path application = dir_ / "application.voopts";
  const fs::path other = dir_ / "other.voopts";
  WriteText(recon, "Test.A=recon\nTest.B=recon\n");
  WriteText(application, "Test.A=application\n");
  WriteText(other, "Test.A=other\nTest.B=other\nTest.C=other\n");
  Setup();
  store_.AddConfigFile(recon, ProgramOptionsImpl::Recon);
  store_.AddConfigFile(application, ProgramOptionsImpl::Application);
  // Registered under no known priority: watched but never read.
  store_.AddConfigFile(other, static_cast<ProgramOptionsImpl::Priorities>(5));

  EXPECT_EQ("application", Value("Test.A"));
  EXPECT_EQ("recon", Value("Test.B"));
  EXPECT_EQ("system", Value("Test.C"));

  // Moving the application file behind the System files.
  store_.ChangePriority(application, static_cast<ProgramOptionsImpl::Priorities>(9999));
  store_.AddOptions(po::options_description());  // a declaration makes the next lookup rebuild
  // With priority 9999 the application file ranks below the others, so Test.A now comes from the
  // recon file.
  EXPECT_EQ("recon", Value("Test.A"));
}

// Registrations are kept per priority: a second Recon registration of the same path adds nothing,
// while the Application one is a separate entry.
TEST_F(OptionFileTest, SamePathRegisteredOncePerPriority)
{
  const fs::path file = dir_ / "twice.voopts";
  WriteText(file, "Test.A=twice\n");
  Setup();
  store_.AddConfigFile(file, ProgramOptionsImpl::Recon);
  store_.AddConfigFile(file, ProgramOptionsImpl::Recon);
  store_.AddConfigFile(file, ProgramOptionsImpl::Application);
  const auto files = store_.ConfigFiles();
  EXPECT_EQ(1u, files.at(ProgramOptionsImpl::Recon).count(file));
  EXPECT_EQ(1u, files.at(ProgramOptionsImpl::Application).count(file));
  EXPECT_EQ("twice", Value("Test.A"));
}

// A path that does not exist when it is registered is left out, so writing the file later does not
// make lookups read it.
TEST_F(OptionFileTest, MissingFileIsNotRegisteredEvenWhenCreatedLater)
{
  Setup();
  const fs::path late = dir_ / "late.voopts";
  store_.AddConfigFile(late, ProgramOptionsImpl::Application);
  EXPECT_EQ(0u, store_.ConfigFiles()[ProgramOptionsImpl::Application].size());
  WriteText(late, "Test.A=late\n");
  EXPECT_EQ("<none>", Value("Test.A"));
}

// A FIFO or a directory given as an option file is not waited on nor read: it is not
// registered, and the trace says what it is.
TEST_F(OptionFileTest, SomethingOtherThanARegularFileIsNotRegistered)
{
  Setup();
  const fs::path pipe = dir_ / "pipe.voopts";
  ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
  const fs::path folder = dir_ / "folder.voopts";
  fs::create_directory(folder);
  for (const fs::path& path : {pipe, folder})
  {
    SCOPED_TRACE(path.string());
    const VoTest::TraceCapture trace(VoSystem::Trace::Instance()->Buffer());
    // Opening a FIFO for reading blocks until a writer appears, so registration runs under
    // WithoutHang; the trace must then hold exactly one line naming the kind of file.
    VoTest::WithoutHang(path.string(),
                        [&] { store_.AddConfigFile(path, ProgramOptionsImpl::Application); });
    const std::string kind = path == pipe ? "a FIFO" : "a directory";
    EXPECT_EQ(std::vector<std::string>{"Program option file " + path.string() +
                                       " is not read: it is " + kind + ", not a regular file."},
              trace.Bodies());
  }
  EXPECT_EQ(0u, store_.ConfigFiles()[ProgramOptionsImpl::Application].size());
  EXPECT_EQ("<none>", Value("Test.A"));
}

// Changes are noticed through the last-write time, which RewriteText sets explicitly: 1000000000
// twice counts as no change, and 1000000010 counts as one.
TEST_F(OptionFileTest, ChangedFileIsReadAgainAndRemovedFileIsDropped)
{
  const fs::path file = dir_ / "changing.voopts";
  RewriteText(file, "Test.A=first\n", 1000000000);
  Setup();
  store_.AddConfigFile(file, ProgramOptionsImpl::Application);
  EXPECT_EQ("first", Value("Test.A"));

  // Same write time: the change is not noticed.
  RewriteText(file, "Test.A=unseen\n", 1000000000);
  EXPECT_EQ("first", Value("Test.A"));

  RewriteText(file, "Test.A=second\n", 1000000010);
  EXPECT_EQ("second", Value("Test.A"));

  fs::remove(file);
  // The removed file is dropped from the registration at the next lookup, so a later file at the
  // same path is not read.
  EXPECT_EQ("<none>", Value("Test.A"));
  EXPECT_EQ(0u, store_.ConfigFiles()[ProgramOptionsImpl::Application].count(file));

  // Created again: no longer registered.
  RewriteText(file, "Test.A=third\n", 1000000020);
  EXPECT_EQ("<none>", Value("Test.A"));
}

TEST_F(OptionFileTest, RemoveConfigFileDeletesItAndTheNextLookupForgetsIt)
{
  const fs::path file = dir_ / "removed.voopts";
  WriteText(file, "Test.B=there\n");
  Setup();
  store_.AddConfigFile(file, ProgramOptionsImpl::Recon);
  EXPECT_EQ("there", Value("Test.B"));
  // RemoveConfigFile deletes the file on disk as well as forgetting it.
  store_.RemoveConfigFile(file);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ("<none>", Value("Test.B"));
}

TEST_F(OptionFileTest, RejectedFileContentPropagatesFromTheLookup)
{
  const fs::path file = dir_ / "bad.voopts";
  // The bad line is not reported by AddConfigFile; the file is parsed at lookup time, so the error
  // surfaces from Has.
  RewriteText(file, "Test.A=ok\nthis line is no option\n", 1000000000);
  Setup();
  store_.AddConfigFile(file, ProgramOptionsImpl::Application);
  EXPECT_THROW(store_.Has("Test.A"), po::invalid_syntax);
  // Repaired: the change check brings the value back.
  RewriteText(file, "Test.A=repaired\n", 1000000010);
  EXPECT_EQ("repaired", Value("Test.A"));
}

// Dirty returns (changed since the last check, missing). Trace: absent gives (true, true); created
// gives (true, false); unchanged gives (false, false); a write time of 0 gives (true, true) again.
TEST(ConfigFileTest, DirtyReportsChangesAndRemoval)
{
  TemporaryDirectory dir;
  const fs::path file = dir / "dirty.voopts";
  ProgramOptionsImpl::ConfigFile config(file, ProgramOptionsImpl::Recon);
  EXPECT_EQ(std::make_pair(true, true), config.Dirty());  // never there
  RewriteText(file, "", 1000000000);
  EXPECT_EQ(std::make_pair(true, false), config.Dirty());
  EXPECT_EQ(std::make_pair(false, false), config.Dirty());
  fs::last_write_time(file, 0);  // a write time of 0 counts as missing
  EXPECT_EQ(std::make_pair(true, true), config.Dirty());
  EXPECT_EQ(0, config.WriteTime());
}

// Write puts the new pairs, sorted by key, ahead of the lines already in the file ("b", "a" before
// "c=3" gives a, b, c), keeps the file's 0640 mode, and replaces the file in one step.
TEST(ConfigFileTest, WritePutsSortedPairsInFrontAndReplacesTheFileAtomically)
{
  TemporaryDirectory dir;
  const fs::path file = dir / "written.voopts";
  WriteText(file, "c=3\n");
  ::chmod(file.string().c_str(), 0640);
  ProgramOptionsImpl::ConfigFile config(file, ProgramOptionsImpl::Application);
  ASSERT_TRUE(config.Write({{"b", "2"}, {"a", "1"}}));
  EXPECT_EQ("a=1\nb=2\nc=3\n", ReadText(file));

  struct stat info;
  ASSERT_EQ(0, ::stat(file.string().c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777u);
  // No temporary file is left behind, and a file named "path.tmp" is left alone.
  WriteText(dir / "written.voopts.tmp", "keep");
  ASSERT_TRUE(config.Write({{"d", "4"}}));
  EXPECT_EQ("keep", ReadText(dir / "written.voopts.tmp"));
  // Only two entries may remain: the written file and the untouched "written.voopts.tmp".
  EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}

TEST(ConfigFileTest, WriteFailsWithoutTouchingAnythingWhenTheDirectoryIsMissing)
{
  TemporaryDirectory dir;
  ProgramOptionsImpl::ConfigFile config(dir / "missing/file.voopts", ProgramOptionsImpl::Recon);
  EXPECT_FALSE(config.Write({{"a", "1"}}));
  // A failed Write creates no parent directory.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(OptionFileTest, WriteToConfigFileIsReadByTheNextLookup)
{
  const fs::path file = dir_ / "write.voopts";
  RewriteText(file, "Test.B=kept\n", 1000000000);
  Setup();
  EXPECT_EQ("<none>", Value("Test.A"));
  // Not registered yet: writing registers it.
  ASSERT_TRUE(store_.WriteToConfigFile(file, "Test.A", "written", ProgramOptionsImpl::Recon));
  EXPECT_EQ("Test.A=written\nTest.B=kept\n", ReadText(file));
  EXPECT_EQ("written", Value("Test.A"));
  EXPECT_EQ("kept", Value("Test.B"));
  // A file that cannot be opened is not written.
  EXPECT_FALSE(
      store_.WriteToConfigFile(dir_ / "none.voopts", "Test.A", "x", ProgramOptionsImpl::Recon));
  EXPECT_FALSE(fs::exists(dir_ / "none.voopts"));
}

// This overload declares the options and registers the file in one call, so the int option
// Test.Declared is read from the file as 7.
TEST_F(OptionFileTest, AddConfigFileWithDeclarationsInOneStep)
{
  const fs::path file = dir_ / "declared.voopts";
  WriteText(file, "Test.Declared=7\n");
  Setup();
  po::options_description group;
  group.add_options()("Test.Declared", po::value<int>(), "");
  store_.AddConfigFile(file, group, ProgramOptionsImpl::Recon);
  EXPECT_EQ(7, store_.Get<int>("Test.Declared").value());
}

// Lookups on several threads while another thread keeps changing a file: every answer is
// one of the file's values, never a torn or missing one.
TEST_F(OptionFileTest, LookupsOnSeveralThreadsWhileTheFileChanges)
{
  const fs::path file = dir_ / "shared.voopts";
  RewriteText(file, "Test.A=even\n", 1000000000);
  Setup();
  store_.AddConfigFile(file, ProgramOptionsImpl::Application);
  ASSERT_EQ("even", Value("Test.A"));

  std::atomic<bool> stop(false);
  std::atomic<int> wrong(0);
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
  {
    readers.emplace_back(
        [&]
        {
          while (!stop)
          {
            const boost::optional<std::string> value = store_.Get<std::string>("Test.A");
            if (!value || (*value != "even" && *value != "odd"))
            {
              ++wrong;
            }
          }
        });
  }
  // Each round gets its own write time, 1000000000 + round, so every replacement is seen as a
  // change; odd rounds write "odd", and round 50 leaves "even" for the last check.
  for (int round = 1; round <= 50; ++round)
  {
    // The new content goes in by rename, as a writer of the store would put it there.
    const fs::path next = dir_ / "next.voopts";
    RewriteText(next, round % 2 ? "Test.A=odd\n" : "Test.A=even\n", 1000000000 + round);
    fs::rename(next, file);
  }
  stop = true;
  for (std::thread& reader : readers)
  {
    reader.join();
  }
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ("even", Value("Test.A"));
}

}  // namespace
