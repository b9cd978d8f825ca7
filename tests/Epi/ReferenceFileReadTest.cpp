// Reading the reference file: detection of "ref.h5" and "ref.dat", the legacy format, the
// refusals of both readers, the accessors and the XML form.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Epi/PhaseCorrectionReferenceFile.h"
#include "Epi/ReferenceFileFixture.h"
#include "System/Trace/Trace.h"
#include "System/Utilities/Any.h"
#include "System/Utilities/AnySerialization.h"
#include "System/Utilities/FileAccessException.h"
#include "support/ArrayCompare.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/ResourceLimits.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"
#include "support/XmlRoundTrip.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Epi::PhaseCorrectionReferenceFile;
using Mode = PhaseCorrectionReferenceFile::RefFileAccessMode;
using EpiTest::Coefficients;
using EpiTest::LinearValue;
using EpiTest::ReferenceFileChildTest;
using EpiTest::ReferenceFileTest;
using EpiTest::SyslogCodes;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using VoTest::ReconException;
using VoTest::TraceCapture;

// A legacy file of the given number of records whose word k holds the value k.
void WriteLegacy(fs::path const& path, std::size_t words)
{
  // Word k holds k, so every value read back names its own word offset in the file.
  std::vector<float> values(words);
  for (std::size_t k = 0; k < words; ++k)
  {
    values[k] = static_cast<float>(k);
  }
  // The floats are copied in their in-memory byte order, which is the raw layout the legacy reader
  // is given.
  std::string bytes(words * sizeof(float), '\0');
  std::memcpy(&bytes[0], values.data(), bytes.size());
  VoTest::WriteFile(path, bytes);
}

// Rewrites one object of a written "ref.h5" with h5py.
void Tamper(fs::path const& file, std::string const& statement)
{
  // The file is opened in h5py's 'r+' mode and its path arrives as sys.argv[1], so each statement
  // can refer to the open file as f.
  VoTest::ProcessResult const result = VoTest::RunPython(
      "import sys, h5py, numpy as np\n"
      "f = h5py.File(sys.argv[1], 'r+')\n" +
          statement + "\n",
      {file.string()});
  // ASSERT_EQ here ends only this helper; the script's output is shown on failure to tell an h5py
  // error from a failed statement.
  ASSERT_EQ(0, result.exitCode) << result.output;
}

TEST_F(ReferenceFileTest, ReadsBackWhatTheWriterStoredUnderTheSameSliceAndChannel)
{
  // 3 slices, 4 channels, 6 views; the maximum-SNR list has one entry per slice.
  auto const control = Control(3, 4, 6);
  WriteReference(*control, {3, 0, 2});
  // Only trace entries written while this object lives are collected, so set-up and writing leave
  // no bodies.
  TraceCapture const trace(PhaseCorrectionReferenceFile::Trace()->Buffer());
  PhaseCorrectionReferenceFile const file(*control, Mode::Read);
  EXPECT_TRUE(file.ReadOnce());
  for (unsigned int s = 0; s < 3; ++s)
  {
    for (unsigned int c = 0; c < 4; ++c)
    {
      // A tolerance of 0 demands exact equality, since the writer stored these very floats.
      EXPECT_TRUE(
          ArrayNear(file.LinearCoefficients(s, c), Coefficients(s, c, 6, 1.0f), Elementwise(0)));
      EXPECT_TRUE(
          ArrayNear(file.ConstantCoefficients(s, c), Coefficients(s, c, 6, -1.0f), Elementwise(0)));
    }
  }
  EXPECT_EQ(file.MaximumSnrChannel(0), 3);
  EXPECT_EQ(file.MaximumSnrChannel(2), 2);
  // The slice form is indexed (view, channel): slice(5, 2) is view 5 of channel 2, LinearValue(1,
  // 2, 5) = 100 + 20 + 5 + 0.25 = 125.25.
  blitz::Array<float, 2> const slice = file.LinearCoefficients(1u);
  EXPECT_EQ(slice(5, 2), LinearValue(1, 2, 5));
  // Exactly two bodies in this order: the initialization notice names the detected file, then the
  // read names its full path.
  EXPECT_EQ(trace.Bodies(),
            (std::vector<std::string>{"Phase Correction Reference Initialized With ref.h5.",
                                      "Reading " + File("ref.h5").string() + "."}));
  VoSystem::TraceBuffer const& buffer = PhaseCorrectionReferenceFile::Trace()->Buffer();
  EXPECT_STREQ(buffer.Name(), "EpiReference");
  // The trace buffer is named "EpiReference" and holds 100 entries; the address check below shows
  // Trace() returns the same object each time.
  EXPECT_EQ(buffer.NumberEntries(), 100u);
  EXPECT_EQ(&PhaseCorrectionReferenceFile::Trace(), &PhaseCorrectionReferenceFile::Trace());
}

