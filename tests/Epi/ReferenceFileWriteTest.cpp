// Writing "ref.h5": the layout seen by h5py, the stores and their checks, and the former file
// kept until a complete new one replaces it.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/PhaseCorrectionReferenceFile.h"
#include "Epi/ReferenceFileFixture.h"
#include "support/ArrayCompare.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/ResourceLimits.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Epi::PhaseCorrectionReferenceFile;
using Mode = PhaseCorrectionReferenceFile::RefFileAccessMode;
using EpiTest::Coefficients;
using EpiTest::ReferenceFileChildTest;
using EpiTest::ReferenceFileTest;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using VoTest::ListTree;
using VoTest::ReconException;

// Checks that the file holds exactly the groups and datasets of S slices and C channels of V
// views, with the values named by their place, the element types, the layout and no
// attributes.
char const* const LayoutCheck = R"(
import sys, h5py, numpy as np
path, S, C, V = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
snr = [int(x) for x in sys.argv[5].split(',')] if S else []
f = h5py.File(path, 'r')
names = []
f.visit(names.append)
expected = ['ChannelsWithMaxSnr']
for s in range(S):
    expected.append('slice_%d' % s)
    for c in range(C):
        g = 'slice_%d/channel_%d' % (s, c)
        expected += [g, g + '/LinearCoefficients', g + '/ConstantCoefficients']
assert sorted(names) == sorted(expected), (sorted(names), sorted(expected))
def check(d, dtype, shape):
    assert d.dtype == np.dtype(dtype), (d.name, d.dtype)
    assert d.shape == shape and d.maxshape == shape, (d.name, d.shape, d.maxshape)
    assert d.chunks is None and d.compression is None, (d.name, d.chunks, d.compression)
    plist = d.id.get_create_plist()
    assert plist.get_layout() == h5py.h5d.CONTIGUOUS, (d.name, plist.get_layout())
    assert h5py.h5g.get_objinfo(d.id).mtime == 0, d.name  # no modification times
for s in range(S):
    for c in range(C):
        g = f['slice_%d/channel_%d' % (s, c)]
        lin, con = g['LinearCoefficients'], g['ConstantCoefficients']
        check(lin, '<f4', (V,))
        check(con, '<f4', (V,))
        want = np.float32(100 * s + 10 * c) + np.arange(V, dtype=np.float32) + np.float32(0.25)
        assert np.array_equal(lin[()], want), (s, c, lin[()], want)
        assert np.array_equal(con[()], -want), (s, c, con[()])
m = f['ChannelsWithMaxSnr']
check(m, '<i4', (S,))
assert list(m[()]) == snr, (list(m[()]), snr)
for name in [''] + names:
    obj = f[name] if name else f
    assert len(obj.attrs) == 0, name
print('layout ok')
)";

void ExpectLayout(fs::path const& file, int slices, int channels, int views,
                  std::string const& maxSnr)
{
  VoTest::ProcessResult const checked =
      VoTest::RunPython(LayoutCheck, {file.string(), std::to_string(slices),
                                      std::to_string(channels), std::to_string(views), maxSnr});
  EXPECT_EQ(0, checked.exitCode) << checked.output;
}

TEST_F(ReferenceFileTest, WrittenFileHasExactlyTheLayoutOfTheFormat)
{
  WriteReference(*Control(2, 3, 5), {2, 0});
  ExpectLayout(File("ref.h5"), 2, 3, 5, "2,0");
  EXPECT_EQ(ListTree(myDir.Path()), std::vector<std::string>{"ref.h5"});

  // Unpadded names from slice 10 on.
  WriteReference(*Control(11, 1, 2), std::vector<int>(11, 0));
  ExpectLayout(File("ref.h5"), 11, 1, 2, "0,0,0,0,0,0,0,0,0,0,0");
}

