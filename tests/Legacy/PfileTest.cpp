// Opening a scan: the read modes and their option, the naming and opening of the acquisition
// files, the counts and sizes derived from the header, the header adjustments, and the slice,
// pass and average lookups.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Legacy/Pfile.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "Legacy/PfileTestSupport.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ExceptionKinds.h"
#include "support/Pfile/SyntheticPfile.h"
#include "support/TempDirectory.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::AnonymizationPolicy;
using VoRecon::Legacy::Pfile;
using VoTest::PfileLayout;
using VoTest::SyntheticPfile;
namespace fs = boost::filesystem;

// No anonymization, so header fields reach these tests as written.
AnonymizationPolicy PfileNoAnonymization()
{
  return AnonymizationPolicy(AnonymizationPolicy::None, 0, "", "");
}

// Opens through Pfile::Create in AllNoException mode unless a mode is given. Every open below goes
// through here.
boost::shared_ptr<Pfile> PfileOpen(fs::path const& path,
                                   Pfile::PfileReadMode mode = Pfile::AllNoException)
{
  return Pfile::Create(path, mode, PfileNoAnonymization());
}

// The message of the ReconException that opening throws in the given mode.
std::string OpenError(fs::path const& path, Pfile::PfileReadMode mode = Pfile::AllNoException)
{
  return VoTest::MessageOf<VoTest::ReconException>([&] { PfileOpen(path, mode); });
}

PfileLayout Acquisitions(int count)
{
  PfileLayout layout;
  layout.acquisitions = count;
  return layout;
}

// Whether one byte at offset 0 of the acquisition can be read. It is true when ReadData throws no
// ReconException, judged by an empty message.
bool Reads(Pfile const& scan, unsigned int acquisition)
{
  char byte;
  return VoTest::MessageOf<VoTest::ReconException>([&] { scan.ReadData(0, 1, &byte, acquisition); })
      .empty();
}

// A single file gives acquisition 0 in every mode. Of three sibling files, Single and Raw open
// only the file named, while All and its two no-exception modes open all three.
TEST(PfileOpening, ReadModesDecideWhichAcquisitionsOpen)
{
  VoTest::TempDirectory directory;
  SyntheticPfile one(Acquisitions(1));
  fs::path const single = one.Write(directory.Path()).at(0);
  EXPECT_EQ(std::vector<unsigned int>{0}, PfileOpen(single, Pfile::All)->OpenAcquisitions());

  VoTest::TempDirectory scanDirectory;
  SyntheticPfile three(Acquisitions(3));
  std::vector<fs::path> const files = three.Write(scanDirectory.Path());
  for (Pfile::PfileReadMode mode : {Pfile::Single, Pfile::Raw})
  {
    boost::shared_ptr<Pfile> const scan = PfileOpen(files.at(0), mode);
    EXPECT_EQ(std::vector<unsigned int>{0}, scan->OpenAcquisitions());
    EXPECT_TRUE(Reads(*scan, 0));
    char byte;
    // Reading an acquisition whose file was not opened throws, names the acquisition and asks for
    // a core image.
    EXPECT_EQ("Recon error occurred: Can not read data from acquisition 1, file was not loaded.",
              VoTest::MessageOf<VoTest::ReconException>([&] { scan->ReadData(0, 1, &byte, 1); }));
    EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                          [&] { scan->ReadData(0, 1, &byte, 1); }));
    // A read beyond the end of the acquisition's file.
    std::uint64_t const beyond = fs::file_size(files.at(0));
    EXPECT_EQ(
        "Recon error occurred: Error reading data from acquisition 0. [" + files.at(0).string() +
            "]: the request ends at byte " + std::to_string(219828 + beyond + 1) +
            ", the file holds " + std::to_string(beyond) + " bytes.",
        VoTest::MessageOf<VoTest::ReconException>([&] { scan->ReadData(beyond, 1, &byte, 0); }));
    EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                          [&] { scan->ReadData(beyond, 1, &byte, 0); }));
  }
  for (Pfile::PfileReadMode mode :
       {Pfile::All, Pfile::AllNoException, Pfile::AllNoExceptionUncompressed})
  {
    EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}),
              PfileOpen(files.at(0), mode)->OpenAcquisitions());
  }
}

// Acquisition 2's file of four is removed. AllNoException records one trace message, opens the
// rest and leaves acquisition 2 unreadable. All refuses to open, names the same path and asks for
// a core image.
TEST(PfileOpening, MissingAcquisitionFileWarnsOrFails)
{
  VoTest::TempDirectory directory;
  SyntheticPfile pfile(Acquisitions(4));
  std::vector<fs::path> const files = pfile.Write(directory.Path());
  fs::remove(files.at(2));

  // The capture starts before opening, so the warning written during Create is among its bodies.
  VoTest::TraceCapture trace(Pfile::Trace()->Buffer());
  boost::shared_ptr<Pfile> const scan = PfileOpen(files.at(0), Pfile::AllNoException);
  EXPECT_EQ((std::vector<std::string>{"Could not open Pfile [" + files.at(2).string() +
                                      "] for Acquisition[2]. Read attempts on this acquistion "
                                      "will fail!"}),
            trace.Bodies());
  EXPECT_TRUE(Reads(*scan, 1));
  EXPECT_TRUE(Reads(*scan, 3));
  EXPECT_FALSE(Reads(*scan, 2));

  EXPECT_EQ("Recon error occurred: Could not open Pfile [" + files.at(2).string() +
                "] for Acquisition[2]",
            OpenError(files.at(0), Pfile::All));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { PfileOpen(files.at(0), Pfile::All); }));
}