TEST_F(ReferenceFileTest, AccessorsHandOutViewsAndCheckTheirIndices)
{
  auto const control = Control(3, 6, 4);
  WriteReference(*control, {0, 1, 2});
  PhaseCorrectionReferenceFile const file(*control, Mode::Read);
  // The returned array shares the file's storage, so the write through it is seen by the next
  // call.
  blitz::Array<float, 1> view = file.LinearCoefficients(2, 5);
  view(1) = -99.0f;
  EXPECT_EQ(file.LinearCoefficients(2, 5)(1), -99.0f);

  // Once loaded, the file on disk no longer matters.
  fs::remove(File("ref.h5"));
  // Slice 0, channel 1, view 3 gives -(0 + 10 + 3 + 0.25) = -13.25.
  EXPECT_EQ(file.ConstantCoefficients(0, 1)(3), -LinearValue(0, 1, 3));

  std::string const where = "the phase correction reference file '" + File("ref.h5").string();
  // With 3 slices the valid range is 0 to 2, so 3 is the first index refused.
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { file.LinearCoefficients(3, 0); }),
      testing::HasSubstr("Slice 3 is out of range for " + where + "', which holds 3 slices."));
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { file.ConstantCoefficients(0, 6); }),
      testing::HasSubstr("Channel 6 is out of range for " + where + "', which holds 6 channels."));
  // The unsigned overload returns the whole slice and checks the slice index the same way.
  EXPECT_THAT(ErrorOf<ReconException>([&] { file.ConstantCoefficients(7u); }),
              testing::HasSubstr("Slice 7 is out of range"));
  // MaximumSnrChannel takes a signed index, so -1 reaches the range check rather than wrapping
  // around.
  EXPECT_THAT(ErrorOf<ReconException>([&] { file.MaximumSnrChannel(-1); }),
              testing::HasSubstr("Slice -1 is out of range for the maximum-SNR channels"));
  EXPECT_THAT(ErrorOf<ReconException>([&] { file.MaximumSnrChannel(3); }),
              testing::HasSubstr("which holds 3 slices."));
}

TEST_F(ReferenceFileTest, DetectionPrefersRefH5AndFallsBackToRefDat)
{
  auto const control = Control(1, 1, 2);
  // With an empty directory, detection yields an empty path rather than throwing.
  EXPECT_EQ(PhaseCorrectionReferenceFile::DetectFile(), fs::path());
  // One slice of one channel needs a single record of 1024 words.
  WriteLegacy(File("ref.dat"), 1024);
  EXPECT_EQ(PhaseCorrectionReferenceFile::DetectFile(), fs::path("ref.dat"));
  {
    TraceCapture const trace(PhaseCorrectionReferenceFile::Trace()->Buffer());
    PhaseCorrectionReferenceFile const file(*control, Mode::Read);
    // The legacy record starts with the constant half, so view 1 of the constant coefficients is
    // word 1.
    EXPECT_EQ(file.ConstantCoefficients(0, 0)(1), 1.0f);
    // For ref.dat the "Reading" body carries no trailing period, unlike the ref.h5 case.
    EXPECT_EQ(trace.Bodies(),
              (std::vector<std::string>{"Phase Correction Reference Initialized With ref.dat.",
                                        "Reading " + File("ref.dat").string()}));
  }
  // ref.h5 now sits beside ref.dat and is chosen; -1.25 differs from the legacy 1.0, so the value
  // shows which file was read.
  WriteReference(*control, {0});
  EXPECT_EQ(PhaseCorrectionReferenceFile::DetectFile(), fs::path("ref.h5"));
  PhaseCorrectionReferenceFile const file(*control, Mode::Read);
  EXPECT_EQ(file.ConstantCoefficients(0, 0)(1), -LinearValue(0, 0, 1));
}

