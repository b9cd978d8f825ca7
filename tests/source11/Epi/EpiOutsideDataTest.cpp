// HDF5 inputs whose data lie in other files: a dataset with external raw storage, a virtual
// dataset over another file's dataset, an external link to another file's dataset. The library
// would follow each by itself, from a path that the input names; the program reads every HDF5
// file from its own bytes only, and refuses such an input naming the file, the object and what
// it refers to, before the other file is opened and without writing anything from it.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "source11/Epi/EpiAppTestSupport.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;

// Rewrites datasets so that their data lie in other files. Each argument "FILE|SUFFIX|KIND|OUTSIDE"
// names the file, the dataset (the first whose path ends with the suffix) and how: "external"
// (raw storage in OUTSIDE), "virtual" (a virtual dataset over the dataset "data" of OUTSIDE) or
// "link" (an external link to it). The data stay the same, so that a reader that follows the
// reference reads what it would have read. Prints each dataset's path, a line each.
char const* const MoveOutside = R"(
import sys, h5py, numpy as np
for argument in sys.argv[1:]:
    path, suffix, kind, outside = argument.split('|')
    with h5py.File(path, 'r+') as f:
        names = []
        f.visititems(lambda n, o: names.append(n) if isinstance(o, h5py.Dataset) and n.endswith(suffix) else None)
        name = names[0]
        data = f[name][()]
        del f[name]
        if kind == 'external':
            raw = np.ascontiguousarray(data).tobytes()
            with open(outside, 'wb') as o:
                o.write(raw)
            f.create_dataset(name, data.shape, data.dtype, external=[(outside, 0, len(raw))])
        else:
            with h5py.File(outside, 'w') as o:
                o.create_dataset('data', data=data)
            if kind == 'virtual':
                layout = h5py.VirtualLayout(shape=data.shape, dtype=data.dtype)
                layout[...] = h5py.VirtualSource(outside, 'data', shape=data.shape)
                f.create_virtual_dataset(name, layout)
            else:
                f[name] = h5py.ExternalLink(outside, 'data')
    print(name)
)";

// The paths that the run's log shows opened.
std::set<std::string> OpenedPaths(fs::path const& log)
{
  std::set<std::string> opened;
  std::ifstream in(log.string());
  for (std::string line; std::getline(in, line);)
  {
    if (line.compare(0, 5, "open ") == 0)
    {
      opened.insert(line.substr(5));
    }
  }
  return opened;
}

class EpiOutsideData : public EpiAppTest::EpiAppFixture
{
};