TEST_F(ReferenceFileTest, UnstoredValuesAreZerosAndLaterStoresWin)
{
  auto const control = Control(2, 2, 3);
  PhaseCorrectionReferenceFile file(*control, Mode::Write);
  file.LinearCoefficients(Coefficients(0, 1, 3, 5.0f), 0, 1);
  file.LinearCoefficients(Coefficients(0, 1, 3, 1.0f), 0, 1);  // replaces the first store
  file.MaximumSnrChannels(1, 1);
  file.Write();
  file.ConstantCoefficients(Coefficients(1, 0, 3, -1.0f), 1, 0);
  file.Write();  // a second write: the same objects with the newer values

  PhaseCorrectionReferenceFile const read(*control, Mode::Read);
  EXPECT_TRUE(
      ArrayNear(read.LinearCoefficients(0, 1), Coefficients(0, 1, 3, 1.0f), Elementwise(0)));
  EXPECT_TRUE(ArrayNear(read.LinearCoefficients(1, 1), {0.0, 0.0, 0.0}, Elementwise(0)));
  EXPECT_TRUE(
      ArrayNear(read.ConstantCoefficients(1, 0), Coefficients(1, 0, 3, -1.0f), Elementwise(0)));
  EXPECT_EQ(read.MaximumSnrChannel(0), 0);
  EXPECT_EQ(read.MaximumSnrChannel(1), 1);
}

// Built slice by slice while later slices are still being stored, the file has the bytes of
// one written whole; nothing is on the disk before the commit, and slices go in order.
TEST_F(ReferenceFileTest, AFileBuiltSliceBySliceIsTheFileWrittenWhole)
{
  auto const control = Control(3, 2, 4);
  WriteReference(*control, {1, 0, 1});
  std::string const whole = VoTest::ReadFile(File("ref.h5"));
  fs::remove(File("ref.h5"));

  PhaseCorrectionReferenceFile file(*control, Mode::Write);
  for (int added : {0, 1, 3})
  {
    SCOPED_TRACE(added);
    fs::remove(File("ref.h5"));
    {
      PhaseCorrectionReferenceFile::MemoryWrite write(file);
      for (unsigned int s = 0; s < 3; ++s)
      {
        for (unsigned int c = 0; c < 2; ++c)
        {
          int const slice = static_cast<int>(s);
          int const channel = static_cast<int>(c);
          file.LinearCoefficients(Coefficients(slice, channel, 4, 1.0f), s, c);
          file.ConstantCoefficients(Coefficients(slice, channel, 4, -1.0f), s, c);
        }
        if (static_cast<int>(s) < added)
        {
          write.AddSlice(s);
        }
      }
      file.MaximumSnrChannels(0, 1);
      file.MaximumSnrChannels(1, 0);
      file.MaximumSnrChannels(2, 1);
      EXPECT_EQ(ListTree(myDir.Path()), std::vector<std::string>{});
      if (added < 3)
      {
        EXPECT_THAT(ErrorOf([&] { write.AddSlice(static_cast<unsigned int>(added) + 1); }),
                    testing::HasSubstr("cannot be added to the reference file"));
      }
      write.Commit();
    }
    EXPECT_EQ(whole, VoTest::ReadFile(File("ref.h5")));
  }

  // A write given up before its commit leaves nothing.
  fs::remove(File("ref.h5"));
  {
    PhaseCorrectionReferenceFile::MemoryWrite write(file);
    write.AddSlice(0);
  }
  EXPECT_EQ(ListTree(myDir.Path()), std::vector<std::string>{});
}