TEST_F(ReferenceFileTest, WithoutAFileReadingFailsAfterTheSystemLogEntry)
{
  auto const control = Control(1, 1, 2);
  // Syslog entries go to this sink until it leaves scope, then the former implementation is bound
  // again.
  SyslogCodes const syslog;
  TraceCapture const trace(PhaseCorrectionReferenceFile::Trace()->Buffer());
  std::string const what = ErrorOf<VoSystem::FileAccessException>(
      [&] { PhaseCorrectionReferenceFile f(*control, Mode::Read); });
  EXPECT_THAT(what, testing::HasSubstr("File Does Not Exist"));
  // The reading constructor sends exactly one entry, with this code, before throwing.
  EXPECT_EQ(syslog.Codes(), std::vector<unsigned int>{2227954});
  // No trace bodies appear, so the failure comes before the initialization notice.
  EXPECT_TRUE(trace.Bodies().empty());

  // The counts constructor succeeds; its first access fails, without the entry.
  PhaseCorrectionReferenceFile const later(1, 1, 2);
  EXPECT_THAT(ErrorOf<VoSystem::FileAccessException>([&] { later.LinearCoefficients(0, 0); }),
              testing::HasSubstr("File Does Not Exist"));
  // The lazy failure of the counts constructor adds no entry.
  EXPECT_EQ(syslog.Codes().size(), 1u);

  // A path whose extension is neither ".h5" nor ".dat".
  for (char const* name : {"ref.H5", "ref.hdf5"})
  {
    // The file exists with content "x", so the refusal comes from the extension alone; the check
    // is case-sensitive, as "ref.H5" shows.
    VoTest::WriteFile(File(name), "x");
    EXPECT_THAT(
        ErrorOf<ReconException>([&] { PhaseCorrectionReferenceFile f(File(name), *control); }),
        testing::HasSubstr("Unknown file type " + File(name).string() + " detected."));
  }
  // A valid extension on a missing file gives the existence error instead.
  EXPECT_THAT(ErrorOf<VoSystem::FileAccessException>(
                  [&] { PhaseCorrectionReferenceFile f(File("none.h5"), *control); }),
              testing::HasSubstr("File Does Not Exist"));
  // The explicit-path constructor sends its own entry, bringing the count to two.
  EXPECT_EQ(syslog.Codes().size(), 2u);
}

// Both ways of meeting no file (the reading constructor, the first access of the counts
// constructor) name the folder, the names looked for there in order, and what writes the file.
TEST_F(ReferenceFileTest, AMissingFileIsNamedWithTheFolderAndTheNamesLookedFor)
{
  auto const control = Control(1, 1, 2);
  SyslogCodes const syslog;
  std::string const folder = myDir.Path().string();
  // The exception text ends with the folder, both names in the order they are tried, and what
  // writes ref.h5.
  std::string const expected =
      "FileAccessException. File Access Exception: " + folder +
      "/ref.h5. File Does Not Exist. No phase correction reference file in " + folder +
      " (looked for \"ref.h5\", then \"ref.dat\"): \"ref.h5\" is written there by the "
      "reference scan (or by the scan's integrated reference)";
  PhaseCorrectionReferenceFile const later(1, 1, 2);
  // Both routes must end in the same message, reason and file name.
  std::function<void()> const accesses[] = {
      [&] { PhaseCorrectionReferenceFile f(*control, Mode::Read); },
      [&]
      {
        later.LinearCoefficients(0, 0);
      }};
  for (auto const& access : accesses)
  {
    try
    {
      access();
      // Reached only if the access did not throw.
      ADD_FAILURE() << "no exception";
    }
    catch (VoSystem::FileAccessException const& error)
    {
      EXPECT_THAT(error.what(), testing::EndsWith(expected));
      EXPECT_EQ(error.Reason(), VoSystem::FileAccessException::FileDoesNotExist);
      // The reported file is ref.h5, the first name looked for, even though neither file exists.
      EXPECT_EQ(error.FileName(), File("ref.h5").string());
    }
  }
  // Over both routes a single entry is sent: only the reading constructor logs.
  EXPECT_EQ(syslog.Codes(), std::vector<unsigned int>{2227954});
}

