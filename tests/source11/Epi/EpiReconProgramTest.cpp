// The program `epi-recon` run as a user runs it: its input options, the dispatch of the
// input by name and scan type, the end-of-run lines and the exit status; and the name test of
// ScanArchive inputs.
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/Rehearsal.h"
#include "support/ChildProcess.h"
#include "Legacy/PoolHeader/CurrentLayout.h"
#include "support/Pfile/SyntheticPfile.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::Bart;
using EpiAppTest::CoefficientCheck;
using EpiAppTest::Complete;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::ExpectedCoefficients;
using EpiAppTest::ExportCheck;
using EpiAppTest::ExportedAverages;
using EpiAppTest::Joined;
using EpiAppTest::Lines;
using EpiAppTest::RunEpiRecon;

bool ProgramHas(VoTest::ProcessResult const& result, std::string const& text)
{
  return result.output.find(text) != std::string::npos;
}

std::string const NoPipeline =
    "Could not determine EPI rehearsal pipeline to run. Use the --pipeline option to force a "
    "given EPI pipeline to run";
std::string const UsageLine = "Specify pipeline to run.";

// A small Pfile of the given raw-header settings (field-map names below the header).
fs::path WritePfile(fs::path const& directory,
                    std::vector<std::pair<std::string, double>> const& fields)
{
  VoTest::PfileLayout layout;
  VoTest::SyntheticPfile pfile(layout);
  for (auto const& field : fields)
  {
    pfile.Set(field.first, field.second);
  }
  return pfile.Write(directory).front();
}

class EpiReconProgram : public EpiAppFixture
{
};

TEST_F(EpiReconProgram, WithoutAnInputPrintsTheUsageAndFails)
{
  VoTest::ProcessResult const result = RunEpiRecon({});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_TRUE(ProgramHas(result, "--file arg")) << result.output;
  EXPECT_TRUE(ProgramHas(result, UsageLine)) << result.output;
  EXPECT_TRUE(ProgramHas(result, "Runtime Exception! ")) << result.output;
  EXPECT_TRUE(ProgramHas(result, "No input file specified! Use '--file' on the command line."))
      << result.output;
  EXPECT_FALSE(ProgramHas(result, Complete)) << result.output;
}

struct InputCase
{
  char const* name;
  std::vector<std::string> arguments;  // "@" stands for the test's directory, also below
  int exitCode;
  std::vector<std::string> present;
  std::vector<std::string> absent;
  // The run's last line where a row checks it: a status-2 run that prints the usage ends with
  // one line that says why.
  std::string last = "";
};

class ProgramInput : public EpiReconProgram, public testing::WithParamInterface<InputCase>
{
};

TEST_P(ProgramInput, EndsWithItsLinesAndStatus)
{
  // A plain (non-EPI) Pfile, an EPI one, and one cut short inside its header.
  WritePfile(Dir(), {});
  fs::create_directory(Dir() / "epi");
  WritePfile(Dir() / "epi", {{"rdb_hdr_rec.rdb_hdr_data_format", 2048}});
  std::string const whole = VoTest::ReadFile(Dir() / "P00100.7");
  VoTest::WriteFile(Dir() / "P00300.7", whole.substr(0, 2000));
  VoTest::WriteFile(Dir() / "ScanArchive_1.h5", whole);
  VoTest::WriteFile(Dir() / "scanarchive_1.h5", whole);
  VoTest::WriteFile(Dir() / "ScanArchive_1.h5.bak", whole);

  auto const inDir = [this](std::string text)
  {
    std::size_t const at = text.find('@');
    if (at != std::string::npos)
    {
      text.replace(at, 1, Dir().string());
    }
    return text;
  };
  std::vector<std::string> arguments;
  for (std::string const& argument : GetParam().arguments)
  {
    arguments.push_back(inDir(argument));
  }
  VoTest::ProcessResult const result = RunEpiRecon(arguments);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.output;
  for (std::string const& text : GetParam().present)
  {
    EXPECT_TRUE(ProgramHas(result, inDir(text))) << text << "\n" << result.output;
  }
  for (std::string const& text : GetParam().absent)
  {
    EXPECT_FALSE(ProgramHas(result, text)) << text << "\n" << result.output;
  }
  if (!GetParam().last.empty())
  {
    EXPECT_EQ(inDir(GetParam().last), EpiAppTest::LastLine(result.output)) << result.output;
  }
}

// The last line of a run that found no pipeline for an unknown name.
std::string UnknownPipeline(std::string const& name)
{
  return "No pipeline is named \"" + name +
         "\": the pipelines are EpiDiffusionRecon, EpiMultiPhaseRecon, EpiReferenceScanRecon, "
         "EpiRecon and EpiScanArchiveRecon.";
}