// With every pass in one file the writer makes a single file, and all three acquisitions are
// served from it. The second scan's data_collect_type1 value makes it the Pellan case, for which
// no mode opens the sibling files.
TEST(PfileOpening, PassesInOneFileAndPellanScansOpenNoSiblings)
{
  VoTest::TempDirectory directory;
  PfileLayout layout = Acquisitions(3);
  layout.oneFile = true;
  SyntheticPfile together(layout);
  std::vector<fs::path> const files = together.Write(directory.Path());
  ASSERT_EQ(1u, files.size());
  boost::shared_ptr<Pfile> const scan = PfileOpen(files.at(0), Pfile::All);
  EXPECT_TRUE(scan->PassesInOneFile());
  EXPECT_EQ((std::vector<unsigned int>{0, 1, 2}), scan->OpenAcquisitions());

  VoTest::TempDirectory pellanDirectory;
  SyntheticPfile pellan(Acquisitions(3));
  pellan.Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 0x4000);
  fs::path const first = pellan.Write(pellanDirectory.Path()).at(0);
  for (Pfile::PfileReadMode mode : {Pfile::All, Pfile::AllNoException, Pfile::Single})
  {
    EXPECT_EQ(std::vector<unsigned int>{0}, PfileOpen(first, mode)->OpenAcquisitions());
  }
}

TEST(PfileOpening, FileNames)
{
  // The number is padded with zeros to five digits, and a longer number is kept whole. Without a
  // directory only the file name is built.
  EXPECT_EQ(fs::path("/data/P00005.7"), Pfile::BuildPath("/data", 5));
  EXPECT_EQ(fs::path("/data/P123456.7"), Pfile::BuildPath("/data", 123456));
  EXPECT_EQ("P00042.7", Pfile::BuildPath(42).filename().string());

  VoTest::TempDirectory directory;
  fs::path const dir("/raw");

  // Diffusion: the files of a phase are consecutive; each phase starts slicesPerPhase later.
  PfileLayout diffusionLayout;
  diffusionLayout.slicesPerPass = 15;
  SyntheticPfile diffusion(diffusionLayout);
  diffusion.Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 0x200000)
      .Set("rdb_hdr_rec.rdb_hdr_npasses", 6)
      .Set("rdb_hdr_rec.rdb_hdr_reps", 3)
      .Set("rdb_hdr_rec.rdb_hdr_nslices", 90);
  // The first 30 table entries describe passes 0 and 1, fifteen slices each, with slices numbered
  // from 1.
  for (int i = 0; i < 30; ++i)
  {
    diffusion.Header().rdb_hdr_data_acq_tab[i].pass_number = static_cast<short>(i / 15);
    diffusion.Header().rdb_hdr_data_acq_tab[i].slice_in_pass = static_cast<short>(i % 15 + 1);
  }
  boost::shared_ptr<Pfile> const diffusionScan =
      PfileOpen(diffusion.Write(directory.Path()).at(0), Pfile::Single);
  // Six passes over three repetitions give 6 / 3 = 2 passes a phase, and 2 × 15 = 30 slices a
  // phase. The path checks below rest on these values.
  ASSERT_EQ(2, diffusionScan->PassesPerPhase());
  ASSERT_EQ(30, diffusionScan->SlicesPerPhase());
  // Acquisition a is pass a % 2 of phase a / 2. Acquisition 1 is one number after the first file,
  // acquisition 2 starts phase 1 thirty numbers on, and acquisition 3 is one after that.
  EXPECT_EQ(fs::path("/raw/P00101.7"), diffusionScan->BuildDiffusionEpiPfilePath(1, dir));
  EXPECT_EQ(fs::path("/raw/P00130.7"), diffusionScan->BuildDiffusionEpiPfilePath(2, dir));
  EXPECT_EQ(fs::path("/raw/P00131.7"), diffusionScan->BuildDiffusionEpiPfilePath(3, dir));

  // Standard: the first data acquisition table entry of the pass gives the number.
  PfileLayout standardLayout = Acquisitions(3);
  SyntheticPfile standard(standardLayout);
  // Entry 0 now carries pass 2, so pass 2's first entry is entry 0 and acquisition 2 gets P00100.
  // Pass 5 has no entry, so no name can be built and a core image is asked for.
  standard.Header().rdb_hdr_data_acq_tab[0].pass_number = 2;
  standard.Header().rdb_hdr_data_acq_tab[4].pass_number = 0;
  boost::shared_ptr<Pfile> const standardScan =
      PfileOpen(standard.Write(directory.Path()).at(0), Pfile::Single);
  EXPECT_EQ(fs::path("/raw/P00102.7"), standardScan->BuildStandardPfilePath(1, dir));
  EXPECT_EQ(fs::path("/raw/P00100.7"), standardScan->BuildStandardPfilePath(2, dir));
  EXPECT_EQ("Recon error occurred: Could not determine Pfile name for Acquisition[5]",
            VoTest::MessageOf<VoTest::ReconException>(
                [&] { standardScan->BuildStandardPfilePath(5, dir); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                        [&] { standardScan->BuildStandardPfilePath(5, dir); }));

  // Quisel: each acquisition nslices / npasses numbers later.
  PfileLayout quiselLayout = Acquisitions(3);
  quiselLayout.slicesPerPass = 4;
  SyntheticPfile quisel(quiselLayout);
  quisel.Set("rdb_hdr_rec.rdb_hdr_quisel_control", 0x10);
  boost::shared_ptr<Pfile> const quiselScan =
      PfileOpen(quisel.Write(directory.Path()).at(0), Pfile::Single);
  // Twelve slices over three passes give nslices / npasses = 4, which puts acquisition 2 at 2 × 4
  // = 8 numbers on, P00108.
  EXPECT_EQ(fs::path("/raw/P00108.7"), quiselScan->BuildQuiselPfilePath(2, dir));
}