TEST_F(ReferenceFileTest, LegacyRecordsPutTheConstantHalfFirst)
{
  // S = 2, C = 3, V = 4: record (slice 1, channel 2) is record 5, from word 5120.
  auto const control = Control(2, 3, 4);
  // Six records of 1024 words are needed; the extra 100 words do not cause a refusal.
  WriteLegacy(File("ref.dat"), 6 * 1024 + 100);  // surplus words are ignored
  PhaseCorrectionReferenceFile const file(File("ref.dat"), *control);
  // The constant half of record 5 starts at word 5120, so view 3 is word 5123; the linear half
  // starts 512 words later, giving 5635.
  EXPECT_EQ(file.ConstantCoefficients(1, 2)(3), 5123.0f);
  EXPECT_EQ(file.LinearCoefficients(1, 2)(3), 5635.0f);
  // Record 0's linear half begins at word 512.
  EXPECT_TRUE(
      ArrayNear(file.LinearCoefficients(0, 0), {512.0, 513.0, 514.0, 515.0}, Elementwise(0)));
  // The legacy format has no maximum-SNR list; every slice reports channel 0.
  EXPECT_EQ(file.MaximumSnrChannel(0), 0);
  EXPECT_EQ(file.MaximumSnrChannel(1), 0);
}

TEST_F(ReferenceFileTest, LegacyFilesTooShortOrForTooManyViewsAreRefused)
{
  // 6143 words are 24572 bytes, four short of the 24576 that 6 records of 4096 bytes require.
  WriteLegacy(File("ref.dat"), 6 * 1024 - 1);
  EXPECT_THAT(
      ErrorOf<ReconException>([&]
                              { PhaseCorrectionReferenceFile f(*Control(2, 3, 4), Mode::Read); }),
      testing::EndsWith("Legacy reference file '" + File("ref.dat").string() +
                        "' is too short: 24572 bytes read, 24576 expected for 2 slices of 3 "
                        "channels."));
  WriteLegacy(File("ref.dat"), 1024);
  // Each half of a 1024-word record holds 512 values, so 513 views cannot fit.
  EXPECT_THAT(ErrorOf<ReconException>(
                  [&] { PhaseCorrectionReferenceFile f(*Control(1, 1, 513), Mode::Read); }),
              testing::HasSubstr("cannot hold 513 views: its records hold at most 512."));
  // 512 views is the largest count accepted: constant view 511 is word 511 and linear view 511 is
  // word 512 + 511 = 1023.
  PhaseCorrectionReferenceFile const most(*Control(1, 1, 512), Mode::Read);
  EXPECT_EQ(most.ConstantCoefficients(0, 0)(511), 511.0f);
  EXPECT_EQ(most.LinearCoefficients(0, 0)(511), 1023.0f);
}