TEST_F(ReferenceFileTest, TheFormerFileStaysUntilACompleteOneReplacesIt)
{
  VoTest::WriteFile(File("ref.h5"), "the former reference file");
  auto const control = Control(3, 2, 4);
  {
    // A reference run that stops before writing leaves the former file as it was.
    PhaseCorrectionReferenceFile file(*control, Mode::Write);
    file.LinearCoefficients(Coefficients(0, 0, 4, 1.0f), 0, 0);
  }
  EXPECT_EQ(VoTest::ReadFile(File("ref.h5")), "the former reference file");
  {
    // So does a slice-by-slice write that never completes; its new file goes with the object.
    PhaseCorrectionReferenceFile file(*control, Mode::Write);
    file.WriteSliceCoefficients(0);
    file.WriteSliceCoefficients(2);
    EXPECT_EQ(ListTree(myDir.Path()).size(), 2u);
  }
  EXPECT_EQ(VoTest::ReadFile(File("ref.h5")), "the former reference file");
  EXPECT_EQ(ListTree(myDir.Path()), std::vector<std::string>{"ref.h5"});

  // Slice by slice to the end: the file is replaced by the step that completes it.
  PhaseCorrectionReferenceFile file(*control, Mode::Write);
  for (unsigned int s = 0; s < 3; ++s)
  {
    for (unsigned int c = 0; c < 2; ++c)
    {
      file.LinearCoefficients(Coefficients(s, c, 4, 1.0f), s, c);
      file.ConstantCoefficients(Coefficients(s, c, 4, -1.0f), s, c);
    }
    file.MaximumSnrChannels(s, s % 2);
  }
  file.WriteSliceCoefficients(1);
  file.FinalizeWrite();  // slices 0 and 2
  EXPECT_EQ(VoTest::ReadFile(File("ref.h5")), "the former reference file");
  file.WriteMaxSnrChannels();
  ExpectLayout(File("ref.h5"), 3, 2, 4, "0,1,0");
  EXPECT_EQ(ListTree(myDir.Path()), std::vector<std::string>{"ref.h5"});
  file.FinalizeWrite();  // every slice is written: nothing more
  EXPECT_EQ(ListTree(myDir.Path()), std::vector<std::string>{"ref.h5"});
}

TEST_F(ReferenceFileTest, AFailedWriteNamesTheFileAndLeavesNothingBehind)
{
  // A "ref.h5" that cannot be replaced (a directory with content).
  fs::create_directories(File("ref.h5") / "occupied");
  auto const control = Control(1, 1, 2);
  PhaseCorrectionReferenceFile file(*control, Mode::Write);
  EXPECT_THAT(ErrorOf<ReconException>([&] { file.Write(); }),
              testing::EndsWith(": Error writing EPI Reference file '" + File("ref.h5").string() +
                                "': Is a directory"));
  EXPECT_EQ("core", VoTest::CoreRequestOf<ReconException>([&] { file.Write(); }));
  EXPECT_EQ(ListTree(myDir.Path()), (std::vector<std::string>{"ref.h5", "ref.h5/occupied"}));

  // An output directory that does not exist.
  VoRecon::Path::OutputAppData(File("missing"), VoSystem::SetPathOption::NoCheck);
  EXPECT_THAT(ErrorOf<ReconException>([&] { file.Write(); }),
              testing::EndsWith(": Error writing EPI Reference file '" +
                                File("missing/ref.h5").string() + "': No such file or directory"));
}

// A disk that takes no more bytes, made by a file-size limit (the tests run as root, whom a
// read-only directory would not stop): the write fails with the system's reason, the former
// file stays as it was and nothing else is left. In a child process, which checks its own
// directory and prints the message.
TEST_F(ReferenceFileChildTest, AFullDiskGivesTheSystemsReasonAndKeepsTheFormerFile)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      VoTest::RunInChild(
          {},
          [&]
          {
            VoTest::WriteFile(File("ref.h5"), "the former reference file");
            auto const control = Control(4, 4, 64);
            PhaseCorrectionReferenceFile file(*control, Mode::Write);
            VoTest::LimitFileSize(4096);
            std::string const message = ErrorOf<ReconException>([&] { file.Write(); });
            std::string const expected = "Error writing EPI Reference file '" +
                                         File("ref.h5").string() + "': File too large";
            if (message.size() < expected.size() ||
                message.compare(message.size() - expected.size(), expected.size(), expected) != 0)
            {
              throw std::runtime_error("unexpected message: " + message);
            }
            if (VoTest::ReadFile(File("ref.h5")) != "the former reference file" ||
                ListTree(myDir.Path()) != std::vector<std::string>{"ref.h5"})
            {
              throw std::runtime_error("the directory changed");
            }
            std::fprintf(stderr, "%s\n", message.c_str());
          }),
      ::testing::ExitedWithCode(0), testing::HasSubstr("ref.h5': File too large\n"));
}

