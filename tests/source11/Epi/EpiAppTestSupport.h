// The setting of the EPI application tests: a private directory that is the input and output
// application-data directory, synthetic scans written into it, standard output captured, and
// the outside readers (bart, the system Python) run on the files the pipelines write.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/AnonymizationPolicy.h"
#include "Common/Path.h"
#include "Legacy/Pfile.h"
#include "System/Trace/TraceTestSupport.h"
#include "System/Utilities/FileDigest.h"
#include "System/Utilities/TemporarySiblingFile.h"
#include "source11/Epi/ExportRecord.h"
#include "support/BackgroundProcess.h"
#include "support/ChildProcess.h"
#include "support/Pfile/SyntheticEpiScan.h"
#include "support/Pfile/SyntheticScanArchive.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace EpiAppTest
{

// Replaces the buffer of std::cout for one scope and keeps what was written (a locked buffer,
// the trace printer drained on both ends).
using CapturedOutput = VoSystemTest::CoutCapture;

// The lines of a text that begin with the prefix (the trace printer writes to the same
// stream at any time).
inline std::vector<std::string> Lines(std::string const& text, std::string const& prefix)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
  {
    if (line.compare(0, prefix.size(), prefix) == 0)
    {
      lines.push_back(line);
    }
  }
  return lines;
}

inline VoTest::ProcessResult Bart(std::vector<std::string> arguments)
{
  arguments.insert(arguments.begin(), "/usr/bin/bart");
  return VoTest::RunProgram(arguments);
}

// The exported files of a diffusion export, their extents and the header values, as numpy
// reads them. Arguments: the export directory, the average names joined by commas, the
// extents "XxYxC" and the ten header values joined by commas.
inline char const* ExportCheck()
{
  return R"(
import sys, os, numpy as np
cfls, names, dims, header = sys.argv[1], sys.argv[2].split(','), sys.argv[3], sys.argv[4]
def read(base):
    with open(base + '.hdr') as f:
        lines = f.read().split('\n')
    shape = [int(x) for x in lines[lines.index('# Dimensions') + 1].split()]
    data = np.fromfile(base + '.cfl', dtype=np.complex64)
    assert data.size == np.prod(shape), (base, data.size, shape)
    return shape, data
found = sorted(f[:-4] for f in os.listdir(cfls) if f.endswith('.hdr'))
assert found == sorted(names + ['headerIn']), (found, names)
want = [int(x) for x in dims.split('x')]
for name in names:
    shape, _ = read(os.path.join(cfls, name))
    assert shape[:3] == want and all(x == 1 for x in shape[3:]), (name, shape)
shape, values = read(os.path.join(cfls, 'headerIn'))
assert shape[:3] == [10, 1, 1], shape
assert np.all(values.imag == 0), values
assert list(values.real) == [float(x) for x in header.split(',')], (list(values.real), header)
print('export ok')
)";
}

// Compares every slice's and channel's coefficients in a reference file with the expected
// ones (ExpectedCoefficients), within a tolerance, and the best channel of every slice.
// Arguments: the file, the expectation and the tolerance.
inline char const* CoefficientCheck()
{
  return R"(
import sys, json, h5py, numpy as np
path, expected, tolerance = sys.argv[1], json.loads(sys.argv[2]), float(sys.argv[3])
f = h5py.File(path, 'r')
worst = 0.0
for s, channels in enumerate(expected['linear']):
    for c, want in enumerate(channels):
        g = f['slice_%d/channel_%d' % (s, c)]
        for name, key in (('LinearCoefficients', 'linear'), ('ConstantCoefficients', 'constant')):
            got = g[name][()]
            diff = np.max(np.abs(got - np.array(expected[key][s][c], dtype=np.float32)))
            worst = max(worst, diff)
            assert diff <= tolerance, (s, c, name, diff, got[:4], expected[key][s][c][:4])
assert list(f['ChannelsWithMaxSnr'][()]) == expected['best'], list(f['ChannelsWithMaxSnr'][()])
print('worst', worst)
)";
}