TEST_F(ReferenceFileTest, RefH5ThatDoesNotFitIsRefused)
{
  struct Case
  {
    char const* name;
    std::string tamper;
    std::string message;
    std::vector<unsigned int> codes;
  };
  // Some cases are checked only by this common prefix of the reader's message.
  std::string const unreadable = "Error reading ref.h5";
  // Control(2, 2, 3) expects extents (3) per coefficient dataset and (2) for the channel list.
  // Extent refusals of coefficient datasets log two codes, the channel-list extent refusal logs
  // one, and the count and range checks after loading log none.
  for (Case const& c : std::vector<Case>{
           {"OneViewTooMany",
            "del f['slice_1/channel_0/LinearCoefficients']\n"
            "f['slice_1/channel_0/LinearCoefficients'] = np.zeros(4, np.float32)",
            "Error reading ref.h5: dataset slice_1/channel_0/LinearCoefficients of '" +
                File("ref.h5").string() + "' declares extents (4) where (3) are expected",
            {2228435, 2227956}},
           {"TwoDimensional",
            "del f['slice_0/channel_1/ConstantCoefficients']\n"
            "f['slice_0/channel_1/ConstantCoefficients'] = np.zeros((3, 1), np.float32)",
            "Error reading ref.h5: dataset slice_0/channel_1/ConstantCoefficients of '" +
                File("ref.h5").string() + "' declares extents (3, 1) where (3) are expected",
            {2228435, 2227956}},
           {"ChannelListTwoDimensional",
            "del f['ChannelsWithMaxSnr']\nf['ChannelsWithMaxSnr'] = np.zeros((2, 1), np.int32)",
            "Error reading ref.h5: dataset ChannelsWithMaxSnr of '" + File("ref.h5").string() +
                "' declares extents (2, 1) where (2) are expected",
            {2227956}},
           {"MissingChannel", "del f['slice_0/channel_1']", unreadable, {2227956}},
           {"DoublePrecision",
            "del f['slice_0/channel_0/ConstantCoefficients']\n"
            "f['slice_0/channel_0/ConstantCoefficients'] = np.zeros(3, np.float64)",
            unreadable,
            {2227956}},
           {"ChannelPerSliceMissing",
            "del f['ChannelsWithMaxSnr']\nf['ChannelsWithMaxSnr'] = np.zeros(4, np.int32)",
            "lists 4 maximum-SNR channels in ChannelsWithMaxSnr, but holds 2 slices.",
            {}},
           {"ChannelOutOfRange",
            "del f['ChannelsWithMaxSnr']\nf['ChannelsWithMaxSnr'] = np.array([1, 2], np.int32)",
            "names channel 2 as the maximum-SNR channel of slice 1, but holds 2 channels.",
            {}}})
  {
    SCOPED_TRACE(c.name);
    auto const control = Control(2, 2, 3);
    // Each case writes a fresh file, so one case's tampering never carries into the next.
    WriteReference(*control, {0, 1});
    Tamper(File("ref.h5"), c.tamper);
    // Bound after writing and tampering, so only entries from the read are counted.
    SyslogCodes const syslog;
    EXPECT_THAT(
        ErrorOf<ReconException>([&] { PhaseCorrectionReferenceFile f(*control, Mode::Read); }),
        testing::HasSubstr(c.message));
    EXPECT_EQ(syslog.Codes(), c.codes);
    // The reader's refusals ask for no core image.
    EXPECT_EQ("no core", VoTest::CoreRequestOf<ReconException>(
                             [&] { PhaseCorrectionReferenceFile f(*control, Mode::Read); }));
  }

  // Surplus channel groups are not read; counts come from the parameters.
  auto const bigger = Control(2, 3, 3);
  // The file is written with 3 channels but read with 2; the third channel's groups are skipped
  // without complaint.
  WriteReference(*bigger, {0, 1});
  PhaseCorrectionReferenceFile const fewer(*Control(2, 2, 3), Mode::Read);
  // Slice 1, channel 1, view 2: 100 + 10 + 2 + 0.25 = 112.25.
  EXPECT_EQ(fewer.LinearCoefficients(1, 1)(2), LinearValue(1, 1, 2));
}