TEST_F(ReferenceFileTest, StoresAreCheckedAndRefusedOnObjectsMadeForReading)
{
  auto const control = Control(2, 3, 4);
  PhaseCorrectionReferenceFile file(*control, Mode::Write);
  struct Case
  {
    char const* name;
    std::function<void()> store;
    std::string message;
  };
  for (Case const& c :
       std::vector<Case>{
           {"Slice", [&] { file.LinearCoefficients(Coefficients(0, 0, 4, 1), 2, 0); },
            "Cannot store the phase correction coefficients of slice 2, channel 0: the reference "
            "file holds 2 slices of 3 channels."},
           {"Channel", [&] { file.ConstantCoefficients(Coefficients(0, 0, 4, 1), 1, 3); },
            "of slice 1, channel 3"},
           {"Length", [&] { file.LinearCoefficients(Coefficients(0, 0, 5, 1), 1, 1); },
            "Cannot store 5 phase correction coefficients for slice 1, channel 1: the reference "
            "file holds 4 views."},
           {"ChannelList", [&] { file.MaximumSnrChannels(blitz::Array<int, 1>(3)); },
            "Cannot store 3 maximum-SNR channels: the reference file holds 2 slices."},
           {"ChannelOutOfRange",
            [&]
            {
              blitz::Array<int, 1> channels(2);
              channels = 1, 3;
              file.MaximumSnrChannels(channels);
            },
            "Cannot store channel 3 as the maximum-SNR channel of slice 1"},
           {"OneChannel", [&] { file.MaximumSnrChannels(0, 3); }, "Cannot store channel 3"},
           {"WrittenSlice", [&] { file.WriteSliceCoefficients(2); },
            "Cannot write slice 2: the phase correction reference file holds 2 slices."}})
  {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ErrorOf<ReconException>(c.store), testing::HasSubstr(c.message));
  }
  EXPECT_TRUE(ArrayNear(file.WritableCoefficients().second, {0.0, 0.0}, Elementwise(0)));

  WriteReference(*control, {0, 0});
  PhaseCorrectionReferenceFile reader(*control, Mode::Read);
  std::string const refused = "was opened for reading";
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { reader.LinearCoefficients(Coefficients(0, 0, 4, 1), 0, 0); }),
      testing::HasSubstr(refused));
  EXPECT_THAT(ErrorOf<ReconException>([&] { reader.MaximumSnrChannels(0, 0); }),
              testing::HasSubstr(refused));
  EXPECT_THAT(ErrorOf<ReconException>([&] { reader.Write(); }), testing::HasSubstr(refused));
  EXPECT_THAT(ErrorOf<ReconException>([&] { reader.FinalizeWrite(); }),
              testing::HasSubstr(refused));
  EXPECT_FALSE(reader.IsWritableStorageInitialized());
}

TEST_F(ReferenceFileTest, WriteModePreparesZerosAndReadsNothing)
{
  VoTest::WriteFile(File("ref.h5"), "not even HDF5");
  auto const control = Control(2, 1, 3);
  PhaseCorrectionReferenceFile file(*control, Mode::Write);
  EXPECT_TRUE(file.IsWritableStorageInitialized());
  EXPECT_FALSE(file.ReadOnce());
  EXPECT_TRUE(ArrayNear(file.WritableCoefficients().first.first, std::vector<float>(6, 0.0f),
                        Elementwise(0)));
  EXPECT_EQ(file.WritableCoefficients().first.first.extent(0), 2);
  EXPECT_EQ(file.WritableCoefficients().first.first.extent(2), 3);

  // An object never prepared writes zeros for what was never stored.
  PhaseCorrectionReferenceFile counts(2, 1, 3);
  counts.Write();
  PhaseCorrectionReferenceFile const read(*control, Mode::Read);
  EXPECT_TRUE(ArrayNear(read.LinearCoefficients(1, 0), {0.0, 0.0, 0.0}, Elementwise(0)));
  EXPECT_EQ(read.MaximumSnrChannel(1), 0);
}

}  // namespace