// In a process of its own, with the read-mode option on the command line: exits with the read
// mode the Pfile ends up with, or 2 when opening fails with the option's message and asks for
// a core image.
void OpenWithOption(std::string const& file, char const* value, Pfile::PfileReadMode mode)
{
  // The option is passed as if on a command line, with "test" as the program name in argv[0].
  std::string const option = std::string("--VoRecon.Legacy.PfileAcqReadMode=") + value;
  char const* const argv[] = {"test", option.c_str()};
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  // If opening succeeds, the process exits inside this lambda with a code for the read mode it
  // ended with: 10 for Raw, 11 for Single, 12 for All and 13 for any other.
  auto const open = [&]
  {
    boost::shared_ptr<Pfile> const scan = PfileOpen(file, mode);
    std::exit(scan->ReadMode() == Pfile::Raw      ? 10
              : scan->ReadMode() == Pfile::Single ? 11
              : scan->ReadMode() == Pfile::All    ? 12
                                                  : 13);
  };
  // Only a failed open gets past this line. The open is then run a second time to get its core
  // request, and the exit code is 2 only when both the message and the core request match.
  std::string const error = VoTest::MessageOf<VoTest::ReconException>(open);
  std::string const expected =
      std::string("Recon error occurred: VoRecon.Legacy.PfileAcqReadMode of ") + value +
      " is not valid. Please use 'Single', 'All', or 'AllNoException'";
  std::exit(error == expected && VoTest::CoreRequestOf<VoTest::ReconException>(open) == "core" ? 2
                                                                                               : 3);
}

TEST(PfileOpeningDeathTest, ReadModeOptionOverridesTheCaller)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // Each death-test child runs this test again from its start: it finds the parent's file
  // through the environment instead of making a directory that its exit would leave behind.
  char const* const inherited = std::getenv("VO_TEST_READ_MODE_PFILE");
  // Only the parent run owns a directory. A child leaves the pointer empty and removes nothing
  // when it exits.
  std::unique_ptr<VoTest::TempDirectory> directory;
  std::string file;
  if (inherited != nullptr)
  {
    file = inherited;
  }
  else
  {
    directory.reset(new VoTest::TempDirectory);
    file = SyntheticPfile(PfileLayout()).Write(directory->Path()).at(0).string();
    ::setenv("VO_TEST_READ_MODE_PFILE", file.c_str(), 1);
  }
  // The option beats the mode passed to Create: Raw over All, Single over
  // AllNoExceptionUncompressed and All over Single. The lower-case "raw" is refused, so the
  // value's case matters.
  EXPECT_EXIT(OpenWithOption(file, "Raw", Pfile::All), ::testing::ExitedWithCode(10), "");
  EXPECT_EXIT(OpenWithOption(file, "Single", Pfile::AllNoExceptionUncompressed),
              ::testing::ExitedWithCode(11), "");
  EXPECT_EXIT(OpenWithOption(file, "All", Pfile::Single), ::testing::ExitedWithCode(12), "");
  EXPECT_EXIT(OpenWithOption(file, "raw", Pfile::All), ::testing::ExitedWithCode(2), "");
  // Only the run that set the variable clears it, so later tests find no inherited file.
  if (inherited == nullptr)
  {
    ::unsetenv("VO_TEST_READ_MODE_PFILE");
  }
}

// A control source that hands out a control of its own and records its download data.
class RecordingSource : public VoRecon::Legacy::RvControlSource
{
public:
  // Checks that the source already holds download data when asked for a control, and returns a
  // default-constructed ProcessingControl.
  boost::shared_ptr<VoRecon::Control::ProcessingControl> CreateQuorvantaProcessingControl()
      const override
  {
    EXPECT_TRUE(HeldDownloadData() != nullptr);
    return boost::make_shared<VoRecon::Control::ProcessingControl>();
  }
};

TEST(PfileOpening, ProcessingControlComesFromTheControlSource)
{
  VoTest::TempDirectory directory;
  boost::shared_ptr<Pfile> const scan =
      PfileOpen(VoTest::BaseScan(PfileLayout()).Write(directory.Path()).at(0));
  // The default source builds a control whose NumSlices of 2 comes from the base scan. The
  // template form builds it through RecordingSource instead.
  EXPECT_EQ(2, scan->CreateQuorvantaProcessingControl()->ValueStrict<int>("NumSlices"));
  EXPECT_TRUE(scan->CreateQuorvantaProcessingControl<RecordingSource>() != nullptr);
  EXPECT_TRUE(scan->CreateQuorvantaProcessingControl() != nullptr);
  // The download data handed out is the Pfile's own.
  EXPECT_EQ(scan->DownloadData().get(), scan->DownloadData().get());
  EXPECT_EQ(4711, scan->DownloadData()->ExamNumber());
}

