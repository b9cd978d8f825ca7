// Debug snapshots. The switch set is read once per process, so every scenario runs in a
// child process of its own (a death test in the "threadsafe" style starts the program anew)
// with its own command line and temporary directory; the parent checks the files.

#include "Hdf5/File.h"
#include "Hdf5/Snap.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/TestFiles.h"
#include "System/Utilities/Path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <thread>

namespace
{

using VoHdf5::Snap;
namespace fs = boost::filesystem;

char const* const DirectoryVariable = "VO_SNAP_TEST_DIRECTORY";

class SnapTest : public VoTest::ChildScenarioTest
{
protected:
  SnapTest() : ChildScenarioTest("snaptest", DirectoryVariable) {}

  // Writes HdfSnap.cfg into Tmp(). SnapPathTest shows that Snap::ConfigFile lies directly under
  // the temporary base path, so a child whose base is Tmp() reads these switches.
  void Config(std::string const& text) const
  {
    VoTest::WriteFile((Tmp() / "HdfSnap.cfg").string(), text);
  }

  // Python check of a file in the temporary directory.
  void Check(std::string const& file, std::string const& script) const
  {
    // Prepends the imports and opens the file read-only from sys.argv[1], so each script holds
    // only assertions. A failed assert exits nonzero, and its traceback is printed with the
    // output.
    VoTest::ProcessResult const result = VoTest::RunPython(
        "import sys, h5py, numpy as np\nf = h5py.File(sys.argv[1], 'r')\n" + script,
        {(Tmp() / file).string()});
    EXPECT_EQ(0, result.exitCode) << result.output;
  }

  // Counts the top-level entries of Tmp(); zero means that no snapshot directory or file was made.
  std::size_t Entries() const
  {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(Tmp()), fs::directory_iterator()));
  }
};

// Builds a 3 by 2 column-major complex frame whose every element is value - i·value. Snapshots
// store it with reversed extents, so h5py sees shape (2, 3).
blitz::Array<std::complex<float>, 2> Frame(float value)
{
  blitz::Array<std::complex<float>, 2> frame(3, 2, blitz::ColumnMajorArray<2>());
  frame = std::complex<float>(value, -value);
  return frame;
}