TEST_F(EpiOutsideData, DataKeptInAnotherFileAreRefusedUnread)
{
  enum class Place
  {
    SideFile,     // an archived file that the first pass restores beside the archive
    Segment,      // an acquisition segment, read by the image pass
    Calibration,  // the Parax calibration beside the archive, read through the file reader
  };
  struct Row
  {
    char const* kind;
    Place place;
  };
  std::vector<Row> rows;
  for (char const* kind : {"external", "virtual", "link"})
  {
    for (Place place : {Place::SideFile, Place::Segment, Place::Calibration})
    {
      rows.push_back({kind, place});
    }
  }
  // One archive with the calibration inside, one with the calibration beside it: each case
  // folder is a copy of one.
  VoTest::ScanArchiveSpec withCalibration;
  VoTest::ScanArchiveSpec calibrationBeside;
  calibrationBeside.calibrationInArchive = false;
  VoTest::SyntheticScanArchive const inside(withCalibration);
  VoTest::SyntheticScanArchive const beside(calibrationBeside);
  fs::path const staged[] = {Dir() / "inside", Dir() / "beside"};
  for (fs::path const& folder : staged)
  {
    fs::create_directories(folder);
  }
  fs::path const archiveName = inside.Write(staged[0]).filename();
  beside.Write(staged[1]);
  beside.WriteCalibration(staged[1]);
  std::vector<std::string> edits = {"/usr/bin/python3", "-c", MoveOutside};
  auto const folderOf = [this](std::size_t n)
  {
    return Dir() / ("case" + std::to_string(n));
  };
  auto const outsideOf = [this](std::size_t n)
  {
    return Dir() / ("out" + std::to_string(n)) / "private.bin";
  };
  auto const editedOf = [&](std::size_t n)
  {
    return rows[n].place == Place::Calibration ? folderOf(n) / beside.CalibrationName()
                                               : folderOf(n) / archiveName;
  };
  for (std::size_t n = 0; n < rows.size(); ++n)
  {
    fs::copy(staged[rows[n].place == Place::Calibration ? 1 : 0], folderOf(n),
             fs::copy_options::recursive);
    fs::create_directories(outsideOf(n).parent_path());
    char const* const suffix = rows[n].place == Place::SideFile  ? "gw_coils.dat"
                               : rows[n].place == Place::Segment ? "scan_Block1_Segment0"
                                                                 : "SensitivityRatios";
    edits.push_back(editedOf(n).string() + "|" + suffix + "|" + rows[n].kind + "|" +
                    outsideOf(n).string());
  }
  VoTest::ProcessResult const moved = VoTest::RunProgram(edits);
  ASSERT_EQ(0, moved.exitCode) << moved.output;
  std::vector<std::string> const objects = EpiAppTest::Lines(moved.output, "");
  ASSERT_EQ(rows.size(), objects.size()) << moved.output;

  for (std::size_t n = 0; n < rows.size(); ++n)
  {
    Row const& row = rows[n];
    static char const* const places[] = {"a side file", "a segment", "the calibration"};
    SCOPED_TRACE(std::string(row.kind) + " in " + places[static_cast<int>(row.place)]);
    fs::path const folder = folderOf(n);
    fs::path const outside = outsideOf(n);
    fs::path const archive = folder / archiveName;
    fs::path const edited = editedOf(n);
    std::string const& object = objects[n];
    fs::path const log = Dir() / ("calls" + std::to_string(n) + ".log");
    std::vector<std::string> const logged = {"VO_CALL_LOG=" + log.string()};
    std::map<std::string, std::string> before = EpiAppTest::FolderContents(folder);
    VoTest::ProcessResult refused = EpiAppTest::RunEpiReconPreloaded(archive, logged);
    // Nothing of the first pass's reads lies outside: its maps are written, and the image pass
    // meets the segment.
    if (row.place == Place::Segment)
    {
      ASSERT_EQ(0, refused.exitCode) << refused.output;
      inside.RunScript("res", {(folder / "cfls" / "res").string()});
      before = EpiAppTest::FolderContents(folder);
      refused = EpiAppTest::RunEpiReconPreloaded(archive, logged);
    }
    EXPECT_EQ(1, refused.exitCode) << refused.output;
    std::string const stored = edited.string();
    std::string const refusal = std::string(row.kind) == "link"
                                    ? "HDF5 file [" + stored + "] links [" + object +
                                          "] to object [data] of another file [" +
                                          outside.string() + "] (an external link)"
                                : std::string(row.kind) == "virtual"
                                    ? "HDF5 file [" + stored + "] keeps dataset [" + object +
                                          "] as a view of dataset [data] of file [" +
                                          outside.string() + "] (a virtual dataset)"
                                    : "HDF5 file [" + stored + "] keeps dataset [" + object +
                                          "] in another file [" + outside.string() + "]";
    EXPECT_THAT(EpiAppTest::LastLine(refused.output),
                testing::HasSubstr(refusal + ": only data stored in the file itself is read."));
    EXPECT_EQ(0u, OpenedPaths(log).count(outside.string())) << "the outside file was opened";
    // The first pass restores the archive's own side files before it reads the calibration.
    std::vector<std::string> written = {".epi-recon.lock"};
    if (row.place == Place::Calibration)
    {
      written.push_back("gw_coils.dat");
    }
    std::sort(written.begin(), written.end());
    std::vector<std::string> const found =
        EpiAppTest::DifferentFiles(before, EpiAppTest::FolderContents(folder));
    EXPECT_EQ(row.place == Place::Segment ? std::vector<std::string>{} : written, found);
  }
}

}  // namespace