TEST(PfileCounts, FrameLayoutFromTheHeader)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.xRes = 6;
  layout.yRes = 5;
  layout.echoes = 2;
  layout.slicesPerPass = 3;
  layout.channels = 4;
  layout.acquisitions = 2;
  layout.sampleBits = 32;
  SyntheticPfile pfile(layout);
  boost::shared_ptr<Pfile> const scan = PfileOpen(pfile.Write(directory.Path()).at(0));
  // Two acquisitions give two passes.
  EXPECT_EQ(2, scan->PassCount());
  EXPECT_EQ(2, scan->EchoCount());
  EXPECT_EQ(1, scan->PhaseCount());
  EXPECT_EQ(3, scan->SlicesPerPass());
  EXPECT_EQ(4, scan->ChannelCount());
  EXPECT_EQ(6u, scan->XRes());
  EXPECT_EQ(5, scan->YRes());
  EXPECT_EQ(VoRecon::DataSampleType::Sample32, scan->SampleType());
  // A 32-bit point takes eight bytes a sample, so a view of six samples takes 6 × 8 = 48 bytes.
  EXPECT_EQ(8u, scan->SampleSize());
  EXPECT_EQ(48u, scan->ViewSize());
  EXPECT_EQ(pfile.PassBytes(), scan->PassSize());
  // ChannelPassSize is the pass split evenly over the four channels.
  EXPECT_EQ(pfile.PassBytes() / 4, scan->ChannelPassSize());
  // 5 views × 2 echoes × 3 slices = 30 views a channel.
  EXPECT_EQ(30u, scan->ViewsPerChannel());
  EXPECT_EQ(2, scan->PassesPerPhase());
  // Two passes of three slices give six slices a phase, and with one phase six in all.
  EXPECT_EQ(6, scan->SlicesPerPhase());
  EXPECT_EQ(6, scan->SliceCount());
  EXPECT_FALSE(scan->VolumeCompression());
}

// With the scan date cleared and run_int 0, the file opens as one pass and one phase even in All
// mode, whatever reps says. Its pass size is the file's length after the 219828-byte header, not
// the 12345 in raw_pass_size.
TEST(PfileCounts, HeaderlessFileIsOneAcquisition)
{
  VoTest::TempDirectory directory;
  SyntheticPfile pfile(Acquisitions(2));
  pfile.Header().rdb_hdr_rec.rdb_hdr_scan_date[0] = '\0';
  pfile.Set("rdb_hdr_rec.rdb_hdr_run_int", 0)
      .Set("rdb_hdr_rec.rdb_hdr_raw_pass_size", 12345)
      .Set("rdb_hdr_rec.rdb_hdr_reps", 2);
  fs::path const path = pfile.Write(directory.Path()).at(0);
  boost::shared_ptr<Pfile> const scan = PfileOpen(path, Pfile::All);
  EXPECT_EQ(1, scan->PassCount());
  EXPECT_EQ(1, scan->PhaseCount());
  EXPECT_EQ(fs::file_size(path) - 219828, scan->PassSize());
}

TEST(PfileCounts, SampleFormats)
{
  VoTest::TempDirectory directory;
  struct Case
  {
    int pointSize;
    VoRecon::DataSampleType type;
    unsigned bytes;
  };
  // Point size 2 gives 16-bit samples of 4 bytes, and point size 4 gives 32-bit samples of 8
  // bytes. Any other value, such as 3, is refused when opening.
  for (Case const c : {Case{2, VoRecon::DataSampleType::Sample16, 4},
                       Case{4, VoRecon::DataSampleType::Sample32, 8}})
  {
    SyntheticPfile pfile(PfileLayout{});
    pfile.Set("rdb_hdr_rec.rdb_hdr_point_size", c.pointSize);
    boost::shared_ptr<Pfile> const scan = PfileOpen(pfile.Write(directory.Path()).at(0));
    EXPECT_EQ(c.type, scan->SampleType());
    EXPECT_EQ(c.bytes, scan->SampleSize());
  }
  SyntheticPfile pfile(PfileLayout{});
  pfile.Set("rdb_hdr_rec.rdb_hdr_point_size", 3);
  EXPECT_EQ("Recon error occurred: Pfile point size value 3 is not valid.",
            OpenError(pfile.Write(directory.Path()).at(0)));
}

