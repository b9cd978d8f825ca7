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
#include "support/Pfile/SyntheticPfile.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;
using namespace EpiAppTest;

VoTest::ProcessResult RunEpiRecon(std::vector<std::string> arguments)
{
  arguments.insert(arguments.begin(), VO_EPI_RECON_PROGRAM);
  return VoTest::RunProgram(arguments, 300);
}

bool Has(VoTest::ProcessResult const& result, std::string const& text)
{
  return result.output.find(text) != std::string::npos;
}

std::string const Complete = "EPI Recon Complete";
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
  EXPECT_TRUE(Has(result, "--file arg")) << result.output;
  EXPECT_TRUE(Has(result, UsageLine)) << result.output;
  EXPECT_TRUE(Has(result, "Runtime Exception! ")) << result.output;
  EXPECT_TRUE(Has(result, "No input file specified! Use '--file' on the command line."))
      << result.output;
  EXPECT_FALSE(Has(result, Complete)) << result.output;
}

struct InputCase
{
  char const* name;
  std::vector<std::string> arguments;  // "@" stands for the test's directory, also below
  int exitCode;
  std::vector<std::string> present;
  std::vector<std::string> absent;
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
    EXPECT_TRUE(Has(result, inDir(text))) << text << "\n" << result.output;
  }
  for (std::string const& text : GetParam().absent)
  {
    EXPECT_FALSE(Has(result, text)) << text << "\n" << result.output;
  }
}

InputCase const InputCases[] = {
    {"MissingFile",
     {"--file", "@/P99999.7"},
     1,
     {"Runtime Exception! ", "Pfile [@/P99999.7] doesn't exist!"},
     {Complete}},
    {"FileWinsOverPfile",
     {"--pfile", "@/none", "--file", "@/P00100.7"},
     0,
     {NoPipeline, UsageLine, Complete},
     {"Runtime Exception!"}},
    {"PfileAlone", {"--pfile", "@/P00100.7"}, 0, {NoPipeline, Complete}, {"Runtime Exception!"}},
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
    {"ScanArchiveOptionOnAPfile",
     {"--file", "@/P00100.7", "--pipeline", "EpiScanArchiveRecon"},
     0,
     {"The input file does not appear to be a scan archive, but the scan archive pipeline option "
      "was specified.",
      "ScanArchive input files must have the text \"ScanArchive\" in their filename and an "
      "extension of \".h5\"",
      Complete},
     {NoPipeline}},
    {"PipelineNamesAreCaseSensitive",
     {"--file", "@/epi/P00100.7", "--pipeline", "epirecon"},
     0,
     {NoPipeline, UsageLine, Complete},
     {}},
    {"AScanArchiveNameGoesToTheArchiveRoad",
     {"--file", "@/ScanArchive_1.h5", "--pipeline", "EpiRecon"},
     1,
     {"ScanArchive [@/ScanArchive_1.h5] cannot be reconstructed"},
     {Complete}},
    {"ANameInOtherCaseIsAPfile", {"--file", "@/scanarchive_1.h5"}, 0, {NoPipeline, Complete}, {}},
    {"AFurtherExtensionIsAPfile",
     {"--file", "@/ScanArchive_1.h5.bak"},
     0,
     {NoPipeline, Complete},
     {}},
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

// The whole road through the program: the EPI control source derives the parameters from the
// generated scan's header (sizes, diffusion layout, header values the export passes on).
TEST_F(EpiReconProgram, ExportsAGeneratedDiffusionScanThatBartReconstructs)
{
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 32;
  spec.acquiredXRes = 40;
  spec.slices = 2;
  spec.channels = 3;
  spec.channelErrors = false;
  VoTest::SyntheticEpiScan const scan(spec);
  fs::path const path = scan.Write(Dir());
  fs::create_directory(Dir() / "expected");
  scan.WriteImages(Dir() / "expected");
  VoTest::ProcessResult const result = RunEpiRecon({"--file", path.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(Has(result, Complete)) << result.output;
  EXPECT_TRUE(fs::exists(Dir() / "ref.h5"));
  EXPECT_TRUE(fs::exists(Cfls() / "headerIn.cfl"));
  for (int p = scan.FirstImagePhase(); p < scan.Phases(); ++p)
  {
    for (int s = 0; s < spec.slices; ++s)
    {
      for (int n = 0; n < scan.Averages(p); ++n)
      {
        std::string const name =
            "P" + std::to_string(p) + "_S" + std::to_string(s) + "_Nex" + std::to_string(n);
        std::string const image = (Dir() / ("image_" + name)).string();
        ASSERT_EQ(Bart({"fft", "-i", "3", (Cfls() / name).string(), image}).exitCode, 0);
        VoTest::ProcessResult const compared = Bart(
            {"nrmse", "-t", "0.005", (Dir() / "expected" / ("image_" + name)).string(), image});
        EXPECT_EQ(compared.exitCode, 0) << name << " " << compared.output;
      }
    }
  }
}

// A diffusion scan without its reference scan and without "ref.h5" ends with the reference
// file's error and writes no k-space.
TEST_F(EpiReconProgram, WithoutAReferenceFileTheDiffusionRunFails)
{
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 16;
  spec.integratedReference = false;
  fs::path const path = VoTest::SyntheticEpiScan(spec).Write(Dir());
  VoTest::ProcessResult const result = RunEpiRecon({"--file", path.string()});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_TRUE(Has(result, "File Does Not Exist")) << result.output;
  EXPECT_FALSE(Has(result, Complete)) << result.output;
  EXPECT_TRUE(VoTest::ListTree(Cfls()).empty());
}

}  // namespace
