// How the diffusion export runs: the same bytes on one thread and on several, the progress
// lines in loop order, the stale "headerIn" removed before the first file, and the refusals.
#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/Point3D.h"
#include "Common/SliceCorners.h"
#include "Common/SliceInfoTable.h"
#include "Common/SliceOrientation.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Legacy/Pfile.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/EpiDiffusionRecon.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::CapturedOutput;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::Lines;
using EpiAppTest::Open;
using VoRecon::Epi::DiffusionExportSettings;
using VoRecon::Epi::EpiDiffusionRecon;
using VoRecon::Legacy::Pfile;

// Runs EpiDiffusionRecon on a synthetic EPI scan written to the fixture's folder and checks what
// it leaves under Cfls() and what it prints while a CapturedOutput is in scope. Each test starts
// from Spec(), may change the spec or the scan's ProcessingControl (slice table, diffusion
// parameters), then runs one export and inspects the result: the same bytes from one and from five
// threads, progress lines in slice and phase order, a stale headerIn pair gone after a failure,
// and refusals that leave no .cfl file behind.
class DiffusionRun : public EpiAppFixture
{
protected:
  // Three slices, two channels, one T2 phase and two diffusion directions over two b-values whose
  // NexTable gives 2 and 1 averages; the file counts and phase numbers asserted below follow from
  // these values.
  static VoTest::EpiScanSpec Spec()
  {
    VoTest::EpiScanSpec spec;
    spec.xRes = 16;
    spec.yRes = 16;
    spec.acquiredXRes = 20;
    spec.slices = 3;
    spec.channels = 2;
    spec.t2Phases = 1;
    spec.directions = 2;
    spec.nexTable = {2, 1};
    return spec;
  }
};

TEST_F(DiffusionRun, SeveralThreadsWriteTheBytesOfOne)
{
  VoTest::SyntheticEpiScan const scan(Spec());
  fs::path const path = scan.Write(Dir());
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = scan.Control();
  // Per run, each file of the export tree as (name, bytes) in ListTree order, so the two runs are
  // compared entry by entry.
  std::vector<std::pair<std::string, std::string>> runs[2];
  unsigned int const threads[2] = {1, 5};
  for (int run = 0; run < 2; ++run)
  {
    // Clears the first run's files so the second run's listing holds only what that run wrote.
    fs::remove_all(Cfls());
    CapturedOutput output;
    EpiDiffusionRecon(Open(path), *control, DiffusionExportSettings{threads[run]});
    for (std::string const& name : VoTest::ListTree(Cfls()))
    {
      runs[run].emplace_back(name, VoTest::ReadFile(Cfls() / name));
    }
  }
  // 1 T2 phase of 1 average, 2 + 2 + 1 + 1 averages of the diffusion phases: 7 x 3 slices,
  // "headerIn" and the folder's record of the Pfile.
  ASSERT_EQ(runs[0].size(), 2u * (7 * 3 + 1) + 1);
  // Bounded by both sizes so a second run with fewer files cannot index past its end.
  for (std::size_t i = 0; i < runs[0].size() && i < runs[1].size(); ++i)
  {
    EXPECT_EQ(runs[0][i].first, runs[1][i].first);
    // EXPECT_TRUE on == keeps the binary contents out of the failure message, which names only the
    // file.
    EXPECT_TRUE(runs[0][i].second == runs[1][i].second) << runs[0][i].first;
  }
}

TEST_F(DiffusionRun, ProgressComesSliceBySliceAndPhaseByPhase)
{
  VoTest::EpiScanSpec spec = Spec();
  spec.t2Phases = 1;
  spec.directions = 1;
  spec.nexTable = {0};  // a phase without averages still reports its slices
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  CapturedOutput output;
  EpiDiffusionRecon(Open(path), *scan.Control(), DiffusionExportSettings{4});
  std::vector<std::string> const lines = Lines(output.Text(), "");
  std::vector<std::string> const progress = Lines(output.Text(), "Current Slice: ");
  // Slices 0 to 2 for the T2 phase, then again for the one diffusion phase whose NexTable entry is
  // 0.
  std::vector<std::string> const expected = {"Current Slice: 0", "Current Slice: 1",
                                             "Current Slice: 2", "Current Slice: 0",
                                             "Current Slice: 1", "Current Slice: 2"};
  EXPECT_EQ(progress, expected);
  // Each progress line is one write, so that the trace printer's lines never cut one.
  for (std::string const& write : output.Writes())
  {
    if (write.find("Slice") != std::string::npos)
    {
      // The write must end in its newline and hold no other, so a whole line is one write.
      EXPECT_TRUE(write.back() == '\n' && write.find('\n') == write.size() - 1) << write;
    }
  }
  // The reference scan's lines come first.
  auto const first = std::find_if(
      lines.begin(), lines.end(),
      [](std::string const& line)
      { return line.compare(0, 11, "Processing ") == 0 || line.compare(0, 8, "Current ") == 0; });
  // The first line starting with "Processing " or "Current " must be the reference scan's slice 0,
  // channel 0.
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(*first, "Processing Slice 0 : Channel 0");
  // Phase 2 has no averages, so it writes no file, while phase 1 still writes its last slice.
  EXPECT_FALSE(fs::exists(Cfls() / "P2_S0_Nex0.cfl"));
  EXPECT_TRUE(fs::exists(Cfls() / "P1_S2_Nex0.cfl"));
  EXPECT_TRUE(fs::exists(Cfls() / "headerIn.cfl"));
}