// Values that would divide by zero or describe no data, each refused with its field.
TEST(PfileCounts, BadHeadersAreRefusedByName)
{
  VoTest::TempDirectory directory;
  struct Case
  {
    char const* field;
    double value;
    char const* message;  // after "Recon error occurred: "; %s is the file
    char const* core;     // the core request: the zero-size guards of other fields ask none
  };
  // A stop_rcv of -1 leaves no channels when receivers count from 0. In the last case 32767 × 4 ×
  // 4 = 524272 bytes, far over the file's 96 bytes of frame data. Only the pass size, channel and
  // multiphase cases ask for a core image.
  Case const cases[] = {
      {"rdb_hdr_rec.rdb_hdr_raw_pass_size", 0, "Pfile [%s] has bad format (zero pass size).",
       "core"},
      {"rdb_hdr_rec.rdb_hdr_da_xres", 0, "Pfile [%s] has bad format (zero rdb_hdr_da_xres).",
       "no core"},
      {"rdb_hdr_rec.rdb_hdr_da_yres", 0, "Pfile [%s] has bad format (zero rdb_hdr_da_yres).",
       "no core"},
      {"rdb_hdr_rec.rdb_hdr_nechoes", 0, "Pfile [%s] has bad format (zero rdb_hdr_nechoes).",
       "no core"},
      {"rdb_hdr_rec.rdb_hdr_dab.index0.stop_rcv", -1,
       "Pfile has bad format (zero channel count) [%s]", "core"},
      {"rdb_hdr_rec.rdb_hdr_multiphase_type", 1,
       "Sequential Multi-Phase Interleaved scans are not supported at this time", "core"},
      // One frame larger than all of the file's frame data: refused before anything is sized
      // by it.
      {"rdb_hdr_rec.rdb_hdr_da_yres", 32767,
       "Pfile [%s] has bad format: one frame of rdb_hdr_da_yres 32767 views by rdb_hdr_da_xres 4 "
       "samples of 4 bytes takes 524272 bytes, more than the file's 96 bytes of frame data.",
       "no core"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.field);
    SyntheticPfile pfile(PfileLayout{});
    pfile.Set(c.field, c.value);
    fs::path const path = pfile.Write(directory.Path()).at(0);
    std::string expected = std::string("Recon error occurred: ") + c.message;
    // The path is put where "%s" stands; the multiphase message names no file.
    std::size_t const at = expected.find("%s");
    if (at != std::string::npos)
    {
      expected.replace(at, 2, path.string());
    }
    EXPECT_EQ(expected, OpenError(path));
    EXPECT_EQ(c.core, VoTest::CoreRequestOf<VoTest::ReconException>([&] { PfileOpen(path); }));
  }

  // An EPI reference scan divides its passes by the repetitions.
  SyntheticPfile reference(PfileLayout{});
  // exec_ctrl 0x1000 makes an EPI reference scan, and with zero repetitions its passes would be
  // divided by zero. The open refuses by the field's name.
  reference.Set("rdb_hdr_rec.rdb_hdr_exec_ctrl", 0x1000).Set("rdb_hdr_rec.rdb_hdr_reps", 0);
  fs::path const path = reference.Write(directory.Path()).at(0);
  EXPECT_EQ(
      "Recon error occurred: Pfile [" + path.string() + "] has bad format (zero rdb_hdr_reps).",
      OpenError(path));
}

// 101 b-values lie beyond the 100 entries of rdb_hdr_difnextab. A scan without the diffusion value
// of data_collect_type1 only writes one trace message and opens, while the diffusion scan is
// refused.
TEST(PfileCounts, BValueCountBeyondItsTable)
{
  VoTest::TempDirectory directory;
  SyntheticPfile plain(PfileLayout{});
  plain.Set("rdb_hdr_rec.rdb_hdr_numbvals", 101);
  VoTest::TraceCapture trace(Pfile::Trace()->Buffer());
  EXPECT_NO_THROW(PfileOpen(plain.Write(directory.Path()).at(0)));
  EXPECT_EQ(1u, trace.Bodies().size());

  SyntheticPfile diffusion(PfileLayout{});
  diffusion.Set("rdb_hdr_rec.rdb_hdr_numbvals", 101)
      .Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 0x200000);
  fs::path const path = diffusion.Write(directory.Path()).at(0);
  EXPECT_EQ("Recon error occurred: Pfile [" + path.string() +
                "] has bad format (rdb_hdr_numbvals 101 is above the 100 entries of "
                "rdb_hdr_difnextab).",
            OpenError(path));
}

TEST(PfileCounts, ParaxSliceAccelerationOutsideRawMode)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.xRes = 4;
  layout.yRes = 11;
  layout.slicesPerPass = 11;  // 121 views a channel
  SyntheticPfile pfile(layout);
  pfile.Set("rdb_hdr_rec.rdb_hdr_parax", 3).Set("rdb_hdr_rec.rdb_hdr_parax_slice_R", 0.5);
  fs::path const path = pfile.Write(directory.Path()).at(0);
  // 121 views a channel at a slice factor of 0.5 give 60.5, which Single mode rounds up to 61. Raw
  // mode keeps all 121.
  EXPECT_EQ(61u, PfileOpen(path, Pfile::Single)->ViewsPerChannel());
  EXPECT_EQ(121u, PfileOpen(path, Pfile::Raw)->ViewsPerChannel());
}

TEST(PfileCounts, EpiReferenceScanAcquisitions)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.echoes = 2;
  SyntheticPfile pfile(layout);
  pfile.Set("rdb_hdr_rec.rdb_hdr_exec_ctrl", 0x1000)
      .Set("rdb_hdr_rec.rdb_hdr_npasses", 12)
      .Set("rdb_hdr_rec.rdb_hdr_reps", 3)
      .Set("rdb_hdr_rec.rdb_hdr_nslices", 6);
  boost::shared_ptr<Pfile> const scan =
      PfileOpen(pfile.Write(directory.Path()).at(0), Pfile::Single);
  // The reference scan divides its 12 passes by 3 repetitions, 12 / 3 = 4. It reports one echo and
  // one phase although the layout has two echoes.
  EXPECT_TRUE(scan->IsEpiRefScan());
  EXPECT_EQ(4, scan->PassCount());
  EXPECT_EQ(1, scan->EchoCount());
  EXPECT_EQ(1, scan->PhaseCount());
}

