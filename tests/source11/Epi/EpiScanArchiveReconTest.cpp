// The ScanArchive road on generated archives: the first run writes the sensitivity maps "sens"
// from the exam's Parax calibration (checked against the coil maps the calibration was sampled
// from), the second turns a result array "res" made with numpy into DICOM images (checked
// against the finalising steps computed with numpy, read back with pydicom and validated with
// dciodvfy); the refusals of both passes and of the program.
#include <sys/syscall.h>

#include <csignal>
#include <cstdio>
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
#include "source11/Epi/RunDirectory.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/DicomReaders.h"
#include "support/ExceptionKinds.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/ReconMessage.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace
{

namespace fs = boost::filesystem;
using EpiAppTest::CapturedOutput;
using EpiAppTest::EpiAppFixture;
using EpiAppTest::RunEpiReconOn;
using VoTest::ScanArchiveSpec;
using VoTest::StreamPacket;
using VoTest::SyntheticScanArchive;

bool const registered = (VoRecon::Epi::RegisterSerialization(), true);

// Both passes in this process: the archive opened as the entry point opens it.
void RunRoad(fs::path const& path)
{
  VoRecon::Epi::SetPathsToInputFileDirectory(path);
  VoRecon::Epi::EpiScanArchiveRecon(
      VoRecon::ScanArchive::Create(path, VoSystem::Archive::Mode::Load),
      VoRecon::Epi::InputDirectory(path));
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
  VoRecon::SliceOrientation const orientation =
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

  // The result "res" in "cfls", and the archive's record where no first pass wrote it.
  void WriteResult(SyntheticScanArchive const& scan, Json::Value const& extra = Json::Value())
  {
    if (!fs::exists(Cfls() / "input.txt"))
    {
      EpiAppTest::RecordFirstPass(scan, Archive());
    }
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

  VoTest::ProcessResult const first = RunEpiReconOn(Archive());
  ASSERT_EQ(0, first.exitCode) << first.output;
  EXPECT_THAT(first.output, testing::HasSubstr("Reading sensitivity maps..."));
  EXPECT_THAT(first.output, testing::HasSubstr("EPI Recon Complete"));
  EXPECT_EQ((std::set<std::string>{"input.txt", "sens.cfl", "sens.hdr"}), Files(Cfls()));
  // The maps are the coil maps at the pixel centres, up to single-precision rounding.
  EXPECT_LT(SensError(scan, Cfls()), 1e-5);

  WriteResult(scan);
  // Standard error on its own: the pass reads "res" as the tool expects, so the tool has
  // nothing to complain of.
  fs::path const errors = Dir() / "pass2.err";
  VoTest::ProcessResult const second =
      VoTest::RunProgram({"/bin/sh", "-c", "exec \"$1\" --file \"$2\" 2> \"$3\"", "sh",
                          VO_EPI_RECON_PROGRAM, Archive().string(), errors.string()});
  ASSERT_EQ(0, second.exitCode) << second.output;
  EXPECT_EQ("", VoTest::ReadFile(errors));
  EXPECT_THAT(second.output, testing::HasSubstr("EPI Recon Complete"));
  EXPECT_EQ((std::set<std::string>{"Image_00000.dcm", "Image_00001.dcm", "Image_00002.dcm",
                                   "Image_00003.dcm", "Image_00004.dcm", "Image_00005.dcm"}),
            Files(Images()));
  EXPECT_EQ("", CheckImages(scan, Images(), {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}, 0));
  // A strict reader accepts every image.
  for (std::string const& name : Files(Images()))
  {
    EXPECT_EQ(std::vector<std::string>(), VoDicomTest::DciodvfyErrors(Images() / name)) << name;
  }
}

TEST_F(EpiScanArchiveRoad, RegriddedMapsAndImagesPlacedByThePackets)
{
  ScanArchiveSpec spec;
  spec.slices = 4;
  spec.acquisitionsPerRepetition = 2;
  spec.channels = 3;
  spec.acquiredXRes = 24;  // ramp-sampled: the maps are regridded onto 16 samples
  spec.kissoffViews = 2;
  spec.rawRotate = 2;
  spec.rawTranspose = 1;
  spec.calibrationInArchive = false;  // placed beside the archive beforehand
  SyntheticScanArchive scan(spec);
  // Per acquisition the slots map to locations slot x 2 + acquisition. A repeated slice of a
  // phase is skipped, other opcodes carry nothing, and every second scan control packet starts
  // the next phase.
  auto hyper = [](int opcode, int slice)
  {
    StreamPacket packet;
    packet.opcode = opcode;
    packet.slice = slice;
    packet.frames = 1;
    return packet;
  };
  StreamPacket scanControl;
  StreamPacket other;
  other.opcode = 9;
  scan.Stream() = {hyper(6, 0),  hyper(6, 1), hyper(6, 0), other,       scanControl,
                   hyper(14, 0), hyper(6, 1), scanControl, hyper(6, 1), scanControl,
                   hyper(6, 0),  scanControl, scanControl};
  scan.Write(Dir());
  scan.WriteCalibration(Dir());

  {
    CapturedOutput const output;
    RunRoad(Archive());
    EXPECT_THAT(output.Text(), testing::HasSubstr("Reading sensitivity maps..."));
  }
  EXPECT_LT(SensError(scan, Cfls()), 1e-5);

  WriteResult(scan);
  RunRoad(Archive());
  // Phase 0: both slots of both acquisitions; phase 1: slot 1 of acquisition 0 and slot 0 of
  // acquisition 1.
  std::vector<std::pair<int, int>> const pairs = {
      {0, scan.GeometricSlice(0, 0)}, {0, scan.GeometricSlice(0, 1)},
      {0, scan.GeometricSlice(1, 0)}, {0, scan.GeometricSlice(1, 1)},
      {1, scan.GeometricSlice(0, 1)}, {1, scan.GeometricSlice(1, 0)}};
  std::set<std::string> names;
  for (auto const& pair : pairs)
  {
    char name[32];
    std::snprintf(name, sizeof(name), "Image_%05d.dcm", pair.first * 4 + pair.second);
    names.insert(name);
  }
  EXPECT_EQ(6u, names.size());
  EXPECT_EQ(names, Files(Images()));
  EXPECT_EQ("", CheckImages(scan, Images(), pairs, 0));
}

// A calibration of more channels than the scan: the maps are its first channels, the same
// values as the first channels of the maps of a scan of all its channels.
TEST_F(EpiScanArchiveRoad, ACalibrationOfMoreChannelsGivesItsFirstOnes)
{
  std::string maps[2];
  int const channels[2] = {4, 8};
  for (int k = 0; k < 2; ++k)
  {
    VoTest::TempDirectory const directory("vo-epi-app-");
    ScanArchiveSpec spec;
    spec.channels = channels[k];
    spec.calibrationChannels = 8;
    SyntheticScanArchive const scan(spec);
    fs::path const path = scan.Write(directory.Path());
    ASSERT_EQ("", RoadError(path));
    EXPECT_LT(SensError(scan, directory / "cfls"), 1e-5);
    maps[k] = VoTest::ReadFile(directory / "cfls" / "sens.cfl");
  }
  // (x, y, channel, slice location): per location, the channels' maps one after the other.
  std::size_t const map = 16 * 16 * 8;
  ASSERT_EQ(maps[0].size(), 4 * map * 3);
  ASSERT_EQ(maps[1].size(), 8 * map * 3);
  for (std::size_t s = 0; s < 3; ++s)
  {
    EXPECT_TRUE(maps[0].compare(s * 4 * map, 4 * map, maps[1], s * 8 * map, 4 * map) == 0) << s;
  }
}

TEST_F(EpiScanArchiveRoad, HalfNexImagesAreScaledByTheReadoutMatrix)
{
  // 256 / (16 x 16) = 1: a 64-sample readout scales by 256 / 4096.
  ScanArchiveSpec spec;
  spec.imageSize = 64;
  spec.slices = 1;
  spec.halfNex = true;
  spec.kissoffViews = 3;
  SyntheticScanArchive const scan(spec);
  scan.Write(Dir());
  WriteResult(scan);
  RunRoad(Archive());
  EXPECT_EQ((std::set<std::string>{"Image_00000.dcm", "Image_00001.dcm"}), Files(Images()));
  EXPECT_EQ("", CheckImages(scan, Images(), {{0, 0}, {1, 0}}, 0));
}

TEST_F(EpiScanArchiveRoad, AStreamOfScanControlPacketsGivesNoImage)
{
  ScanArchiveSpec const spec;
  SyntheticScanArchive scan(spec);
  scan.Stream() = {StreamPacket(), StreamPacket(), StreamPacket()};
  scan.Write(Dir());
  WriteResult(scan);
  EXPECT_EQ("", RoadError(Archive()));
  EXPECT_TRUE(Files(Images()).empty());
}

// The names in the archive's directory that a first pass's temporary export folder has.
std::vector<std::string> TemporaryExportFolders(fs::path const& directory)
{
  std::vector<std::string> found;
  for (std::string const& name : Files(directory))
  {
    if (name.compare(0, 8, "cfls.tmp") == 0)
    {
      found.push_back(name);
    }
  }
  return found;
}

// The first pass killed at the last moment before its folder takes the name "cfls": the maps
// are complete under the temporary name and no "cfls" exists. The run ends by the system call
// of that rename (renameat2, the exclusive rename), so that the kill lands there on any machine.
// The next run takes the first pass again, removes the killed run's temporary folder and
// completes, with the header of "sens" naming its place in "cfls".
TEST_F(EpiScanArchiveRoad, AKilledFirstPassLeavesNoExportFolder)
{
  ASSERT_TRUE(registered);
  SyntheticScanArchive const scan{ScanArchiveSpec()};
  scan.Write(Dir());
  fs::path const log = Dir() / "run.log";
  {
    VoTest::BackgroundProcess run({VO_EPI_RECON_PROGRAM, "--file", Archive().string()}, log,
                                  SYS_renameat2);
    ASSERT_TRUE(VoTest::WaitUntil([&] { return !run.Running(); })) << VoTest::ReadFile(log);
    ASSERT_EQ(SIGSYS, run.Signal()) << VoTest::ReadFile(log);
  }
  EXPECT_FALSE(fs::exists(Cfls()));
  std::vector<std::string> const killed = TemporaryExportFolders(Dir());
  ASSERT_EQ(1u, killed.size());
  EXPECT_EQ((std::set<std::string>{"input.txt", "sens.cfl", "sens.hdr"}),
            Files(Dir() / killed.front()));

  VoTest::ProcessResult const again = RunEpiReconOn(Archive());
  ASSERT_EQ(0, again.exitCode) << again.output;
  EXPECT_EQ((std::set<std::string>{"input.txt", "sens.cfl", "sens.hdr"}), Files(Cfls()));
  EXPECT_LT(SensError(scan, Cfls()), 1e-5);
  EXPECT_EQ(std::vector<std::string>(), TemporaryExportFolders(Dir()));
  EXPECT_THAT(VoTest::ReadFile(Cfls() / "sens.hdr"),
              testing::HasSubstr("\n >" + (Cfls() / "sens").string() + "\n"));
}

// What a killed run left beside an archive under the temporary names of the program's outputs
// (the side files the archive restores there, "sens", the images, a first pass's folder) goes
// with the next run; other programs' files of the same name form stay.
TEST_F(EpiScanArchiveRoad, TheLeftoversOfAKilledRunAreRemoved)
{
  ASSERT_TRUE(registered);
  ScanArchiveSpec spec;
  spec.acquiredXRes = 24;  // with "vrgf.dat" among the side files
  SyntheticScanArchive const scan(spec);
  scan.Write(Dir());
  std::vector<fs::path> const leftovers = {Dir() / "gw_coils.dat.tmp9_1",
                                           Dir() / "vrgf.dat.tmp9_2",
                                           Dir() / (scan.CalibrationName() + ".tmp9_3"),
                                           Dir() / "dicomImages" / "Image_00003.dcm.tmp9_4",
                                           Dir() / "cfls.tmp9_5" / "sens.cfl",
                                           Dir() / "cfls.tmp9_5" / "sens.hdr.tmp9_6"};
  std::vector<fs::path> const kept = {
      Dir() / "notes.txt.tmp9_7", Dir() / "gw_coils.txt.tmp9_8",
      (Dir() / scan.CalibrationName()).parent_path() / "other.h5.tmp9_9",
      Dir() / "cfls.tmp9_10" / "notes.txt"};
  for (fs::path const& file : leftovers)
  {
    VoTest::WriteFile(file, "left by a killed run");
  }
  for (fs::path const& file : kept)
  {
    VoTest::WriteFile(file, "the user's");
  }

  VoTest::ProcessResult const result = RunEpiReconOn(Archive());
  ASSERT_EQ(0, result.exitCode) << result.output;
  for (fs::path const& file : leftovers)
  {
    EXPECT_FALSE(fs::exists(file)) << file;
  }
  EXPECT_FALSE(fs::exists(Dir() / "cfls.tmp9_5"));
  for (fs::path const& file : kept)
  {
    EXPECT_EQ("the user's", VoTest::ReadFile(file)) << file;
  }
  EXPECT_EQ((std::set<std::string>{"input.txt", "sens.cfl", "sens.hdr"}), Files(Cfls()));
}

TEST_F(EpiScanArchiveRoad, SensitivityPassRefusals)
{
  struct Case
  {
    char const* what;
    std::function<void(ScanArchiveSpec&)> change;
    std::vector<std::string> messages;
  };
  Case const cases[] = {
      {"no calibration file",
       [](ScanArchiveSpec& s) { s.calibrationInArchive = false; },
       {"Could not find ParaxCalibration file!", "Parax-Coil7 calibration of exam 4711"}},
      {"a calibration of another exam",
       [](ScanArchiveSpec& s) { s.calibrationExam = 99; },
       {"because it belongs to exam 99, not to exam 4711"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    VoTest::TempDirectory const directory("vo-epi-app-");
    ScanArchiveSpec spec;
    c.change(spec);
    SyntheticScanArchive const scan(spec);
    fs::path const path = scan.Write(directory.Path());
    std::string const error = RoadError(path);
    for (std::string const& message : c.messages)
    {
      EXPECT_THAT(error, testing::HasSubstr(message));
    }
    // No "cfls" is left, nor its temporary folder: the next run takes the first pass again.
    EXPECT_FALSE(fs::exists(directory / "cfls"));
    EXPECT_EQ(std::vector<std::string>(), TemporaryExportFolders(directory.Path()));
  }
  // The program reports it and ends with a non-zero status.
  ScanArchiveSpec spec;
  spec.calibrationInArchive = false;
  SyntheticScanArchive const scan(spec);
  scan.Write(Dir());
  VoTest::ProcessResult const result = RunEpiReconOn(Archive());
  EXPECT_EQ(1, result.exitCode);
  EXPECT_THAT(result.output, testing::HasSubstr("Runtime Exception! "));
  EXPECT_THAT(result.output, testing::HasSubstr("Could not find ParaxCalibration file!"));
  EXPECT_THAT(result.output, testing::HasSubstr(Dir().string()));
  EXPECT_THAT(result.output, testing::Not(testing::HasSubstr("EPI Recon Complete")));
  EXPECT_FALSE(fs::exists(Cfls()));
  EXPECT_EQ(std::vector<std::string>(), TemporaryExportFolders(Dir()));
}

TEST_F(EpiScanArchiveRoad, ImagePassRefusals)
{
  StreamPacket outOfRange;
  outOfRange.opcode = 6;
  outOfRange.slice = 9;
  outOfRange.frames = 1;
  struct Case
  {
    char const* what;
    std::function<void(ScanArchiveSpec&)> spec;
    std::function<void(SyntheticScanArchive&)> stream;
    Json::Value result;  // extents added to those of "res"; null: no "res"
    std::string message;
  };
  auto extra = [](int x, int y, int s, int p)
  {
    Json::Value value(Json::objectValue);
    value["resExtra"] = Json::Value(Json::arrayValue);
    for (int e : {x, y, s, p})
    {
      value["resExtra"].append(e);
    }
    return value;
  };
  auto same = [](ScanArchiveSpec&) {
  };
  auto regular = [](SyntheticScanArchive&) {
  };
  Case const cases[] = {
      {"no result array", same, regular, Json::Value(),
       "/cfls] exists, so this run takes the image pass"},
      {"fewer slices in the result", same, regular, extra(0, 0, -1, 0),
       "holds 2 slices of 2 phases; the acquisition stream reaches slice 2 of phase 0"},
      {"fewer phases in the result", same, regular, extra(0, 0, 0, -1),
       "holds 3 slices of 1 phases; the acquisition stream reaches slice 0 of phase 1"},
      {"a narrower result", same, regular, extra(-1, 0, 0, 0),
       "of 15 x 16 images does not hold images of the transform matrix 16 x 16"},
      {"no coefficient file", [](ScanArchiveSpec& s) { s.coefficientsInArchive = false; }, regular,
       extra(0, 0, 0, 0), "gw_coils.dat"},
      {"more kissoff views than views", [](ScanArchiveSpec& s) { s.kissoffViews = 17; }, regular,
       extra(0, 0, 0, 0), "17 kissoff views cannot be zeroed at both ends of an image of 16 views"},
      {"a slice the acquisition does not have", same,
       [&](SyntheticScanArchive& a) { a.Stream().insert(a.Stream().begin(), outOfRange); },
       extra(0, 0, 0, 0), "Invalid acquired slice number [9]"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    VoTest::TempDirectory const directory("vo-epi-app-");
    ScanArchiveSpec spec;
    c.spec(spec);
    SyntheticScanArchive scan(spec);
    c.stream(scan);
    fs::path const path = scan.Write(directory.Path());
    EpiAppTest::RecordFirstPass(scan, path);
    if (!c.result.isNull())
    {
      scan.RunScript("res", {(directory / "cfls" / "res").string()}, c.result);
    }
    EXPECT_THAT(RoadError(path), testing::HasSubstr(c.message));
    // Nothing is written for a result that does not fit, a missing file or a refused stream.
    EXPECT_TRUE(Files(directory / "dicomImages").empty());
  }
}

}  // namespace