// Datasets that declare billions of values in a file of a few kilobytes (chunked storage, no
// chunk written) are refused by their extents before anything is allocated for them. Read in
// a child process whose address space could not hold them, which checks that the message
// names its own file.
TEST_F(ReferenceFileChildTest, HugeDeclaredDatasetsAreRefusedBeforeTheyAreRead)
{
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  struct Case
  {
    char const* name;
    std::string tamper;
    std::string start;
    std::string end;
  };
  // 1 << 33 elements is 8589934592. Chunked storage with no chunk written keeps the file small
  // while the declared size stays huge.
  for (Case const& c : std::vector<Case>{
           {"Coefficients",
            "del f['slice_1/channel_0/LinearCoefficients']\n"
            "f.create_dataset('slice_1/channel_0/LinearCoefficients', shape=(1 << 33,), "
            "dtype=np.float32, chunks=(4096,))",
            "Error reading ref.h5: dataset slice_1/channel_0/LinearCoefficients of '",
            "ref.h5' declares extents (8589934592) where (3) are expected\n"},
           {"ChannelList",
            "del f['ChannelsWithMaxSnr']\n"
            "f.create_dataset('ChannelsWithMaxSnr', shape=(1 << 33,), dtype=np.int32, "
            "chunks=(4096,))",
            "Reference file '",
            "ref.h5' lists 8589934592 maximum-SNR channels in ChannelsWithMaxSnr, but holds 2 "
            "slices.\n"}})
  {
    SCOPED_TRACE(c.name);
    // The threadsafe style re-runs the test binary for the child, which is why this fixture
    // prepares the child process before the usual set-up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto const control = Control(2, 2, 3);
    WriteReference(*control, {0, 1});
    Tamper(File("ref.h5"), c.tamper);
    // A file this small shows that no data of the declared size was stored.
    ASSERT_LT(fs::file_size(File("ref.h5")), 100000u);
    EXPECT_EXIT(
        VoTest::RunInChild({},
                           [&]
                           {
                             // With the address space limited, any attempt to allocate the
                             // declared size would fail instead of succeeding.
                             VoTest::LimitAddressSpace();
                             std::string const message = ErrorOf<ReconException>(
                                 [&] { PhaseCorrectionReferenceFile f(*control, Mode::Read); });
                             // The expected end names only "ref.h5"; this checks that the message
                             // carries the full path of this test's file.
                             if (message.find(File("ref.h5").string()) == std::string::npos)
                             {
                               throw std::runtime_error("the file is not named: " + message);
                             }
                             // The message goes to stderr, where EXPECT_EXIT matches it; the
                             // newline matches the "\n" that ends each expected text.
                             std::fprintf(stderr, "%s\n", message.c_str());
                           }),
        ::testing::ExitedWithCode(0),
        testing::AllOf(testing::HasSubstr(c.start), testing::HasSubstr(c.end)));
  }
}

TEST_F(ReferenceFileTest, ConstructionRefusals)
{
  auto const control = Control(1, 1, 2);
  WriteReference(*control, {0});
  EXPECT_THAT(ErrorOf<ReconException>(
                  [&] { PhaseCorrectionReferenceFile f(*control, static_cast<Mode>(0)); }),
              testing::EndsWith("Recon error occurred: Unexpected file access mode"));
  // A negative channel count is refused even in Write mode, naming the parameter and its value.
  EXPECT_THAT(ErrorOf<ReconException>(
                  [&] { PhaseCorrectionReferenceFile f(*Control(1, -2, 2), Mode::Write); }),
              testing::HasSubstr("parameter NumChannels is -2."));
  auto const noTable = Control(1, 1, 2);
  // Without the slice table the constructor fails and names the missing parameter.
  noTable->Erase("SliceTable");
  EXPECT_THAT(
      ErrorOf<ReconException>([&] { PhaseCorrectionReferenceFile f(*noTable, Mode::Read); }),
      testing::HasSubstr("SliceTable"));

  // A default-made object has neither a source nor a persisted value.
  PhaseCorrectionReferenceFile const empty;
  // No exception type is given, so any exception's text is matched.
  EXPECT_THAT(ErrorOf<>([&] { empty.LinearCoefficients(0, 0); }),
              testing::HasSubstr("It doesn't have a DataSource assigned nor a persisted value."));
}

