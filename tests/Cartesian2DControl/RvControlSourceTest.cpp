// The Cartesian 2-D control source: the legacy build with the cardiac T1-map group, its two
// program options (in an option file, or on the command line of a process of its own before
// they are declared), and scans with baseline views accepted.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Cartesian2DControl/RvControlSource.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/RegisteredOptions.h"

namespace
{

using VoTest::Absent;
using VoTest::AllAre;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::BuildError;
using VoTest::Check;
using VoTest::ControlPointer;
using VoTest::DataOf;
using VoTest::ExpectRefused;
using VoTest::Has;
using VoTest::Is;
using VoTest::Joined;
using VoTest::MessageOf;
using VoTest::ReconException;
using VoTest::SyntheticPfile;
typedef VoRecon::Cartesian2D::RvControlSource CartesianSource;

typedef VoTest::RegisteredOptions Options;

// The three switches added once the T1 map is on; the "all on" row checks each of them through
// AllAre.
std::vector<std::string> const Switches = {"CardT1MapIREnabled", "MoCoEnabled", "TIUpdateEnabled"};

TEST(CardiacT1MapGroup, SwitchesOfTheHeader)
{
  // One row per header setting: the two control values written into the scan header, option-file
  // text (empty for none), and the checks to run on the built control.
  struct Case
  {
    char const* what;
    int cardiac;
    int moco;
    std::string options;
    std::vector<Check> checks;
  };
  // In these rows a T1-map value of 6 leaves CardT1MapEnabled false and the three switches absent,
  // while 7 and 3 turn it on. The two header values and the two disabling options together decide
  // MoCoEnabled and TIUpdateEnabled. Each option only ever turns its own switch off and leaves the
  // other switch as the header set it.
  Case const cases[] = {
      {"map off: the switches are neither added nor read",
       6,
       1,
       "VoRecon.MoCoDisabled=true\n",
       {Is("CardT1MapEnabled", false), Absent("CardT1MapIREnabled"), Absent("MoCoEnabled"),
        Absent("TIUpdateEnabled")}},
      {"all on", 7, 1, "", Joined({{Is("CardT1MapEnabled", true)}, AllAre(Switches, true)})},
      {"inversion recovery only",
       3,
       0,
       "",
       {Is("CardT1MapIREnabled", true), Is("MoCoEnabled", false), Is("TIUpdateEnabled", false)}},
      {"motion correction disabled by option",
       7,
       1,
       "VoRecon.MoCoDisabled=true\n",
       {Is("MoCoEnabled", false), Is("TIUpdateEnabled", true), Is("CardT1MapIREnabled", true)}},
      {"motion correction off in the header and by option",
       7,
       0,
       "VoRecon.MoCoDisabled=true\n",
       {Is("MoCoEnabled", false)}},
      {"TI update disabled by option",
       7,
       1,
       "VoRecon.TIUpdateDisabled=true\n",
       {Is("MoCoEnabled", true), Is("TIUpdateEnabled", false)}},
      {"both disabled",
       7,
       1,
       "VoRecon.MoCoDisabled=true\nVoRecon.TIUpdateDisabled=true\n",
       {Is("MoCoEnabled", false), Is("TIUpdateEnabled", false)}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh base scan per row, so no header value set for one case carries into the next.
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_cardt1map_ctrl", c.cardiac)
        .Set("rdb_hdr_rec.rdb_hdr_moco_ctrl", c.moco);
    // Built inside the loop, so each row's option text is in place for its own build only.
    Options const options(c.options);
    ControlPointer control;
    // Every build declares the two switches again.
    ASSERT_EQ("", MessageOf<ReconException>([&] { control = Build<CartesianSource>(scan); }));
    for (Check const& check : c.checks)
    {
      check(*control);
    }
  }
}

TEST(CartesianControlSource, BaselineViewsAreAccepted)
{
  SyntheticPfile scan = BaseScan();
  // A nonzero baseline view count alone must not stop the Cartesian build, as the empty build
  // error below shows.
  scan.Set("rdb_hdr_rec.rdb_hdr_baseline_views", 2);
  EXPECT_EQ("", BuildError<CartesianSource>(scan));
  // Called without naming CartesianSource, so this refusal is checked against whatever source
  // ExpectRefused uses by default, not the Cartesian one.
  ExpectRefused(scan, "Baseline processing is not supported for this Scan");
  // Arvel is still refused.
  scan.Set("rdb_hdr_rec.rdb_hdr_arvelenable", 1);
  // The Arvel refusal still comes from the Cartesian source while baseline views stay set, so
  // Arvel is checked independently of baseline views.
  ExpectRefused<CartesianSource>(scan, "Arvel is not supported for this Scan");
}

TEST(CartesianControlSource, DefaultConstructedAndInitialized)
{
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_cardt1map_ctrl", 1);
  // Default construction leaves the source without scan data, so Initialize has to come before
  // CreateQuorvantaProcessingControl.
  CartesianSource source;
  source.Initialize(DataOf(scan));
  ControlPointer const control = source.CreateQuorvantaProcessingControl();
  // A T1-map control value of 1 is enough to turn the map on here, and the control also carries a
  // slice table.
  EXPECT_TRUE(control->ValueStrict<bool>("CardT1MapEnabled"));
  EXPECT_TRUE(Has(*control, "SliceTable"));
}

// In a process of its own: the switch is on the command line before any declaration.
void MoCoDisabledOnTheCommandLine()
{
  // An argc of 2 counts the program name and the switch, which is given as a bare flag without a
  // value.
  char const* const argv[] = {"test", "--VoRecon.MoCoDisabled"};
  // The command line is set before Build, where the switches get declared, so the already parsed
  // value must still reach them.
  VoSystem::ProgramOptions().SetupCommandLine(2, argv);
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_cardt1map_ctrl", 7).Set("rdb_hdr_rec.rdb_hdr_moco_ctrl", 1);
  ControlPointer const control = Build<CartesianSource>(scan);
  bool const moco = control->ValueStrict<bool>("MoCoEnabled");
  bool const ti = control->ValueStrict<bool>("TIUpdateEnabled");
  std::fprintf(stderr, "MoCoEnabled %d TIUpdateEnabled %d\n", moco ? 1 : 0, ti ? 1 : 0);
  // Exits 0 only for MoCo off and TI update on. The stderr line lets the parent's pattern show
  // which values were read.
  std::exit(!moco && ti ? 0 : 1);
}

TEST(CardiacT1MapGroupDeathTest, SwitchOnTheCommandLine)
{
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The threadsafe style re-runs the test binary for the child, so the command line set there
  // stays out of this process. The pattern is matched against the child's stderr.
  EXPECT_EXIT(MoCoDisabledOnTheCommandLine(), ::testing::ExitedWithCode(0),
              "MoCoEnabled 0 TIUpdateEnabled 1");
}

}  // namespace
