// The ScanArchive road on generated archives: the first run writes the sensitivity maps "sens"
// from the exam's Parax calibration (checked against the coil maps the calibration was sampled
// from), the second turns a result array "res" made with numpy into DICOM images (checked
// against the finalising steps computed with numpy, read back with pydicom and validated with
// dciodvfy); the refusals of both passes and of the program.
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "Common/ScanArchive.h"
#include "Common/SliceInfoTable.h"
#include "Control/ProcessingControl.h"
#include "Epi/RvControlSource.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "source11/Epi/EpiScanArchiveRecon.h"
#include "source11/Epi/Rehearsal.h"
#include "support/ChildProcess.h"
#include "support/DicomReaders.h"
#include "support/ExceptionKinds.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/ReconMessage.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using namespace EpiAppTest;
using VoTest::ScanArchiveSpec;
using VoTest::StreamPacket;
using VoTest::SyntheticScanArchive;

bool const registered = (VoRecon::Epi::RegisterSerialization(), true);

VoTest::ProcessResult RunEpiRecon(fs::path const& archive)
{
  return VoTest::RunProgram({VO_EPI_RECON_PROGRAM, "--file", archive.string()}, 300);
}

// Both passes in this process: the archive opened as the entry point opens it.
void RunRoad(fs::path const& path)
{
  VoRecon::Epi::SetPathsToInputFileDirectory(path);
  VoRecon::Epi::EpiScanArchiveRecon(
      VoRecon::ScanArchive::Create(path, VoSystem::Archive::Mode::Load));
}

std::string RoadError(fs::path const& path)
{
  try
  {
    CapturedOutput const quiet;
    RunRoad(path);
  }
  catch (std::exception const& error)
  {
    return error.what();
  }
  return "";
}

// The relative error that the script reports for "sens".
double SensError(SyntheticScanArchive const& scan, fs::path const& cfls)
{
  std::string const output = scan.RunScript("check_sens", {(cfls / "sens").string()});
  std::size_t const at = output.find("relative error ");
  if (at == std::string::npos)
  {
    ADD_FAILURE() << output;
    return 1.0;
  }
  return std::stod(output.substr(at + 15));
}

// The turns and transposition of a slice's display orientation, as the control source reads
// them from the header.
std::pair<int, bool> Orientation(SyntheticScanArchive const& scan, unsigned int slice)
{
  VoRecon::Epi::RvControlSource const source(scan.DownloadData());
  VoRecon::SliceOrientation const& orientation =
      source.CreateQuorvantaProcessingControl()
          ->ValueStrict<VoRecon::SliceInfoTable>("SliceTable")
          .SliceOrientation(slice);
  int turns = 0;
  switch (orientation.RotationType())
  {
    case VoRecon::Rotation::RotateMinus90:
    case VoRecon::Rotation::Rotate270:
      turns = 3;
      break;
    case VoRecon::Rotation::Rotate180:
      turns = 2;
      break;
    case VoRecon::Rotation::Rotate90:
    case VoRecon::Rotation::RotateMinus270:
      turns = 1;
      break;
    default:
      break;
  }
  return {turns, orientation.TransposeType() == VoRecon::Transpose::Code0};
}

// The script's comparison of the DICOM files with the pairs (phase, geometric slice) expected;
// "" when every file matches. `border` pixels at every edge are left out of the comparison
// (the identity warp of these scans changes none).
std::string CheckImages(SyntheticScanArchive const& scan, fs::path const& directory,
                        std::vector<std::pair<int, int>> const& pairs, int border = 2)
{
  Json::Value extra(Json::objectValue);
  extra["border"] = border;
  extra["dicomSeries"] = scan.Spec().seriesNumber * 100 + 2;
  extra["images"] = Json::Value(Json::arrayValue);
  for (auto const& pair : pairs)
  {
    std::pair<int, bool> const orientation =
        Orientation(scan, static_cast<unsigned int>(pair.second));
    Json::Value row(Json::arrayValue);
    row.append(pair.first);
    row.append(pair.second);
    row.append(orientation.first);
    row.append(orientation.second);
    extra["images"].append(row);
  }
  try
  {
    std::string const output = scan.RunScript("check_images", {directory.string()}, extra);
    return "";
  }
  catch (std::exception const& error)
  {
    return error.what();
  }
}

std::set<std::string> Files(fs::path const& directory)
{
  std::set<std::string> names;
  if (fs::is_directory(directory))
  {
    for (fs::directory_entry const& entry : fs::directory_iterator(directory))
    {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

class EpiScanArchiveRoad : public EpiAppFixture
{
protected:
  fs::path Archive() const { return Dir() / "ScanArchive_Synthetic.h5"; }
  fs::path Images() const { return Dir() / "dicomImages"; }

  void WriteResult(SyntheticScanArchive const& scan, Json::Value const& extra = Json::Value())
  {
    fs::create_directories(Cfls());
    scan.RunScript("res", {(Cfls() / "res").string()}, extra);
  }
};

TEST_F(EpiScanArchiveRoad, TheProgramRunsBothPasses)
{
  ASSERT_TRUE(registered);
  ScanArchiveSpec spec;
  spec.rawRotate = 1;
  SyntheticScanArchive const scan(spec);
  scan.Write(Dir());

  VoTest::ProcessResult const first = RunEpiRecon(Archive());
  ASSERT_EQ(0, first.exitCode) << first.output;
  EXPECT_THAT(first.output, testing::HasSubstr("Reading sensitivity maps..."));
  EXPECT_THAT(first.output, testing::HasSubstr("EPI Recon Complete"));
  EXPECT_EQ((std::set<std::string>{"sens.cfl", "sens.hdr"}), Files(Cfls()));
  // The maps are the coil maps at the pixel centres, up to single-precision rounding.
  EXPECT_LT(SensError(scan, Cfls()), 1e-5);

  WriteResult(scan);
  VoTest::ProcessResult const second = RunEpiRecon(Archive());
  ASSERT_EQ(0, second.exitCode) << second.output;
  EXPECT_THAT(second.output, testing::HasSubstr("EPI Recon Complete"));
  EXPECT_EQ((std::set<std::string>{"Image_00000.dcm", "Image_00001.dcm", "Image_00002.dcm",
                                   "Image_00003.dcm", "Image_00004.dcm", "Image_00005.dcm"}),
            Files(Images()));
  EXPECT_EQ("", CheckImages(scan, Images(), {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}, 0));
  std::vector<std::string> const known = {
      "Error - Bad attribute Value Multiplicity 2 (1 Required by Dictionary) "
      "Element=<ManufacturerModelName> Module=<GeneralEquipment>",
      "Error - Bad attribute Value Multiplicity Type 3 Optional "
      "Element=<ManufacturerModelName> Module=<GeneralEquipment>",
      VoDicomTest::PlanarConfigurationError};
  for (std::vector<std::string> const& errors :
       {VoDicomTest::DciodvfyErrors(Images() / "Image_00004.dcm")})
  {
    for (std::string const& error : errors)
    {
      EXPECT_THAT(known, testing::Contains(error));
    }
  }
}

}  // namespace
