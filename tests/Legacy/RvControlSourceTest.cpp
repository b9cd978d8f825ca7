// The control source's frame: the build from download data, the header check, the checks that
// refuse a scan, the wrapping of every failure, the slots a derived source changes, and
// independent builds.

#include <string>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/DownloadData.h"
#include "Legacy/ControlSourceTestSupport.h"
#include "Legacy/RvControlSource.h"
#include "System/Utilities/SyslogEntry.h"
#include "support/TraceCapture.h"

namespace
{

using ::testing::HasSubstr;
using ::testing::StartsWith;
using VoRecon::Legacy::RvControlSource;
using VoRecon::Legacy::RvDownloadData;
using VoTest::BaseScan;
using VoTest::Build;
using VoTest::BuildError;
using VoTest::BuildFailure;
using VoTest::ControlPointer;
using VoTest::DataOf;
using VoTest::ExpectRefused;
using VoTest::Has;
using VoTest::MessageOf;
using VoTest::PfileLayout;
using VoTest::ReconException;
using VoTest::SyntheticPfile;
using VoTest::TraceCapture;

TEST(RvControlSourceBuild, BaseScanGivesACompleteControl)
{
  // Builds from the plain base scan; each name below comes from a different step of the build, so
  // a step that stops adding its parameters fails here.
  ControlPointer const control = Build(BaseScan());
  // One parameter of each step of the build order.
  for (char const* name : {"RvSliceTable",
                           "ChannelWeights",
                           "NumChannels",
                           "TransformXRes",
                           "DromelineType",
                           "DefineFilterPassthrough",
                           "ImageXRes",
                           "ScanTime",
                           "UserValue19",
                           "NumberOfReferenceViews",
                           "ParaxCalibration",
                           "ZebScan",
                           "CSScan",
                           "CompressionEnabled",
                           "Homodyne",
                           "CollapseSlice",
                           "OmbraEnabled",
                           "ExtraLinesAcquired",
                           "PhaseContrastEnabled",
                           "VornPhaseImagingEnabled",
                           "SpiralEnabled",
                           "ImageAreaPercent",
                           "SliceTable",
                           "TotalNumberOfImages",
                           "CoilName",
                           "ScanPlane"})
  {
    EXPECT_TRUE(Has(*control, name)) << name;
  }
  // The base scan builds two images in total.
  EXPECT_EQ(2, control->ValueStrict<int>("TotalNumberOfImages"));
  // A plain source adds no application parameters and no enhanced-combination group.
  EXPECT_FALSE(Has(*control, "GradientIntensityThreshold"));
}

// Phase and repetition counts may differ only when one of them is at most 1; zero counts build
// like ones.
TEST(RvControlSourceBuild, PhaseAndRepetitionCountsMustAgreeWhenBothAreSeveral)
{
  struct Case
  {
    int phases;
    int repetitions;
    bool builds;
  };
  Case const cases[] = {{1, 40, true}, {3, 3, true}, {0, 0, true}, {3, 4, false}, {40, 2, false}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.phases << " phases, " << c.repetitions << " reps");
    PfileLayout layout;
    // With 120 slices per pass every count that builds (40, 3, 0) leaves no remainder, so only the
    // phase and repetition check can refuse a row.
    layout.slicesPerPass = 120;
    SyntheticPfile scan = BaseScan(layout);
    scan.Set("rdb_hdr_rec.rdb_hdr_nphases", c.phases)
        .Set("rdb_hdr_rec.rdb_hdr_reps", c.repetitions);
    if (c.builds)
    {
      EXPECT_EQ("", BuildError(scan));
    }
    else
    {
      ExpectRefused(scan,
                    "Recon error occurred: rdb_hdr_reps and rdb_hdr_nphases are both greater than "
                    "1 and not equal to each other");
    }
  }
}

// Each refusal is reported twice: as a ReconException message and as a system log entry carrying
// code 2228304.
TEST(RvControlSourceBuild, BaselineViewsAndArvelRefuseTheScanWithASystemLogEntry)
{
  struct Case
  {
    int baselineViews;
    int arvel;
    char const* message;
    char const* logText;
  };
  Case const cases[] = {
      {1, 0, "Baseline processing is not supported for this Scan",
       "Baseline processing is not supported"},
      {0, 3, "Arvel is not supported for this Scan", "ARVEL is not supported"},
      // The baseline check runs first.
      {2, 1, "Baseline processing is not supported for this Scan",
       "Baseline processing is not supported"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.message);
    SyntheticPfile scan = BaseScan();
    scan.Set("rdb_hdr_rec.rdb_hdr_baseline_views", c.baselineViews)
        .Set("rdb_hdr_rec.rdb_hdr_arvelenable", c.arvel);
    // Captures the shared system log trace around the refused build so its entries can be joined
    // and searched.
    TraceCapture const syslog(VoSystem::SyslogInterface::SharedTrace()->Buffer());
    ExpectRefused(scan, std::string("Recon error occurred: ") + c.message);
    std::string log;
    for (std::string const& body : syslog.Bodies())
    {
      log += body + "\n";
    }
    EXPECT_THAT(log, HasSubstr("Code 2228304"));
    EXPECT_THAT(log, HasSubstr(c.logText));
  }
  // Views counted as 0 or negative pass.
  SyntheticPfile negative = BaseScan();
  negative.Set("rdb_hdr_rec.rdb_hdr_baseline_views", -1);
  EXPECT_EQ("", BuildError(negative));
}