TEST_F(SnapTest, OffWithoutSwitchesCreatesNothing)
{
  // There is no switch file and no switch option. Both writes must do nothing, and neither this
  // snapshot nor a query for another key may report enabled; the child throws otherwise, which
  // breaks the expected exit code 0.
  EXPECT_EXIT(Child({TmpOption()},
                    []
                    {
                      Snap snap("EpiScanArchiveRehearsal.h5", "EpiScanArchiveReherasalDebug");
                      snap.Write(Frame(1), "slice0/phase0/allRawData");
                      snap.Write(5, "n");
                      if (snap.Enabled() || Snap::IsEnabled("SA2D"))
                      {
                        throw std::runtime_error("switched on");
                      }
                    }),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(0u, Entries());
}

TEST_F(SnapTest, SwitchFileKeyEnablesThatSnapshotOnly)
{
  // Only key SA2D is switched on. The comment line and the unrelated key must be accepted without
  // error.
  Config("VoHdf5.Snap.Key = SA2D\n# a comment\nOther.Name = 1\n");
  EXPECT_EXIT(Child({TmpOption()},
                    []
                    {
                      Snap sa2d("ScanArchiveRecon2D.h5", "SA2D");
                      Snap compression("compressionSnap.h5", "Compression");
                      if (!sa2d.Enabled() || compression.Enabled())
                      {
                        throw std::runtime_error("wrong switches");
                      }
                      // A write to a disabled snapshot must not create its directory; the parent
                      // checks this below.
                      compression.Write(1, "x");
                    }),
              ::testing::ExitedWithCode(0), "");
  // The directory is named after the key followed by "Snap", not after the file.
  fs::path const directory = Tmp() / "SA2DSnap";
  ASSERT_TRUE(fs::is_directory(directory));
  struct stat info;
  ASSERT_EQ(0, stat(directory.c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777u);
  EXPECT_FALSE(fs::exists(Tmp() / "CompressionSnap"));
  // Constructing an enabled snapshot creates its file even when nothing is written, so h5py finds
  // the file with no members.
  Check("SA2DSnap/ScanArchiveRecon2D.h5", "assert len(f.keys()) == 0\n");
}

TEST_F(SnapTest, FlagsFromFileAndOptions)
{
  struct Case
  {
    char const* file;
    std::vector<std::string> options;
    bool on;
  };
  // Each case gives the switch file text, extra options and whether key X must be on. Both flags
  // in the file leave it off. An option can turn it on against a file AllDisabled, off against a
  // file AllEnabled, or lift AllDisabled so that the file's Key applies. An option can also name
  // the key alone.
  Case const cases[] = {
      {"VoHdf5.Snap.AllEnabled = true\nVoHdf5.Snap.AllDisabled = true\n", {}, false},
      {"VoHdf5.Snap.AllDisabled = true\n", {"--VoHdf5.Snap.AllEnabled=true"}, true},
      {"VoHdf5.Snap.AllEnabled = true\n", {"--VoHdf5.Snap.AllDisabled=true"}, false},
      {"VoHdf5.Snap.AllDisabled = true\nVoHdf5.Snap.Key = X\n",
       {"--VoHdf5.Snap.AllDisabled=false"},
       true},
      {"", {"--VoHdf5.Snap.Key=X"}, true},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.file);
    // Every case rewrites the switch file before its own child starts and reads it.
    Config(c.file);
    std::vector<std::string> options = c.options;
    options.push_back(TmpOption());
    // Copied so that the lambda captures a plain bool by value.
    bool const on = c.on;
    EXPECT_EXIT(Child(options,
                      [on]
                      {
                        if (Snap::IsEnabled("X") != on)
                        {
                          throw std::runtime_error("wrong state");
                        }
                      }),
                ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(SnapTest, SecondLiveSnapshotOfTheSameFileStaysOff)
{
  Config("VoHdf5.Snap.AllEnabled = true\n");
  EXPECT_EXIT(Child({TmpOption()},
                    []
                    {
                      {
                        // In one process, a second live snapshot of the same file and key is off
                        // and its write is dropped. Key T gets its own directory and therefore its
                        // own file.
                        Snap first("f.h5", "S");
                        Snap second("f.h5", "S");
                        if (!first.Enabled() || second.Enabled())
                        {
                          throw std::runtime_error("both on");
                        }
                        first.Write(1, "first");
                        second.Write(2, "second");
                        Snap other("f.h5", "T");
                        other.Write(3, "other");
                      }
                      // Made after the first two went out of scope, this snapshot is on again. The
                      // parent finds only group a, so the file started empty and the dataset
                      // "first" is gone.
                      Snap third("f.h5", "S");
                      third.Write(Frame(2), "a/b/c");
                      // A second write of the same shape replaces the first, so the dataset holds
                      // 4 and -4.
                      third.Write(Frame(4), "a/b/c");
                    }),
              ::testing::ExitedWithCode(0), "");
  Check("SSnap/f.h5",
        "assert list(f.keys()) == ['a'], list(f.keys())\n"
        "c = f['a/b/c']\n"
        "assert c.shape == (2, 3) and c.dtype.names == ('real', 'imag')\n"
        "assert (c['real'] == 4).all() and (c['imag'] == -4).all()\n");
  Check("TSnap/f.h5", "assert f['other'][0] == 3\n");
}

// Writes from several threads into one snapshot are serialised; a failed write leaves the
// snapshot usable.
TEST_F(SnapTest, ConcurrentWritesAndFailedWrites)
{
  Config("VoHdf5.Snap.Key = Compression\n");
  EXPECT_EXIT(Child({TmpOption()},
                    []
                    {
                      Snap snap("compressionSnap.h5", "Compression");
                      std::vector<std::thread> threads;
                      for (int t = 0; t < 4; ++t)
                      {
                        threads.emplace_back(
                            [&snap, t]
                            {
                              for (int k = 0; k < 20; ++k)
                              {
                                // Each thread writes its own names and values; for example, thread
                                // 2 at step 5 writes 205 as t2/d5. The parent can then check all
                                // 80 writes.
                                snap.Write(t * 100 + k,
                                           "t" + std::to_string(t) + "/d" + std::to_string(k));
                              }
                            });
                      }
                      for (std::thread& thread : threads)
                      {
                        thread.join();
                      }
                      snap.Write(1.5f, "x");
                      bool refused = false;
                      try
                      {
                        // x already holds a float, so this int write must throw exactly the
                        // message below.
                        snap.Write(2, "x");
                      }
                      catch (std::runtime_error const& e)
                      {
                        refused = std::string(e.what()) ==
                                  "Variable x is of type float. Cannot overwrite with type int";
                      }
                      if (!refused)
                      {
                        throw std::runtime_error("type change not refused");
                      }
                      // A write after the refused one must still succeed.
                      snap.Write(3u, "y");
                    }),
              ::testing::ExitedWithCode(0), "");
  Check("CompressionSnap/compressionSnap.h5",
        "for t in range(4):\n"
        "    assert len(f['t%d' % t]) == 20\n"
        "    assert all(f['t%d/d%d' % (t, k)][0] == t * 100 + k for k in range(20))\n"
        "assert f['x'][0] == 1.5 and f['y'][0] == 3\n");
}

TEST_F(SnapTest, MissingTemporaryDirectoryFailsConstruction)
{
  Config("VoHdf5.Snap.AllEnabled = true\n");
  std::string const missing = (Tmp() / "missing").string();
  // The base path names a missing directory, so the switch file in Tmp() is not seen there and the
  // switch comes as an option. Construction must end the child with code 1 and this message on its
  // error output.
  EXPECT_EXIT(Child({"--VoSystem.Path.Tmp=" + missing, "--VoHdf5.Snap.AllEnabled=true"},
                    [] { Snap snap("f.h5", "S"); }),
              ::testing::ExitedWithCode(1),
              "Cannot create directory .*missing/SSnap for Snap storage.  Reason No such file");
}

TEST_F(SnapTest, UnparsableSwitchFileFailsUntilRepaired)
{
  Config("VoHdf5.Snap.AllEnabled = maybe\n");
  fs::path const config = Tmp() / "HdfSnap.cfg";
  // "maybe" cannot be parsed, so the first construction must throw. After the file is rewritten, a
  // second construction in the same process must read it again and come up enabled.
  EXPECT_EXIT(Child({TmpOption()},
                    [config]
                    {
                      bool failed = false;
                      try
                      {
                        Snap snap("f.h5", "S");
                      }
                      catch (std::exception const&)
                      {
                        failed = true;
                      }
                      VoTest::WriteFile(config.string(), "VoHdf5.Snap.Key = S\n");
                      Snap snap("f.h5", "S");
                      if (!failed || !snap.Enabled())
                      {
                        throw std::runtime_error("not read again");
                      }
                    }),
              ::testing::ExitedWithCode(0), "");
}

// Snapshot directories are private; links and foreign directories are not followed.
TEST_F(SnapTest, LinksAreRefused)
{
  Config("VoHdf5.Snap.AllEnabled = true\n");
  // The child runs this again on the same directory: existing entries are kept.
  boost::system::error_code exists;
  fs::path const elsewhere = Tmp() / "elsewhere";
  fs::create_directory(elsewhere, exists);
  // LinkedSnap is a symbolic link to a real directory. FileSnap is a real directory whose f.h5 is
  // a link to a file outside it.
  fs::create_directory_symlink(elsewhere, Tmp() / "LinkedSnap", exists);
  fs::create_directory(Tmp() / "FileSnap", exists);
  std::string const victim = (Tmp() / "victim.txt").string();
  VoTest::WriteFile(victim, "keep me");
  fs::create_symlink(victim, Tmp() / "FileSnap" / "f.h5", exists);

  // Both children must exit with code 1: the first because the snapshot directory is a link, the
  // second because the snapshot file inside a real directory is a link.
  EXPECT_EXIT(Child({TmpOption()}, [] { Snap snap("f.h5", "Linked"); }),
              ::testing::ExitedWithCode(1), "Cannot use directory .*LinkedSnap.*symbolic link");
  EXPECT_EXIT(Child({TmpOption()}, [] { Snap snap("f.h5", "File"); }), ::testing::ExitedWithCode(1),
              "symbolic link");
  // Neither link was followed: the linked directory stays empty and the linked file keeps its
  // text.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ("keep me", VoTest::ReadFile(victim));
}

TEST(SnapPathTest, SnapFileAndPrefix)
{
  // Runs in the test process itself and only computes names, so it needs no child.
  EXPECT_EQ("VoHdf5.Snap", Snap::Prefix());
  fs::path const tmp = VoSystem::Path::BaseGet(VoSystem::Path::TmpKey());
  EXPECT_EQ(tmp / "SA2DSnap" / "x.h5", Snap::SnapFile("x.h5", "SA2D"));
  EXPECT_EQ(tmp / "HdfSnap.cfg", Snap::ConfigFile());
  // The first query of an unused file reports false and, as the next assertion shows, registers
  // the file, so the second query reports true. Deactivating b, which was never registered, is
  // expected not to throw.
  EXPECT_FALSE(Snap::IsFileActive("/nowhere/a.h5"));
  EXPECT_TRUE(Snap::IsFileActive("/nowhere/a.h5"));
  Snap::DeactivateFile("/nowhere/a.h5");
  Snap::DeactivateFile("/nowhere/b.h5");
  EXPECT_FALSE(Snap::IsFileActive("/nowhere/a.h5"));
  // Releases the registration made by the previous query.
  Snap::DeactivateFile("/nowhere/a.h5");
}

}  // namespace