// The last line of a run on a plain (non-EPI) Pfile without `pipeline` ("@": the directory).
std::string NoEpiScan(std::string const& name)
{
  return "The input [@/" + name +
         "] is a Pfile of a scan that is not EPI (rdb_hdr_data_format 0): no pipeline takes it.";
}

InputCase const InputCases[] = {
    {"MissingFile",
     {"--file", "@/P99999.7"},
     1,
     {"Runtime Exception! ", "Pfile [@/P99999.7] doesn't exist!"},
     {Complete}},
    // A scan that no pipeline matches: nothing to reconstruct, status 2.
    {"FileWinsOverPfile",
     {"--pfile", "@/none", "--file", "@/P00100.7"},
     2,
     {NoPipeline, UsageLine},
     {"Runtime Exception!", Complete},
     NoEpiScan("P00100.7")},
    {"PfileAlone",
     {"--pfile", "@/P00100.7"},
     2,
     {NoPipeline, UsageLine},
     {"Runtime Exception!", Complete},
     NoEpiScan("P00100.7")},
    {"TruncatedPfile",
     {"--file", "@/P00300.7"},
     1,
     {"Runtime Exception! ", "P00300.7"},
     {Complete}},
    {"PlainEpiRunsNothing",
     {"--file", "@/epi/P00100.7"},
     0,
     {Complete},
     {NoPipeline, "Runtime Exception!"}},
    // The lines that say so, and last the line that names the file and the option.
    {"ScanArchiveOptionOnAPfile",
     {"--file", "@/P00100.7", "--pipeline", "EpiScanArchiveRecon"},
     2,
     {"The input file does not appear to be a scan archive, but the scan archive pipeline option "
      "was specified.\nScanArchive input files must have the text \"ScanArchive\" in their "
      "filename and an extension of \".h5\"\n"},
     {NoPipeline, UsageLine, Complete},
     "The input [@/P00100.7] is a Pfile, not a ScanArchive (\"ScanArchive*.h5\"): --pipeline "
     "EpiScanArchiveRecon does not take it."},
    {"PipelineNamesAreCaseSensitive",
     {"--file", "@/epi/P00100.7", "--pipeline", "epirecon"},
     2,
     {NoPipeline, UsageLine},
     {Complete},
     UnknownPipeline("epirecon")},
    {"AnUnknownPipelineName",
     {"--file", "@/epi/P00100.7", "--pipeline", "Bogus"},
     2,
     {NoPipeline, UsageLine},
     {Complete, "Runtime Exception!"},
     UnknownPipeline("Bogus")},
    // A name that no row has, on a scan that no row matches: the line names the name.
    {"AnUnknownNameOnAPlainPfile",
     {"--file", "@/P00100.7", "--pipeline", "EpiDiffusion Recon"},
     2,
     {NoPipeline, UsageLine},
     {Complete, "Runtime Exception!"},
     UnknownPipeline("EpiDiffusion Recon")},
    {"AScanArchiveNameGoesToTheArchiveRoad",
     {"--file", "@/ScanArchive_1.h5", "--pipeline", "EpiRecon"},
     1,
     {"Cannot read DownloadData.xml: archive @/ScanArchive_1.h5 could not be opened"},
     {Complete}},
    {"ANameInOtherCaseIsAPfile",
     {"--file", "@/scanarchive_1.h5"},
     2,
     {NoPipeline},
     {Complete},
     NoEpiScan("scanarchive_1.h5")},
    {"AFurtherExtensionIsAPfile",
     {"--file", "@/ScanArchive_1.h5.bak"},
     2,
     {NoPipeline},
     {Complete},
     NoEpiScan("ScanArchive_1.h5.bak")},
};

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramInput, testing::ValuesIn(InputCases),
                         [](testing::TestParamInfo<InputCase> const& info)
                         { return std::string(info.param.name); });

TEST_F(EpiReconProgram, ScanArchiveNamesAreTestedBySpelling)
{
  struct Case
  {
    char const* path;
    bool archive;
  };
  Case const cases[] = {
      {"ScanArchive.h5", true},  {"/data/ScanArchive_7.h5", true}, {"ScanArchiveX.h5", true},
      {"scanArchive.h5", false}, {"ScanArchive.H5", false},        {"ScanArchive.h5.gz", false},
      {"ScanArchiv.h5", false},  {"/ScanArchive/P00100.7", false}, {"xScanArchive.h5", false}};
  for (Case const& c : cases)
  {
    EXPECT_EQ(VoRecon::Epi::IsScanArchiveInput(c.path), c.archive) << c.path;
  }
}