// A run number of 0 together with an empty scan date marks Kq data, which gets no ScanTime but
// still gets the user values.
TEST(RvControlSourceBuild, KqDataHaveNoScanTime)
{
  SyntheticPfile scan = BaseScan();
  scan.Set("rdb_hdr_rec.rdb_hdr_run_int", 0);
  scan.Header().rdb_hdr_rec.rdb_hdr_scan_date[0] = '\0';
  ControlPointer const control = Build(scan);
  EXPECT_TRUE(control->ValueStrict<bool>("IsKqData"));
  EXPECT_FALSE(Has(*control, "ScanTime"));
  EXPECT_TRUE(Has(*control, "UserValue0"));
  // A run number of 0 with a date is not Kq data.
  scan.Header().rdb_hdr_rec.rdb_hdr_scan_date[0] = '0';
  EXPECT_TRUE(Has(*Build(scan), "ScanTime"));
}

// A source whose application group adds a name the acquisition group added already.
class DuplicatingSource : public RvControlSource
{
public:
  using RvControlSource::RvControlSource;
  // Adds NumChannels again, a name the acquisition group already added, so the build must fail at
  // this step.
  void AddApplicationParams(ProcessingControl& control, RvDownloadData const&) const override
  {
    CreateAndAddParam(control, "NumChannels", 3);
  }
};

TEST(RvControlSourceBuild, DuplicateNameFailsTheBuild)
{
  DuplicatingSource const source(DataOf(BaseScan()));
  std::string const error =
      MessageOf<ReconException>([&] { source.CreateQuorvantaProcessingControl(); });
  // The duplicate error reaches the caller wrapped: the build-failure prefix first, then the
  // collection's own message.
  EXPECT_THAT(error, StartsWith(BuildFailure()));
  EXPECT_THAT(error, HasSubstr("Trying to add Param with name NumChannels to ParamCollection. It "
                               "already exists."));
}

TEST(RvControlSourceBuild, PlainSourceHasNoApplicationText)
{
  RvControlSource const source(DataOf(BaseScan()));
  ControlPointer const control = source.CreateQuorvantaProcessingControl();
  // Without an application group overridden, the prognostics text for a built control is empty.
  EXPECT_EQ("", source.CreateApplicationPrognostics(*control));
}

// Download data of another scanner generation.
class OtherData : public VoRecon::DownloadData
{
public:
  // Returns an empty scan; the type exists only to be download data of a kind the control source
  // does not keep.
  boost::shared_ptr<VoRecon::Scan> CreateScan(
      boost::shared_ptr<VoRecon::PrepData const> const&) const override
  {
    return boost::shared_ptr<VoRecon::Scan>();
  }
};

TEST(RvControlSourceBuild, InitializeKeepsOnlyThisGenerationsData)
{
  SyntheticPfile first = BaseScan();
  first.Set("rdb_hdr_rec.rdb_hdr_nechoes", 2);
  SyntheticPfile second = BaseScan();
  second.Set("rdb_hdr_rec.rdb_hdr_nechoes", 3);

  // A default-built source holds no data, so a build fails until Initialize is given data of this
  // generation.
  RvControlSource source;
  std::string const none =
      MessageOf<ReconException>([&] { source.CreateQuorvantaProcessingControl(); });
  EXPECT_THAT(none, StartsWith(BuildFailure()));
  EXPECT_THAT(none, HasSubstr("The control source holds no download data"));

  source.Initialize(DataOf(first));
  // A second Initialize replaces the first, so the build reports three echoes, not two.
  source.Initialize(DataOf(second));
  EXPECT_EQ(3, source.CreateQuorvantaProcessingControl()->ValueStrict<int>("NumEchoes"));

  // Download data of another type, or a null pointer, clears the held data instead of keeping the
  // old one.
  source.Initialize(boost::make_shared<OtherData>());
  EXPECT_TRUE(source.HeldDownloadData() == nullptr);
  source.Initialize(boost::shared_ptr<VoRecon::DownloadData const>());
  EXPECT_TRUE(source.HeldDownloadData() == nullptr);
  EXPECT_THAT(MessageOf<ReconException>([&] { source.CreateQuorvantaProcessingControl(); }),
              HasSubstr("The control source holds no download data"));
}

// Two builds from one source give separate controls: changing NumEchoes in the first leaves the
// second at the base scan's 1.
TEST(RvControlSourceBuild, EachBuildIsIndependent)
{
  RvControlSource const source(DataOf(BaseScan()));
  ControlPointer const first = source.CreateQuorvantaProcessingControl();
  ControlPointer const second = source.CreateQuorvantaProcessingControl();
  ASSERT_NE(first.get(), second.get());
  first->Update("NumEchoes", 9);
  EXPECT_EQ(1, second->ValueStrict<int>("NumEchoes"));
}

TEST(RvControlSourceBuild, NonStandardFailuresAreWrappedToo)
{
  // A negative zip factor fails the checked conversion of the slice map.
  SyntheticPfile scan = BaseScan();
  // A zip factor of −2 lies outside the 0 to 4294967295 range of the checked conversion, and that
  // error too gets the build-failure prefix.
  scan.Set("rdb_hdr_rec.rdb_hdr_zip_factor", -2);
  EXPECT_EQ(BuildFailure() +
                "Raw header has bad format: rdb_hdr_zip_factor is -2, outside 0 to 4294967295.",
            BuildError(scan));
}

}  // namespace