// The coefficients a reference file of the scan's errors should hold (slice-major lists of
// channel-major lists of views) and the best channel of every slice, as JSON.
inline std::string ExpectedCoefficients(VoTest::SyntheticEpiScan const& scan,
                                        std::vector<int> const& best)
{
  VoTest::EpiScanSpec const& spec = scan.Spec();
  auto const list = [&](bool linear)
  {
    std::string text = "[";
    for (int s = 0; s < spec.slices; ++s)
    {
      text += (s ? ",[" : "[");
      for (int c = 0; c < spec.channels; ++c)
      {
        text += (c ? ",[" : "[");
        for (int v = 0; v < spec.yRes; ++v)
        {
          float const value =
              linear ? scan.ExpectedLinear(s, c, v) : scan.ExpectedConstant(s, c, v);
          text += (v ? "," : "") + std::to_string(value);
        }
        text += "]";
      }
      text += "]";
    }
    return text + "]";
  };
  std::string bestText = "[";
  for (std::size_t s = 0; s < best.size(); ++s)
  {
    bestText += (s ? "," : "") + std::to_string(best[s]);
  }
  return "{\"linear\":" + list(true) + ",\"constant\":" + list(false) + ",\"best\":" + bestText +
         "]}";
}

// The base names "P<p>_S<s>_Nex<n>" of every average the diffusion export writes, in the
// order of writing.
inline std::vector<std::string> ExportedAverages(VoTest::SyntheticEpiScan const& scan)
{
  std::vector<std::string> names;
  for (int p = scan.FirstImagePhase(); p < scan.Phases(); ++p)
  {
    for (int s = 0; s < scan.Spec().slices; ++s)
    {
      for (int n = 0; n < scan.Averages(p); ++n)
      {
        names.push_back("P" + std::to_string(p) + "_S" + std::to_string(s) + "_Nex" +
                        std::to_string(n));
      }
    }
  }
  return names;
}

// The last line of a run that went through.
inline std::string const Complete = "EPI Recon Complete";

// The last line of a run's output that is not empty: its verdict.
inline std::string LastLine(std::string const& output)
{
  std::istringstream in(output);
  std::string last;
  for (std::string line; std::getline(in, line);)
  {
    if (!line.empty())
    {
      last = line;
    }
  }
  return last;
}

// How a run under a memory limit ended: complete (status 0, the complete line last), or refused
// (status 1, a "Runtime Exception! ..." line last that names the limit, "ulimit -v 300000").
struct LimitVerdict
{
  bool completed;
  bool refused;
};
inline LimitVerdict VerdictUnderLimit(int exitCode, std::string const& output,
                                      std::string const& limit)
{
  std::string const last = LastLine(output);
  return {exitCode == 0 && last == Complete, exitCode == 1 &&
                                                 last.rfind("Runtime Exception! ", 0) == 0 &&
                                                 last.find(limit) != std::string::npos};
}

// How a run of the program ended once its verdict was out (RunToItsEnd).
struct RunEnd
{
  std::string output;           // standard output
  std::string errors;           // standard error
  bool verdictPrinted = false;  // a line that begins with one of the verdicts
  bool endedInBound = false;    // it ended by itself within the bound after that line
  int exitCode = -1;            // -1 where it was killed or ended by a signal
  int signal = 0;
};