// The program's registrations let a processing control holding a float matrix go to XML and
// back.
TEST_F(EpiReconProgram, RegisteredSerializationSavesAControlWithAMatrix)
{
  VoRecon::Epi::RegisterSerialization();
  blitz::Array<float, 2> matrix(2, 3, blitz::ColumnMajorArray<2>());
  matrix = 1.5f, -2.0f, 3.25f, 4.0f, 0.0f, -6.5f;
  auto const control = VoRecon::Control::ProcessingControl::Create();
  control->Add(boost::make_shared<VoRecon::Control::Param>("HoecReconCoefficients", matrix));
  fs::path const file = Dir() / "control.xml";
  control->SaveAsXml(file);
  auto const loaded = VoRecon::Control::ProcessingControl::Create(file);
  blitz::Array<float, 2> const back =
      loaded->ValueStrict<blitz::Array<float, 2>>("HoecReconCoefficients");
  ASSERT_EQ(back.extent(0), 2);
  ASSERT_EQ(back.extent(1), 3);
  for (int i = 0; i < 2; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      EXPECT_EQ(back(i, j), matrix(i, j)) << i << "," << j;
    }
  }
}

// The roads through the program on generated scans, one row each: the EPI control source
// derives the parameters from the scan's header; a reference scan leaves "ref.h5" with the
// injected errors (h5py), a diffusion scan the k-space of every average (numpy: names,
// extents, "headerIn") whose channels bart turns into phantom x coil map; bad inputs end with
// their message, status 1 and no "headerIn".

// The input of a row: a reference scan, or a diffusion scan whose reference is integrated,
// comes from its reference scan run beforehand by the program, or is missing.
enum Input
{
  RefScan,
  Integrated,
  AfterRefScan,
  NoRef,
};

// What becomes of the Pfile before the run.
enum Damage
{
  Intact,
  Removed,
  CutShort,  // the file ends within its last phase
};

struct RoadCase
{
  char const* name;
  Input input;
  int acquiredXRes;    // 0: uniform readouts and no "vrgf.dat"
  int sampleBits;      // 16 or 32
  bool channelErrors;  // false: errors alike in every channel, corrected with the best one
  Damage damage;
  double coefficientTolerance;  // of "ref.h5": radians, radians per sample
  double imageTolerance;        // normalised RMS error of each reconstructed average
  std::string failure;          // "": the run succeeds; else its message ("@": the input's path)

  friend void PrintTo(RoadCase const& c, std::ostream* out) { *out << c.name; }
};

class ProgramRoad : public EpiReconProgram, public testing::WithParamInterface<RoadCase>
{
protected:
  static VoTest::EpiScanSpec Spec(RoadCase const& c)
  {
    VoTest::EpiScanSpec spec;
    spec.xRes = spec.yRes = 32;
    spec.acquiredXRes = c.acquiredXRes;
    spec.slices = 2;
    spec.channels = 3;
    spec.strongestChannel = 1;
    spec.referenceScan = c.input == RefScan;
    spec.integratedReference = c.input == Integrated;
    spec.sampleBits = c.sampleBits;
    spec.channelErrors = c.channelErrors;
    spec.t2Phases = 1;
    spec.t2Nexes = 2;
    spec.directions = 2;
    spec.nexTable = {2, 1};
    return spec;
  }

  void ExpectReferenceFile(VoTest::SyntheticEpiScan const& scan, double tolerance) const
  {
    std::vector<int> const best(static_cast<std::size_t>(scan.Spec().slices),
                                scan.Spec().strongestChannel);
    VoTest::ProcessResult const checked = VoTest::RunPython(
        CoefficientCheck(),
        {(Dir() / "ref.h5").string(), ExpectedCoefficients(scan, best), std::to_string(tolerance)});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
  }

  void ExpectExport(VoTest::SyntheticEpiScan const& scan, double tolerance) const
  {
    VoTest::EpiScanSpec const& spec = scan.Spec();
    std::vector<std::string> const names = ExportedAverages(scan);
    std::string const extents = std::to_string(spec.xRes) + "x" + std::to_string(spec.yRes) + "x" +
                                std::to_string(spec.channels);
    std::string const header =
        Joined({std::to_string(spec.xRes), std::to_string(spec.yRes), std::to_string(spec.xRes),
                std::to_string(spec.yRes), std::to_string(spec.channels),
                std::to_string(spec.slices), std::to_string(scan.Phases()), "0", "1", "0"});
    VoTest::ProcessResult const checked =
        VoTest::RunPython(ExportCheck(), {Cfls().string(), Joined(names), extents, header});
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    fs::create_directory(Dir() / "expected");
    scan.WriteImages(Dir() / "expected");
    for (std::string const& name : names)
    {
      SCOPED_TRACE(name);
      std::string const image = (Dir() / ("image_" + name)).string();
      VoTest::ProcessResult const fft = Bart({"fft", "-i", "3", (Cfls() / name).string(), image});
      ASSERT_EQ(fft.exitCode, 0) << fft.output;
      VoTest::ProcessResult const compared =
          Bart({"nrmse", "-t", std::to_string(tolerance),
                (Dir() / "expected" / ("image_" + name)).string(), image});
      EXPECT_EQ(compared.exitCode, 0) << compared.output;
    }
  }
};