TEST_F(DiffusionRun, AFailureAfterTheFirstFilesLeavesNoHeaderArray)
{
  VoTest::SyntheticEpiScan const scan(Spec());
  fs::path const path = scan.Write(Dir());
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = scan.Control();
  // A slice table of the geometric slices 0, 2 and 3: slice 1 fails after slice 0 is written.
  VoRecon::SliceInfoTable table;
  using VoRecon::Point3D;
  for (unsigned int geometric : {0u, 2u, 3u})
  {
    // The acquired index is 0, 1 and 2 for geometric slices 0, 2 and 3, so looking up geometric
    // slice 1 finds nothing.
    table.AddSlice(0, geometric == 0 ? 0 : geometric - 1, geometric,
                   boost::make_shared<VoRecon::SliceCorners>(
                       Point3D(0.0f, 0.0f, 0.0f, Point3D::Units::Millimeters),
                       Point3D(1.0f, 0.0f, 0.0f, Point3D::Units::Millimeters),
                       Point3D(0.0f, 1.0f, 0.0f, Point3D::Units::Millimeters)),
                   boost::make_shared<VoRecon::SliceOrientation>(VoRecon::Rotation::Rotate90,
                                                                 VoRecon::Transpose::Code1, 0, 1),
                   boost::make_shared<Point3D>(), 1.0f, 1.0f, 1.0f);
  }
  fs::create_directory(Cfls());
  // A stale headerIn pair from an earlier run, which the failing run must remove.
  VoTest::WriteFile(Cfls() / "headerIn.hdr", "# Dimensions\n10 1 1\n");
  VoTest::WriteFile(Cfls() / "headerIn.cfl", std::string(80, '\0'));
  control->Update("SliceTable", table);
  CapturedOutput output;
  std::string const message = VoTest::ErrorOf<VoTest::ReconException>(
      [&] { EpiDiffusionRecon(Open(path), *control, DiffusionExportSettings{3}); });
  EXPECT_NE(message.find("Cannot get acquired slice info for geometric slice number [1]"),
            std::string::npos)
      << message;
  EXPECT_FALSE(fs::exists(Cfls() / "headerIn.hdr"));
  EXPECT_FALSE(fs::exists(Cfls() / "headerIn.cfl"));
  // The slice written before the failure stays; only the header array is taken away.
  EXPECT_TRUE(fs::exists(Cfls() / "P1_S0_Nex0.cfl"));
}

TEST_F(DiffusionRun, WithoutAReferenceFileNothingIsWritten)
{
  VoTest::EpiScanSpec spec = Spec();
  // Without the integrated reference the run fails with "File Does Not Exist".
  spec.integratedReference = false;
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  CapturedOutput output;
  std::string const message = VoTest::ErrorOf<std::exception>(
      [&] { EpiDiffusionRecon(Open(path), *scan.Control(), DiffusionExportSettings{2}); });
  // The check below uses symlink_status, so even a dangling link named like the export folder
  // counts as made.
  EXPECT_NE(message.find("File Does Not Exist"), std::string::npos) << message;
  // The export folder is made only once every input has been read.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Cfls())));
}

// One refusal case: the test name suffix, the change made to the control, and a substring the
// error must contain.
struct LayoutRefusal
{
  char const* name;
  std::function<void(VoRecon::Control::ProcessingControl&)> change;
  char const* message;
};

class DiffusionLayoutRefusal : public DiffusionRun,
                               public testing::WithParamInterface<LayoutRefusal>
{
};

TEST_P(DiffusionLayoutRefusal, NamesTheParameterBeforeAnyFile)
{
  VoTest::SyntheticEpiScan const scan(Spec());
  fs::path const path = scan.Write(Dir());
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = scan.Control();
  GetParam().change(*control);
  CapturedOutput output;
  std::string const message = VoTest::ErrorOf<VoTest::ReconException>(
      [&] { EpiDiffusionRecon(Open(path), *control, DiffusionExportSettings{2}); });
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
  // The run may make the folder, but no name in it may contain ".cfl".
  for (std::string const& name : VoTest::ListTree(Cfls()))
  {
    EXPECT_EQ(name.find(".cfl"), std::string::npos) << name;
  }
}

// With two directions, phases 2 and 3 use b-value index 0 and phase 4 is the first with index 1,
// so a one-entry table is short at phase 4.
LayoutRefusal const LayoutRefusals[] = {
    {"NoDiffusionDirections",
     [](VoRecon::Control::ProcessingControl& c) { c.Update("NumDiffusionDirections", 0); },
     "phase 2 is a diffusion phase, but NumDiffusionDirections is 0"},
    {"ShortNexTable",
     [](VoRecon::Control::ProcessingControl& c)
     { c.Update("DiffusionNexTable", std::vector<int>{2}); },
     "phase 4 has b-value index 1, but DiffusionNexTable has 1 entries"},
};

// Names each instance after its case, for example
// Parameters/DiffusionLayoutRefusal.NamesTheParameterBeforeAnyFile/ShortNexTable.
INSTANTIATE_TEST_SUITE_P(Parameters, DiffusionLayoutRefusal, testing::ValuesIn(LayoutRefusals),
                         [](testing::TestParamInfo<LayoutRefusal> const& info)
                         { return std::string(info.param.name); });

}  // namespace