TEST(PfileCounts, FunctionalMriPhasesFromTheDataSize)
{
  VoTest::TempDirectory directory;
  PfileLayout layout = Acquisitions(30);
  layout.slicesPerPass = 1;
  layout.oneFile = true;
  SyntheticPfile pfile(layout);
  pfile.Set("rdb_hdr_rec.rdb_hdr_data_format", 0x0800)
      .Set("rdb_hdr_rec.rdb_hdr_exec_ctrl", 0x0400)
      .Set("rdb_hdr_rec.rdb_hdr_npasses", 2);
  fs::path const path = pfile.Write(directory.Path()).at(0);
  boost::shared_ptr<Pfile> const scan = PfileOpen(path);
  // data_format 0x0800 with exec_ctrl 0x0400 makes the scan functional MRI. Its 30 phases come
  // from the data's size, and at 2 passes a phase it has 30 × 2 = 60 passes.
  EXPECT_TRUE(scan->IsFunctionalMri());
  EXPECT_EQ(30, scan->PhaseCount());
  EXPECT_EQ(2, scan->PassesPerPhase());
  EXPECT_EQ(60, scan->PassCount());

  // One extra byte leaves the data no whole number of phases. The phase count then cannot be
  // found, and opening is refused with a core request.
  std::ofstream(path.string(), std::ios::binary | std::ios::app).put('\0');
  EXPECT_EQ("Recon error occurred: Invalid FMRI prescription. Cannot determine number of phases.",
            OpenError(path));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>([&] { PfileOpen(path); }));
}

TEST(PfileCounts, Averages)
{
  VoTest::TempDirectory directory;
  PfileLayout layout;
  layout.slicesPerPass = 5;
  SyntheticPfile diffusion(layout);
  diffusion.Set("rdb_hdr_rec.rdb_hdr_data_collect_type1", 0x200000)
      .Set("rdb_hdr_rec.rdb_hdr_reps", 5)
      .Set("rdb_hdr_rec.rdb_hdr_numbvals", 2)
      .Set("rdb_hdr_rec.rdb_hdr_numdifdirs", 2)
      .Set("rdb_hdr_rec.rdb_hdr_difnext2", 7);
  diffusion.Header().rdb_hdr_rec.rdb_hdr_difnextab[0] = 3;
  diffusion.Header().rdb_hdr_rec.rdb_hdr_difnextab[1] = 4;
  boost::shared_ptr<Pfile> const scan = PfileOpen(diffusion.Write(directory.Path()).at(0));
  std::vector<int> nexes;
  for (int r = 0; r < 5; ++r)
  {
    nexes.push_back(scan->NumEpiDiffusionNexes(r));
  }
  // Repetition 0 takes rdb_hdr_difnext2, 7. Each of the two b-values then holds for its two
  // directions, taking 3 and then 4 from rdb_hdr_difnextab.
  EXPECT_EQ((std::vector<int>{7, 3, 3, 4, 4}), nexes);
  // Repetitions run from 0 to reps - 1, so 5 and -1 are refused and ask for a core image.
  for (int r : {5, -1})
  {
    EXPECT_EQ(
        "Recon error occurred: Invalid repetition number while computer number of EPI "
        "Diffusion Nexes",
        VoTest::MessageOf<VoTest::ReconException>([&] { scan->NumEpiDiffusionNexes(r); }));
    EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>(
                          [&] { scan->NumEpiDiffusionNexes(r); }));
  }
  diffusion.Set("rdb_hdr_rec.rdb_hdr_ref", 5);
  // With rdb_hdr_ref set, repetition 0 reports 1 in place of difnext2's 7.
  EXPECT_EQ(1, PfileOpen(diffusion.Write(directory.Path()).at(0))->NumEpiDiffusionNexes(0));

  // A 3-D calibration scan: three pass sets of 1, 2 and 3 averages, two indices each.
  SyntheticPfile calibration(PfileLayout{});
  calibration.Set("rdb_hdr_rec.rdb_hdr_data_collect_type", 0x40)
      .Set("rdb_hdr_rec.rdb_hdr_parax", 6)
      .Set("rdb_hdr_rec.rdb_hdr_cal_pass_set_vector", 312)
      .Set("rdb_hdr_rec.rdb_hdr_cal_nex_vector", 10203);
  boost::shared_ptr<Pfile> const calibrationScan =
      PfileOpen(calibration.Write(directory.Path()).at(0));
  std::vector<int> passSets;
  for (int i = 0; i < 6; ++i)
  {
    passSets.push_back(calibrationScan->NumberOfNexs(i));
  }
  EXPECT_EQ((std::vector<int>{1, 1, 2, 2, 3, 3}), passSets);
  // Index 6 lies past the six indices and throws.
  EXPECT_NE("",
            VoTest::MessageOf<VoTest::ReconException>([&] { calibrationScan->NumberOfNexs(6); }));
  // The diffusion scan is no calibration scan, and NumberOfNexs gives it 1 even for index 17.
  EXPECT_EQ(1, scan->NumberOfNexs(17));
}