TEST_P(ProgramRoad, EndsWithItsOutputsOrItsMessage)
{
  RoadCase const& c = GetParam();
  VoTest::EpiScanSpec const spec = Spec(c);
  if (c.input == AfterRefScan)
  {
    VoTest::EpiScanSpec reference = spec;
    reference.referenceScan = true;
    reference.runNumber = 200;
    fs::path const path = VoTest::SyntheticEpiScan(reference).Write(Dir());
    VoTest::ProcessResult const result = RunEpiRecon({"--file", path.string()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  EXPECT_EQ(fs::exists(Dir() / "vrgf.dat"), c.acquiredXRes > 0);
  if (c.damage == Removed)
  {
    fs::remove(path);
  }
  else if (c.damage == CutShort)
  {
    std::string const whole = VoTest::ReadFile(path);
    std::size_t const lastPhase =
        (whole.size() - sizeof(_POOL_HEADER)) / static_cast<std::size_t>(scan.Phases());
    VoTest::WriteFile(path, whole.substr(0, whole.size() - lastPhase / 2));
  }

  VoTest::ProcessResult const result = RunEpiRecon({"--file", path.string()});
  if (!c.failure.empty())
  {
    std::string message = c.failure;
    std::size_t const at = message.find('@');
    if (at != std::string::npos)
    {
      message.replace(at, 1, path.string());
    }
    EXPECT_EQ(result.exitCode, 1) << result.output;
    std::vector<std::string> const lines = Lines(result.output, "Runtime Exception! ");
    ASSERT_EQ(lines.size(), 1u) << result.output;
    EXPECT_NE(lines.front().find(message), std::string::npos) << message << "\n" << result.output;
    EXPECT_FALSE(ProgramHas(result, Complete)) << result.output;
    EXPECT_FALSE(fs::exists(Cfls() / "headerIn.cfl"));
    EXPECT_FALSE(fs::exists(Cfls() / "headerIn.hdr"));
    return;
  }
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(ProgramHas(result, Complete)) << result.output;
  if (c.input != NoRef)
  {
    ExpectReferenceFile(scan, c.coefficientTolerance);
  }
  if (c.input == RefScan)
  {
    EXPECT_FALSE(fs::exists(Cfls()));
  }
  else
  {
    ExpectExport(scan, c.imageTolerance);
  }
}

// Tolerances, about twice the errors found: the coefficients estimated from 16-bit samples of
// uniform readouts lie within 1.5e-4 of half the injected errors, from 32-bit ones within 7e-5
// (16-bit ramp-sampled readouts leave a few 1e-3, too coarse a check); the reconstructed
// averages lie within 7.4e-4 of the phantom with 16-bit samples and 8e-6 with 32-bit ones.
RoadCase const RoadCases[] = {
    {"RefScan", RefScan, 0, 16, true, Intact, 3e-4, 0.0, ""},
    {"RampRefScan", RefScan, 40, 32, true, Intact, 2e-4, 0.0, ""},
    {"RampIntegrated", Integrated, 40, 32, false, Intact, 2e-4, 1e-4, ""},
    {"UniformIntegrated", Integrated, 0, 16, true, Intact, 3e-4, 0.0015, ""},
    {"RampAfterRefScan", AfterRefScan, 40, 32, true, Intact, 2e-4, 1e-4, ""},
    {"UniformAfterRefScan", AfterRefScan, 0, 16, false, Intact, 3e-4, 0.0015, ""},
    {"MissingFile", Integrated, 40, 16, true, Removed, 0, 0, "Pfile [@] doesn't exist!"},
    {"NoRefFile", NoRef, 40, 16, true, Intact, 0, 0,
     "/ref.h5. File Does Not Exist. No phase correction reference file in "},
    {"CutShort", Integrated, 0, 16, true, CutShort, 0, 0, "Error reading data from acquisition 5."},
};

INSTANTIATE_TEST_SUITE_P(Scans, ProgramRoad, testing::ValuesIn(RoadCases),
                         [](testing::TestParamInfo<RoadCase> const& info)
                         { return std::string(info.param.name); });

}  // namespace