TEST_F(ReferenceFileTest, XmlFormKeepsTheLoadedAndTheWritableCoefficients)
{
  auto const control = Control(2, 2, 3);
  WriteReference(*control, {1, 0});
  // Write mode keeps separate writable storage next to the file's loaded values.
  PhaseCorrectionReferenceFile saved(*control, Mode::Write);
  // Only slice 1, channel 1 of the writable linear coefficients is set, to 7 times the named
  // values.
  saved.LinearCoefficients(Coefficients(1, 1, 3, 7.0f), 1, 1);
  std::string const text = VoTest::SaveXml(saved);  // loads the file for its persisted value

  // Elements in the order of the form.
  std::vector<std::string> const order = {"<SourcedData",
                                          "<SourcedDataBase",
                                          "<CurrentRevision>",
                                          "<ReadOnce>1</ReadOnce>",
                                          "<PersistedValue",
                                          "<StaticCorrectionCoefficients",
                                          "<Initialized>1</Initialized>",
                                          "<Slices>2</Slices>",
                                          "<Channels>2</Channels>",
                                          "<YRes>3</YRes>"};
  // Each search starts at the previous match, so the elements must appear in the listed order.
  std::size_t at = 0;
  for (std::string const& element : order)
  {
    std::size_t const found = text.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << "\n" << text;
    at = found;
  }

  // With the file gone, the values below can come only from the persisted value in the XML.
  fs::remove(File("ref.h5"));
  PhaseCorrectionReferenceFile const loaded = VoTest::FromXml<PhaseCorrectionReferenceFile>(text);
  // The loaded object has no source, yet its accessors still answer.
  EXPECT_FALSE(loaded.SourcedDataBase::Source());
  EXPECT_TRUE(
      ArrayNear(loaded.LinearCoefficients(1, 0), Coefficients(1, 0, 3, 1.0f), Elementwise(0)));
  // The list written was {1, 0}, so slice 0 names channel 1.
  EXPECT_EQ(loaded.MaximumSnrChannel(0), 1);
  EXPECT_TRUE(loaded.IsWritableStorageInitialized());
  EXPECT_EQ(loaded.NumberOfSlices(), 2u);
  EXPECT_EQ(loaded.NumberOfViews(), 3u);
  blitz::Array<float, 3> const& writable = loaded.WritableCoefficients().first.first;
  // 7 × (100 + 10 + 2 + 0.25) = 7 × 112.25 = 785.75.
  EXPECT_EQ(writable(1, 1, 2), 7.0f * LinearValue(1, 1, 2));

  // Held in an Any, under the holder's key, for the XML archives only.
  ASSERT_TRUE(VoRecon::Epi::RegisterReferenceFileHolder());
  VoSystem::Any const any(loaded);
  std::string const anyText = VoTest::SaveXml(any, "Value");
  // The holder's document is the Any's buffer, escaped once more inside the outer document.
  EXPECT_THAT(anyText, testing::HasSubstr("class_name=&quot;VoSystem::Any::Holder&amp;lt;"
                                          "VoRecon::Epi::PhaseCorrectionReferenceFile&amp;gt;"));
  // This type has no text form, so the Any reports "Unknown".
  EXPECT_EQ(any.AsString(), "Unknown");
  VoSystem::Any const back = VoTest::FromXml<VoSystem::Any>(anyText, "Value");
  EXPECT_EQ(back.As<PhaseCorrectionReferenceFile>().ConstantCoefficients(0, 1)(2),
            -LinearValue(0, 1, 2));
  bool registered = false;
  // The holder's key must be present and marked as not binary, so it is registered for the XML
  // archives only.
  for (VoSystem::AnyHolderKey const& key : VoSystem::AnyHolderKeys())
  {
    if (key.key == "VoSystem::Any::Holder<VoRecon::Epi::PhaseCorrectionReferenceFile>")
    {
      registered = !key.binary;
    }
  }
  EXPECT_TRUE(registered);
}

TEST_F(ReferenceFileTest, ASourceSavedOnItsOwnKeepsItsFileAndCounts)
{
  // A source alone: its file, 4 slices, 8 channels and a y resolution of 64.
  PhaseCorrectionReferenceFile::Source const source(File("ref.dat"), 4, 8, 64);
  std::string const text = VoTest::SaveXml(source);
  std::size_t at = 0;
  // The path and the three counts must appear in this order in the saved form.
  for (std::string const& element :
       std::vector<std::string>{"<FileSource", "<Path>" + File("ref.dat").string(), "<NumSlices>4",
                                "<NumChannels>8", "<myAcquisitionYRes>64"})
  {
    std::size_t const found = text.find(element, at);
    ASSERT_NE(found, std::string::npos) << element << "\n" << text;
    at = found;
  }
  PhaseCorrectionReferenceFile::Source loaded;
  VoTest::LoadXml(text, loaded);
  EXPECT_EQ(loaded.AbsoluteFilePath(), File("ref.dat"));
  EXPECT_EQ(loaded.NumberOfSlices(), 4u);
  EXPECT_EQ(loaded.NumberOfChannels(), 8u);
  EXPECT_EQ(loaded.AcquisitionYRes(), 64u);
  // After loading, the source reports the Binary archive type, while the one built from a file
  // reports DataFile.
  EXPECT_EQ(loaded.ArchiveType(), VoSystem::Archive::Type::Binary);
  EXPECT_EQ(source.ArchiveType(), VoSystem::Archive::Type::DataFile);
}

}  // namespace
