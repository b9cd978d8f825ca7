// Hostile inputs over the program's roads, one row each: what is planted in a folder of a good
// scan (a FIFO or a directory where a file is read, a header value, a damaged archive member,
// an archive that the user may not read, a garbage file) and the words that the run's last
// line must hold: the name of the file it was reading and the problem. Every run ends by
// itself: a FIFO is never waited on, and a declared size is checked against its file before
// anything is allocated for it. A run still going after the last guard is killed and fails its
// row.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Legacy/PoolHeader/HeaderRecord.h"
#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#ifndef VO_EPI_RECON_PROGRAM
#error "VO_EPI_RECON_PROGRAM names the program under test; tests/CMakeLists.txt sets it"
#endif

namespace
{

namespace fs = boost::filesystem;

// The folder of one row: the scan written into it and the input the program is run on.
struct HostileScene
{
  fs::path directory;
  fs::path input;
  VoTest::SyntheticScanArchive const* archive = nullptr;  // the archive's rows only
};

// Which road a row runs, and on what scan.
enum class HostileRoad
{
  Pfile,             // a diffusion scan with its integrated reference and ramp sampling
  PfileNoReference,  // the same without its reference: it reads "ref.h5"
  ArchiveFirstPass,  // a ScanArchive without "cfls": the sensitivity maps
  ArchiveImagePass   // a ScanArchive with "cfls" and a result "res" in it: the images
};

struct HostileCase
{
  char const* name;
  HostileRoad road;
  std::function<void(HostileScene const&)> plant;
  // Each must be in the last line; "<dir>" stands for the folder, "<input>" for the input.
  std::vector<std::string> words;
  bool asAnotherUser = false;  // run as user 65534 (needs root)
  // Changes the archive's description (a side file left out of it, to lie beside it).
  std::function<void(VoTest::ScanArchiveSpec&)> archiveSpec;
};

// The scan of the Pfile rows: ramp-sampled readouts of 20 samples regridded onto 16, so that
// "vrgf.dat" (16 x 20 values, 1280 bytes) is read.
VoTest::EpiScanSpec HostilePfileSpec(bool integratedReference)
{
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 16;
  spec.acquiredXRes = 20;
  spec.slices = 2;
  spec.channels = 2;
  spec.integratedReference = integratedReference;
  return spec;
}

void PlantFifo(fs::path const& path)
{
  fs::remove(path);
  if (::mkfifo(path.c_str(), 0600) != 0)
  {
    throw std::runtime_error("mkfifo " + path.string() + ": " + std::strerror(errno));
  }
}

void PlantDirectory(fs::path const& path)
{
  fs::remove(path);
  fs::create_directory(path);
}

// Overwrites bytes of a header field at its offset in the raw header (the header record comes
// first in the file).
template <class T>
void PokeHostileHeader(fs::path const& file, std::size_t offset, T value)
{
  std::string bytes = VoTest::ReadFile(file);
  std::memcpy(&bytes[offset], &value, sizeof(value));
  VoTest::WriteFile(file, bytes);
}

void PokeHostileText(fs::path const& file, std::size_t offset, std::string const& text)
{
  std::string bytes = VoTest::ReadFile(file);
  bytes.replace(offset, text.size(), text);
  VoTest::WriteFile(file, bytes);
}

// Rewrites one member of an archive through h5py: the text after `edit` (Python on the bytes
// `t`) as a fixed-length string, or the bytes as an array of bytes.
void EditHostileArchiveMember(fs::path const& archive, std::string const& member,
                              std::string const& edit)
{
  std::string const script =
      "import sys, re, h5py, numpy as np\n"
      "f = h5py.File(sys.argv[1], 'r+')\n"
      "k = sys.argv[2]\n"
      "d = f[k][()]\n"
      "text = d.dtype.kind == 'S'\n"
      "t = bytes(d[0]) if text else d\n" +
      edit +
      "\n"
      "del f[k]\n"
      "f[k] = np.array([t], dtype='S%d' % max(len(t), 1)) if text else t\n"
      "f.close()\n";
  VoTest::ProcessResult const result = VoTest::RunPython(script, {archive.string(), member});
  if (result.exitCode != 0)
  {
    throw std::runtime_error("h5py edit of " + member + ": " + result.output);
  }
}

std::string HostileExpanded(std::string text, HostileScene const& scene)
{
  for (auto const& key : {std::make_pair(std::string("<dir>"), scene.directory.string()),
                          std::make_pair(std::string("<input>"), scene.input.string())})
  {
    for (std::size_t at = text.find(key.first); at != std::string::npos;
         at = text.find(key.first, at + key.second.size()))
    {
      text.replace(at, key.first.size(), key.second);
    }
  }
  return text;
}

HostileCase HostileRow(char const* name, HostileRoad road,
                       std::function<void(HostileScene const&)> plant,
                       std::vector<std::string> words, bool asAnotherUser = false,
                       std::function<void(VoTest::ScanArchiveSpec&)> archiveSpec = nullptr)
{
  return HostileCase{
      name, road, std::move(plant), std::move(words), asAnotherUser, std::move(archiveSpec)};
}

std::size_t const HostileVrgfXResOffset = offsetof(_RDB_HEADER_REC, rdb_hdr_vrgfxres);
std::size_t const HostileSlicesOffset = offsetof(_RDB_HEADER_REC, rdb_hdr_nslices);
std::size_t const HostilePointSizeOffset = offsetof(_RDB_HEADER_REC, rdb_hdr_point_size);
std::size_t const HostileScanDateOffset = offsetof(_RDB_HEADER_REC, rdb_hdr_scan_date);
std::size_t const HostileViewsOffset = offsetof(_RDB_HEADER_REC, rdb_hdr_da_yres);

std::vector<HostileCase> const HostileCases = {
    // Where the program opens a file, a FIFO is refused at once (it used to wait for a writer)
    // and a directory is refused as what it is.
    HostileRow("VrgfDatIsAFifo", HostileRoad::Pfile,
               [](HostileScene const& s) { PlantFifo(s.directory / "vrgf.dat"); },
               {"<dir>/vrgf.dat", "It is a FIFO, not a regular file"}),
    HostileRow("VrgfDatIsADirectory", HostileRoad::Pfile,
               [](HostileScene const& s) { PlantDirectory(s.directory / "vrgf.dat"); },
               {"<dir>/vrgf.dat", "It is a directory, not a regular file"}),
    HostileRow("RefH5IsAFifo", HostileRoad::PfileNoReference,
               [](HostileScene const& s) { PlantFifo(s.directory / "ref.h5"); },
               {"<dir>/ref.h5", "It is a FIFO, not a regular file"}),
    HostileRow("RefH5IsGarbage", HostileRoad::PfileNoReference,
               [](HostileScene const& s)
               { VoTest::WriteFile(s.directory / "ref.h5", std::string(5000, '\x5a')); },
               {"Error reading ref.h5 '<dir>/ref.h5'", "is not a valid HDF5 file"}),
    HostileRow("LockFileIsAFifo", HostileRoad::Pfile,
               [](HostileScene const& s) { PlantFifo(s.directory / ".epi-recon.lock"); },
               {"the lock file [<dir>/.epi-recon.lock] is a FIFO, not a regular file"}),
    // Header values: a declared size is checked against the file before anything is
    // allocated for it, and a reader's message without a file gets the Pfile's name.
    HostileRow("RampTableLargerThanVrgfDat", HostileRoad::Pfile,
               [](HostileScene const& s)
               { PokeHostileHeader<std::int32_t>(s.input, HostileVrgfXResOffset, 1 << 24); },
               {"<dir>/vrgf.dat", "rdb_hdr_vrgfxres", "16777216", "needs 1342177280 bytes",
                "the file holds 1280. Unexpected end of file when reading ramp sampling "
                "kernel."}),
    HostileRow("FrameLargerThanTheFile", HostileRoad::Pfile,
               [](HostileScene const& s)
               { PokeHostileHeader<std::int16_t>(s.input, HostileViewsOffset, 32767); },
               {"Pfile [<input>] has bad format: one frame of rdb_hdr_da_yres 32767 views"}),
    HostileRow("SliceCount", HostileRoad::Pfile,
               [](HostileScene const& s)
               { PokeHostileHeader<std::uint16_t>(s.input, HostileSlicesOffset, 65532); },
               {"Pfile [<input>]: ", "Index 2048 for data acq table entry is out of bounds"}),
    HostileRow("PointSize", HostileRoad::Pfile,
               [](HostileScene const& s)
               { PokeHostileHeader<std::int16_t>(s.input, HostilePointSizeOffset, -1); },
               {"Pfile [<input>]: ", "Pfile point size value -1 is not valid."}),
    HostileRow("ScanDate", HostileRoad::Pfile,
               [](HostileScene const& s)
               { PokeHostileText(s.input, HostileScanDateOffset, "AB/CD/EFGH"); },
               {"Pfile [<input>]: ", "bad lexical cast"}),
    // The archive itself.
    HostileRow("ArchiveIsAFifo", HostileRoad::ArchiveFirstPass,
               [](HostileScene const& s) { PlantFifo(s.input); },
               {"archive <input> could not be opened", "it is a FIFO, not a regular file."}),
    HostileRow("ArchiveIsADirectory", HostileRoad::ArchiveFirstPass,
               [](HostileScene const& s) { PlantDirectory(s.input); },
               {"archive <input> could not be opened", "it is a directory, not a regular file."}),
    HostileRow(
        "ArchiveTheUserMayNotRead", HostileRoad::ArchiveFirstPass,
        [](HostileScene const& s)
        {
          fs::permissions(s.directory, fs::perms(0755));
          fs::permissions(s.input, fs::no_perms);
        },
        {"archive <input> could not be opened", "Permission denied."}, true),
    // Its damaged members, read in either pass.
    HostileRow("ArchivedFilesTagMismatch", HostileRoad::ArchiveFirstPass,
               [](HostileScene const& s)
               {
                 EditHostileArchiveMember(s.input, "ArchiveMetaData/ArchivedFiles.xml",
                                          "t = t.replace(b'</item>', b'</itemx>', 1)");
               },
               {"ScanArchive [<input>]: ", "XML start/end tag mismatch"}),
    HostileRow("ArchivedFilesCut", HostileRoad::ArchiveFirstPass,
               [](HostileScene const& s) {
                 EditHostileArchiveMember(s.input, "ArchiveMetaData/ArchivedFiles.xml",
                                          "t = t[:len(t) // 2]");
               },
               {"ScanArchive [<input>]: ", "input stream error"}),
    HostileRow("DownloadDataTagMismatch", HostileRoad::ArchiveFirstPass,
               [](HostileScene const& s) {
                 EditHostileArchiveMember(s.input, "DownloadData.xml",
                                          "t = t.replace(b'</px>', b'</pz>', 1)");
               },
               {"DownloadData.xml of archive <input>", "XML start/end tag mismatch"}),
    HostileRow(
        "SegmentElementPastItsEnd", HostileRoad::ArchiveImagePass,
        [](HostileScene const& s)
        { EditHostileArchiveMember(s.input, "Acquisition/scan_Block1_Segment0", "t[0:8] = 255"); },
        {"ScanArchive [<input>]: ", "acquisition segment scan_Block1_Segment0",
         "past the segment's end"}),
    // Side files of the archive's passes.
    HostileRow("ResultHeaderIsAFifo", HostileRoad::ArchiveImagePass,
               [](HostileScene const& s) { PlantFifo(s.directory / "cfls" / "res.hdr"); },
               {"<dir>/cfls/res.hdr", "it is a FIFO, not a regular file"}),
    HostileRow(
        "CalibrationIsGarbage", HostileRoad::ArchiveFirstPass,
        [](HostileScene const& s)
        {
          fs::path const calibration = s.directory / s.archive->CalibrationName();
          fs::create_directories(calibration.parent_path());
          VoTest::WriteFile(calibration, std::string(5000, '\x5a'));
        },
        {"Error reading Parax Calibration file '<dir>/4711/Parax-Coil7-Repetition0001.h5', "
         "because ",
         "is not a valid HDF5 file"},
        false, [](VoTest::ScanArchiveSpec& spec) { spec.calibrationInArchive = false; }),
    HostileRow(
        "GradwarpCoefficientsAreADirectory", HostileRoad::ArchiveImagePass,
        [](HostileScene const& s) { PlantDirectory(s.directory / "gw_coils.dat"); },
        {"<dir>/gw_coils.dat", "It is a directory, not a regular file"}, false,
        [](VoTest::ScanArchiveSpec& spec) { spec.coefficientsInArchive = false; }),
};

// Rows are named by their names in the failures' reports.
void PrintTo(HostileCase const& row, std::ostream* stream)
{
  *stream << row.name;
}

class EpiHostileInputs : public testing::TestWithParam<HostileCase>
{
};

TEST_P(EpiHostileInputs, TheRunEndsWithALineThatNamesTheFileAndTheProblem)
{
  HostileCase const& row = GetParam();
  if (row.asAnotherUser && ::geteuid() != 0)
  {
    GTEST_SKIP() << "only root runs the program as another user";
  }
  VoTest::TempDirectory const directory("vo-epi-hostile-");
  HostileScene scene;
  scene.directory = directory.Path();
  std::unique_ptr<VoTest::SyntheticScanArchive> archive;
  if (row.road == HostileRoad::Pfile || row.road == HostileRoad::PfileNoReference)
  {
    scene.input = VoTest::SyntheticEpiScan(HostilePfileSpec(row.road == HostileRoad::Pfile))
                      .Write(scene.directory);
  }
  else
  {
    VoTest::ScanArchiveSpec spec;
    if (row.archiveSpec)
    {
      row.archiveSpec(spec);
    }
    archive.reset(new VoTest::SyntheticScanArchive(spec));
    scene.input = archive->Write(scene.directory);
    scene.archive = archive.get();
    if (row.road == HostileRoad::ArchiveImagePass)
    {
      fs::create_directories(scene.directory / "cfls");
      archive->RunScript("res", {(scene.directory / "cfls" / "res").string()});
    }
  }
  row.plant(scene);
  if (row.road == HostileRoad::ArchiveImagePass)
  {
    // The record of the archive as planted: the image pass takes this folder as its own.
    EpiAppTest::RecordFirstPass(*archive, scene.input);
  }

  std::vector<std::string> arguments = {VO_EPI_RECON_PROGRAM, "--file", scene.input.string()};
  if (row.asAnotherUser)
  {
    // The program and the sanitizers' settings where that user can read them: the checkout
    // may lie in a folder that only its owner enters.
    arguments.front() = EpiAppTest::CopyEpiRecon(scene.directory).string();
    arguments = VoTest::AsAnotherUser(arguments, scene.directory);
  }
  VoTest::ProcessResult const result = VoTest::RunProgram(arguments);
  ASSERT_FALSE(result.timedOut) << "the run did not end: " << result.output;
  EXPECT_EQ(1, result.exitCode) << result.output;
  std::string const last = EpiAppTest::LastLine(result.output);
  EXPECT_THAT(last, testing::StartsWith("Runtime Exception! ")) << result.output;
  for (std::string const& word : row.words)
  {
    EXPECT_THAT(last, testing::HasSubstr(HostileExpanded(word, scene)));
  }
}

INSTANTIATE_TEST_SUITE_P(EpiHostileInputsTest, EpiHostileInputs, testing::ValuesIn(HostileCases),
                         [](testing::TestParamInfo<HostileCase> const& info)
                         { return std::string(info.param.name); });

}  // namespace