// Runs the command (the program, or a shell that execs it) in the background, its standard
// output and standard error into the files "<name>.out" and "<name>.err" of the directory, until
// its standard output holds a line that begins with one of the verdicts, or it ends (killed, as
// a hang, after the last guard). From that line on it has the bound to end by itself, and is
// killed after it.
inline RunEnd RunToItsEnd(std::vector<std::string> const& command,
                          boost::filesystem::path const& directory, std::string const& name,
                          std::vector<std::string> const& verdicts, std::chrono::seconds bound)
{
  boost::filesystem::path const outputFile = directory / (name + ".out");
  boost::filesystem::path const errorFile = directory / (name + ".err");
  boost::filesystem::remove(outputFile);
  boost::filesystem::remove(errorFile);
  int const output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (output < 0)
  {
    throw std::runtime_error("RunToItsEnd: cannot make " + outputFile.string());
  }
  VoTest::BackgroundProcess run(command, output, errorFile);
  ::close(output);
  RunEnd end;
  auto const verdictOut = [&]
  {
    std::istringstream in(VoTest::ReadFile(outputFile));
    for (std::string line; std::getline(in, line) && !in.eof();)
    {
      for (std::string const& verdict : verdicts)
      {
        if (line.compare(0, verdict.size(), verdict) == 0)
        {
          return true;
        }
      }
    }
    return false;
  };
  VoTest::WaitUntil([&] { return verdictOut() || !run.Running(); });
  end.verdictPrinted = verdictOut();
  if (end.verdictPrinted)
  {
    auto const deadline = std::chrono::steady_clock::now() + bound;
    while (run.Running() && std::chrono::steady_clock::now() < deadline)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  end.endedInBound = end.verdictPrinted && !run.Running();
  end.exitCode = run.Stop(std::chrono::milliseconds(0), SIGKILL);
  end.signal = run.Signal();
  end.output = VoTest::ReadFile(outputFile);
  end.errors = VoTest::ReadFile(errorFile);
  return end;
}

// The paths below the directory (relative to it) whose names are those of the system's
// temporary files and folders.
inline std::vector<std::string> TemporaryNames(boost::filesystem::path const& directory)
{
  std::vector<std::string> found;
  for (std::string const& name : VoTest::ListTree(directory))
  {
    if (VoSystem::TemporarySiblingFile::IsSiblingName(
            boost::filesystem::path(name).filename().string()))
    {
      found.push_back(name);
    }
  }
  return found;
}

// Every regular file below the directory (not through a link) with its bytes.
inline std::map<std::string, std::string> FolderContents(boost::filesystem::path const& directory)
{
  std::map<std::string, std::string> files;
  for (std::string const& name : VoTest::ListTree(directory))
  {
    boost::filesystem::path const path = directory / name;
    if (boost::filesystem::is_regular_file(boost::filesystem::symlink_status(path)))
    {
      files[name] = VoTest::ReadFile(path);
    }
  }
  return files;
}

// The names of the files that differ between two sets of files (missing ones included).
inline std::vector<std::string> DifferentFiles(std::map<std::string, std::string> const& a,
                                               std::map<std::string, std::string> const& b)
{
  std::vector<std::string> names;
  for (auto const& file : a)
  {
    auto const other = b.find(file.first);
    if (other == b.end() || other->second != file.second)
    {
      names.push_back(file.first);
    }
  }
  for (auto const& file : b)
  {
    if (a.count(file.first) == 0)
    {
      names.push_back(file.first);
    }
  }
  return names;
}

// A small diffusion Pfile with its integrated reference: one T2 and one diffusion average of
// two slices and two channels, 32 x 32.
inline VoTest::EpiScanSpec SmallDiffusionSpec()
{
  VoTest::EpiScanSpec spec;
  spec.xRes = spec.yRes = 32;
  spec.slices = 2;
  spec.channels = 2;
  spec.t2Nexes = 1;
  spec.directions = 1;
  spec.nexTable = {1};
  return spec;
}

// A written Pfile opened as the pipelines take it, not anonymized.
inline boost::shared_ptr<VoRecon::Legacy::Pfile> Open(boost::filesystem::path const& path)
{
  VoRecon::AnonymizationPolicy const policy(VoRecon::AnonymizationPolicy::Mode::None, 1, "", "");
  return VoRecon::Legacy::Pfile::Create(path, VoRecon::Legacy::Pfile::AllNoException, policy);
}

inline std::string Joined(std::vector<std::string> const& texts)
{
  std::string joined;
  for (std::string const& text : texts)
  {
    joined += (joined.empty() ? "" : ",") + text;
  }
  return joined;
}

// Writes into "cfls" beside the archive (made where it is missing) the record that the archive's
// first pass writes there: its scan and the digest of its file. Returns the folder.
inline boost::filesystem::path RecordFirstPass(VoTest::SyntheticScanArchive const& scan,
                                               boost::filesystem::path const& archive)
{
  boost::filesystem::path const cfls = archive.parent_path() / "cfls";
  boost::filesystem::create_directories(cfls);
  VoRecon::Epi::RecordExportInput(cfls, archive,
                                  VoRecon::Epi::IdentityOfScan(*scan.DownloadData(), true),
                                  VoSystem::FileDigest::OfFile(archive));
  return cfls;
}

// Changes one byte in the middle of the acquisition stream's first segment of the archive, in
// place: another archive of the same size and header, whose digest differs.
inline void FlipOneAcquisitionByte(boost::filesystem::path const& archive)
{
  VoTest::ProcessResult const flipped = VoTest::RunPython(
      "import sys, h5py\n"
      "with h5py.File(sys.argv[1], 'r') as f:\n"
      "    d = f['Acquisition/scan_Block1_Segment0']\n"
      "    at = d.id.get_offset() + d.shape[0] // 2\n"
      "with open(sys.argv[1], 'r+b') as f:\n"
      "    f.seek(at)\n"
      "    b = f.read(1)\n"
      "    f.seek(at)\n"
      "    f.write(bytes([b[0] ^ 1]))\n",
      {archive.string()});
  EXPECT_EQ(0, flipped.exitCode) << flipped.output;
}

class EpiAppFixture : public testing::Test
{
protected:
  void SetUp() override
  {
    VoRecon::Path::Initialize();
    VoRecon::Path::InputAppData(myDir.Path(), VoSystem::SetPathOption::NoCheck);
    VoRecon::Path::OutputAppData(myDir.Path(), VoSystem::SetPathOption::NoCheck);
  }

  boost::filesystem::path const& Dir() const { return myDir.Path(); }
  boost::filesystem::path Cfls() const { return myDir.Path() / "cfls"; }

  VoTest::TempDirectory myDir{"vo-epi-app-"};
};

#ifdef VO_EPI_RECON_PROGRAM
// The program under test with these arguments (killed, as a hang, after the last guard).
inline VoTest::ProcessResult RunEpiRecon(std::vector<std::string> arguments)
{
  arguments.insert(arguments.begin(), VO_EPI_RECON_PROGRAM);
  return VoTest::RunProgram(arguments);
}

// The program under test on one input file.
inline VoTest::ProcessResult RunEpiReconOn(boost::filesystem::path const& input)
{
  return RunEpiRecon({"--file", input.string()});
}

#ifdef VO_SWAP_AT_RUN_STEPS
// The program on one input with the object preloaded that acts at steps of the run, as the
// assignments say ("VO_SWAP_AT_LOCK=FROM|TO", "VO_CALL_LOG=FILE", ...;
// tests/support/Preload/SwapAtRunSteps.cpp).
inline VoTest::ProcessResult RunEpiReconPreloaded(boost::filesystem::path const& input,
                                                  std::vector<std::string> const& assignments)
{
  std::vector<std::string> command = {"/usr/bin/env",
                                      std::string("LD_PRELOAD=") + VO_SWAP_AT_RUN_STEPS};
  command.insert(command.end(), assignments.begin(), assignments.end());
  command.insert(command.end(), {VO_EPI_RECON_PROGRAM, "--file", input.string()});
  return VoTest::RunProgram(command);
}

// "NAME=FIRST|SECOND", a step's assignment.
inline std::string StepAssignment(std::string const& name, std::string const& first,
                                  std::string const& second)
{
  return name + "=" + first + "|" + second;
}
#endif

// Copies the program, one file, into the directory, where another user can run it. Returns the
// copy.
inline boost::filesystem::path CopyEpiRecon(boost::filesystem::path const& directory)
{
  boost::filesystem::copy_file(VO_EPI_RECON_PROGRAM, directory / "epi-recon");
  return directory / "epi-recon";
}
#endif

}  // namespace EpiAppTest
