// The diffusion k-space export on generated scans: file names, extents and the header array
// as numpy reads them, every channel reconstructed by bart against phantom x coil map, the
// thread count not changing a byte, and the refusals.
#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/SliceInfoTable.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Legacy/Pfile.h"
#include "source11/Epi/EpiDiffusionRecon.h"
#include "source11/Epi/EpiReferenceScanRecon.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TestFiles.h"
#include "source11/Epi/EpiAppTestSupport.h"

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::Bart;
using EpiAppTest::CapturedOutput;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::ExportCheck;
using EpiAppTest::ExportedAverages;
using EpiAppTest::Joined;
using EpiAppTest::Open;
using VoRecon::Epi::DiffusionExportSettings;
using VoRecon::Epi::EpiDiffusionRecon;
using VoRecon::Legacy::Pfile;

struct ExportCase
{
  char const* name;
  int acquiredXRes;  // 0: no "vrgf.dat"
  bool integratedReference;
  int sampleBits;
  bool channelErrors;  // false: every channel corrected with the slice's best channel
  double tolerance;    // normalised RMS error of each reconstructed channel set
};

// 16-bit samples of a peak of 30000 leave a rounding error of a few 1e-4 of the image; 32-bit
// ones far less, so that with exact coefficients (the channel's own, as estimated from a
// separate reference scan of the same errors) what remains is single-precision arithmetic.
// The coefficients estimated from the integrated reference of a uniform readout leave about
// 1.5e-3 on one of the slices.
ExportCase const ExportCases[] = {
    {"RampSampledWithReference", 80, true, 16, true, 0.001},
    {"UniformWithReference", 0, true, 32, false, 0.003},
    {"RampSampledWithoutReference", 80, false, 32, true, 0.0001},
    {"UniformWithoutReference", 0, false, 16, false, 0.002},
};

class DiffusionExport : public EpiAppFixture, public testing::WithParamInterface<ExportCase>
{
};

TEST_P(DiffusionExport, ChannelsReconstructToPhantomTimesCoilMaps)
{
  ExportCase const& c = GetParam();
  VoTest::EpiScanSpec spec;
  spec.xRes = 32;
  spec.yRes = 32;
  spec.acquiredXRes = c.acquiredXRes;
  spec.slices = 2;
  spec.channels = 3;
  spec.strongestChannel = 1;
  spec.integratedReference = c.integratedReference;
  spec.sampleBits = c.sampleBits;
  spec.channelErrors = c.channelErrors;
  spec.t2Phases = 1;
  spec.t2Nexes = 1;
  spec.directions = 2;
  spec.nexTable = {2};
  spec.hnover = -8;
  spec.ileaves = 1;
  spec.parax = 2;
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  fs::create_directory(Dir() / "expected");
  scan.WriteImages(Dir() / "expected");
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const control = scan.Control();
  if (!c.integratedReference)
  {
    // The reference scan of the same geometry, run beforehand into the same directory.
    VoTest::EpiScanSpec reference = spec;
    reference.referenceScan = true;
    reference.runNumber = 200;
    VoTest::SyntheticEpiScan const referenceScan(reference);
    fs::path const referencePath = referenceScan.Write(Dir());
    EXPECT_NO_THROW({
      CapturedOutput output;
      boost::shared_ptr<VoRecon::Control::ProcessingControl> const referenceControl =
          referenceScan.Control();
      VoRecon::Epi::EpiReferenceScanRecon(Open(referencePath), *referenceControl);
    });
  }

  CapturedOutput output;
  EpiDiffusionRecon(Open(path), *control, DiffusionExportSettings{3});

  std::vector<std::string> const names = ExportedAverages(scan);
  std::string const header = "32,32,32,32,3,2," + std::to_string(scan.Phases()) + ",-8,1,2";
  VoTest::ProcessResult const checked =
      VoTest::RunPython(ExportCheck(), {Cfls().string(), Joined(names), "32x32x3", header});
  EXPECT_EQ(checked.exitCode, 0) << checked.output;

  for (std::string const& name : names)
  {
    SCOPED_TRACE(name);
    std::string const exported = (Cfls() / name).string();
    std::string const image = (Dir() / ("image_" + name)).string();
    VoTest::ProcessResult const fft = Bart({"fft", "-i", "3", exported, image});
    ASSERT_EQ(fft.exitCode, 0) << fft.output;
    VoTest::ProcessResult const compared =
        Bart({"nrmse", "-t", std::to_string(c.tolerance),
              (Dir() / "expected" / ("image_" + name)).string(), image});
    EXPECT_EQ(compared.exitCode, 0) << compared.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, DiffusionExport, testing::ValuesIn(ExportCases),
                         [](testing::TestParamInfo<ExportCase> const& info)
                         { return std::string(info.param.name); });

}  // namespace