TEST(PfileCounts, HeaderDerivedValues)
{
  VoTest::TempDirectory directory;
  SyntheticPfile pfile(PfileLayout{});
  pfile.Set("rdb_hdr_rec.rdb_hdr_data_collect_type", 0x40)
      .Set("rdb_hdr_rec.rdb_hdr_parax", 11)
      .Set("rdb_hdr_rec.rdb_hdr_user0", 10.0)
      .Set("rdb_hdr_rec.rdb_hdr_3dscale", 4.0)
      .Set("rdb_hdr_rec.rdb_hdr_data_format", 0x0800);
  boost::shared_ptr<Pfile> const scan = PfileOpen(pfile.Write(directory.Path()).at(0));
  // The header keeps 10 / 4; the scale factor undoes the division.
  EXPECT_FLOAT_EQ(2.5f, scan->RawHeader().rdb_hdr_user0);
  EXPECT_FLOAT_EQ(10.0f, scan->ScaleFactor3D());
  EXPECT_TRUE(scan->EpiReferenceViewsFlipped());
  // The flipped EPI reference views follow data_format alone: clearing it turns them off for the
  // same scan.
  pfile.Set("rdb_hdr_rec.rdb_hdr_data_format", 0);
  EXPECT_FALSE(PfileOpen(pfile.Write(directory.Path()).at(0))->EpiReferenceViewsFlipped());
}

// The header record as ModifyHeader leaves it, for the fields it changes.
TEST(PfileHeader, ModifyHeaderAdjustsForThisReconstruction)
{
  VoTest::TempDirectory directory;
  boost::shared_ptr<Pfile> const scan =
      PfileOpen(SyntheticPfile(PfileLayout{}).Write(directory.Path()).at(0));
  // Each call starts from a zeroed record, lets set put in the inputs, runs ModifyHeader and
  // returns the result. No case therefore sees another's fields.
  auto modify = [&](auto set)
  {
    std::vector<unsigned char> bytes(sizeof(_RDB_HEADER_REC), 0);
    _RDB_HEADER_REC& record = *reinterpret_cast<_RDB_HEADER_REC*>(bytes.data());
    set(record);
    scan->ModifyHeader(record);
    return record;
  };

  // 2-D, zip factor 2 with a MEDAL configuration.
  _RDB_HEADER_REC r = modify(
      [](_RDB_HEADER_REC& h)
      {
        h.rdb_hdr_zip_factor = 2;
        h.rdb_hdr_medal_cfg = 5;
        h.rdb_hdr_exec_ctrl = 0xffff;
        h.rdb_hdr_dacq_ctrl = 0x18;
      });
  // In 2-D, zip factor 2 adds 0x2000 to medal_cfg and the zip factor becomes 1.
  EXPECT_EQ(5 + 0x2000, r.rdb_hdr_medal_cfg);
  EXPECT_EQ(1, r.rdb_hdr_zip_factor);
  EXPECT_EQ(0x4000, r.rdb_hdr_recon_ctrl);
  // 0xffff becomes 0xffdd, with bits 0x22 cleared. dacq_ctrl's 0x18 is cleared to 0 for this 2-D
  // scan.
  EXPECT_EQ(0xffdd, r.rdb_hdr_exec_ctrl);
  EXPECT_EQ(0, r.rdb_hdr_dacq_ctrl);
  EXPECT_EQ(2u, r.rdb_hdr_quisel_ImageType);

  // The comma operator makes both assignments in one statement. Zip 4 adds 0x4000, while zip 3
  // adds nothing.
  r = modify([](_RDB_HEADER_REC& h) { h.rdb_hdr_zip_factor = 4, h.rdb_hdr_medal_cfg = 5; });
  EXPECT_EQ(5 + 0x4000, r.rdb_hdr_medal_cfg);
  r = modify([](_RDB_HEADER_REC& h) { h.rdb_hdr_zip_factor = 3, h.rdb_hdr_medal_cfg = 5; });
  EXPECT_EQ(5, r.rdb_hdr_medal_cfg);

  // 3-D zip case (a ZEB scan): slices divided by the zip factor, which stays; ZEB keeps the
  // echo bits.
  r = modify(
      [](_RDB_HEADER_REC& h)
      {
        h.rdb_hdr_data_collect_type = 0x40;
        h.rdb_hdr_parax = 11;
        h.rdb_hdr_zip_factor = 2;
        h.rdb_hdr_nslices = 40;
        h.rdb_hdr_recon_ctrl = 0x4000;
        h.rdb_hdr_dacq_ctrl = 0x18;
      });
  // 40 slices / zip 2 = 20. recon_ctrl's 0x4000 is cleared, while dacq_ctrl keeps 0x18.
  EXPECT_EQ(20, r.rdb_hdr_nslices);
  EXPECT_EQ(2, r.rdb_hdr_zip_factor);
  EXPECT_EQ(0, r.rdb_hdr_recon_ctrl);
  EXPECT_EQ(0x18, r.rdb_hdr_dacq_ctrl);

  // Radial 3-D keeps its slices.
  r = modify(
      [](_RDB_HEADER_REC& h)
      {
        h.rdb_hdr_data_collect_type = 0x40;
        h.rdb_hdr_data_collect_type1 = 0x1000000;
        h.rdb_hdr_zip_factor = 2;
        h.rdb_hdr_nslices = 40;
      });
  // The data_collect_type1 value 0x1000000 is the radial case, so nslices stays at 40.
  EXPECT_EQ(40, r.rdb_hdr_nslices);

  // 3-D MIRO keeps the echo bits too.
  r = modify(
      [](_RDB_HEADER_REC& h)
      {
        h.rdb_hdr_data_collect_type = 0x40;
        h.rdb_hdr_miro = 1;
        h.rdb_hdr_dacq_ctrl = 0x18;
      });
  EXPECT_EQ(0x18, r.rdb_hdr_dacq_ctrl);

  // Quisel.
  for (int separation : {30000, -5, 700})
  {
    r = modify(
        [&](_RDB_HEADER_REC& h)
        {
          h.rdb_hdr_quisel_control = 0x6000D;
          h.rdb_hdr_exec_ctrl = 0xffff;
          h.rdb_hdr_recon_ctrl = 0xffff;
          h.rdb_hdr_quisel_bin_separation = separation;
        });
    // quisel_control 0x6000D keeps only bit 0x1. exec_ctrl loses 0x62 (0xffff to 0xff9d), and
    // recon_ctrl loses 0x0e (0xffff to 0xfff1).
    EXPECT_EQ(0x1u, r.rdb_hdr_quisel_control);
    EXPECT_EQ(0xff9d, r.rdb_hdr_exec_ctrl);
    EXPECT_EQ(0xfff1, r.rdb_hdr_recon_ctrl);
    // The bin separation is clamped to 0 through 20000: 30000 becomes 20000, -5 becomes 0, and 700
    // stays.
    EXPECT_EQ(std::min(std::max(separation, 0), 20000), r.rdb_hdr_quisel_bin_separation);
  }
}

TEST(PfileSlices, LookupsBySliceAndByPass)
{
  VoTest::TempDirectory directory;
  PfileLayout layout = Acquisitions(9);
  layout.oneFile = true;
  SyntheticPfile pfile(layout);
  // Nine passes in one file over three repetitions give three passes a phase. The ASSERT below
  // fixes six slices, two a pass.
  pfile.Set("rdb_hdr_rec.rdb_hdr_reps", 3);
  // Entry 3 carries distinct values, so each lookup below can be traced to it.
  _RDB_SLICE_INFO_ENTRY& entry = pfile.Header().rdb_hdr_data_acq_tab[3];
  entry.fov_freq_scale = 2.0f;
  entry.fov_phase_scale = 0.5f;
  entry.slthick_scale = 1.5f;
  entry.freq_loc_shift = 10.0f;
  entry.phase_loc_shift = -4.0f;
  entry.rotate = 1;
  entry.transpose = 3;
  boost::shared_ptr<Pfile> const scan = PfileOpen(pfile.Write(directory.Path()).at(0));
  ASSERT_EQ(6, scan->SliceCount());

  // SliceNumber clamps -1 to 0 and refuses 6, one past the last of six slices. PassNumber likewise
  // refuses 9, one past the last of nine passes.
  EXPECT_EQ(0u, scan->SliceNumber(-1));
  EXPECT_EQ(5u, scan->SliceNumber(5));
  EXPECT_EQ("Recon error occurred: Can not access slice[6]. Max available slice[5].",
            VoTest::MessageOf<VoTest::ReconException>([&] { scan->SliceNumber(6); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>([&] { scan->SliceNumber(6); }));
  EXPECT_EQ(8u, scan->PassNumber(8));
  EXPECT_EQ("Recon error occurred: Can not access pass[9]. Max available pass[8].",
            VoTest::MessageOf<VoTest::ReconException>([&] { scan->PassNumber(9); }));
  EXPECT_EQ("core", VoTest::CoreRequestOf<VoTest::ReconException>([&] { scan->PassNumber(9); }));
  EXPECT_EQ(2, scan->SlicesPerAcq(1));
  EXPECT_EQ(0, scan->SlicesPerAcq(5));

  // Slice 3 is slot 1 of pass 1; acquisition 7 of the third phase maps onto pass 1.
  EXPECT_EQ(3u, scan->Info(3)->acquiredSlice);
  // Acquisition 7 lies in phase 7 / 3 = 2 at pass 7 - 6 = 1. Slot 1 of pass 1 is slice 1 × 2 + 1 =
  // 3, so both forms reach entry 3.
  EXPECT_EQ(3u, scan->Info(7, 1)->acquiredSlice);
  EXPECT_FLOAT_EQ(1.5f, scan->SliceAxisScale(7, 1));
  EXPECT_FLOAT_EQ(0.5f, scan->PhaseAxisScale(3));
  EXPECT_FLOAT_EQ(2.0f, scan->FreqAxisScale(3));
  EXPECT_FLOAT_EQ(10.0f, scan->Shifts(3).x);
  EXPECT_FLOAT_EQ(-4.0f, scan->Shifts(1, 1).y);
  // The entry's rotate value 1 reads as Rotate90, and its transpose value 3 as Code3.
  EXPECT_EQ(VoRecon::Rotation::Rotate90, scan->Orientation(3).RotationType());
  EXPECT_EQ(VoRecon::Transpose::Code3, scan->Orientation(1, 1).TransposeType());
  VoRecon::SliceCorners const& corners = scan->Corners(3);
  EXPECT_FLOAT_EQ(15.0f, corners.UL.z);
  // Acquired corners are the slice corners moved by the slice's shifts, then scaled by its
  // frequency and phase scales, 2.0 and 0.5.
  EXPECT_TRUE(scan->AcquiredCorners(3) ==
              corners.ShiftedSliceCorners(*scan->Info(3)->shifts).ScaledSliceCorners(2.0f, 0.5f));
  EXPECT_TRUE(scan->AcquiredCorners(1, 1) == scan->AcquiredCorners(3));
}

}  // namespace
