// The program's entry point and its dispatch: the command line handed to the option store,
// the one input file resolved, its directory made the input and output application-data
// directory, and the input run through the pipeline that its kind, or the option `pipeline`,
// selects.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

namespace VoRecon
{
namespace Epi
{

// Registers the options `file`, `pfile` and `pipeline` with the option store.
void AddOptions();
// The input path from `file` (which wins) or `pfile`; the usage text and the reconstruction
// exception when neither is given, the exception when nothing exists at the path.
boost::filesystem::path InputFilePath();
// The input's directory (InputDirectory: "." for a bare file name) as the input and the output
// application-data directory.
void SetPathsToInputFileDirectory(boost::filesystem::path const& input);
// What the dispatch of a Pfile did: ran a pipeline (also one with nothing to do), or found
// nothing to reconstruct (no pipeline named or matched, or a ScanArchive pipeline forced on a
// Pfile).
enum class DispatchOutcome
{
  Ran,
  NothingToReconstruct,
};

// The outcome of a dispatch, and where no pipeline was named or matched, the run's last line,
// which says why: the unknown name and the names there are, the input and its scan type, or the
// input and the ScanArchive pipeline forced on it.
struct DispatchResult
{
  DispatchOutcome outcome;
  std::string reason;
};

// The exit status of a run that found nothing to reconstruct.
constexpr int ExitNothingToReconstruct = 2;

// Opens the Pfile and, once it is read as one, locks its directory for the run, removes what a
// killed run left there and runs the pipeline of the dispatch table.
DispatchResult RunPfileRehearsalPipeline(boost::filesystem::path const& input);

// Whether the path names a ScanArchive: a file name of at least 11 characters beginning with
// "ScanArchive" and the extension ".h5", both compared case-sensitively.
bool IsScanArchiveInput(boost::filesystem::path const& input);
// The ScanArchive road of the dispatch: once the archive is open, its directory is locked for
// the run and what a killed run left there is removed, as for a Pfile.
void RunScanArchiveRehearsalPipeline(boost::filesystem::path const& input);

// Registers the serialization of the classes that the program's archives hold.
void RegisterSerialization();
// Resizes the process-wide "Error" and "Critical" trace rings to their configured sizes. They
// are made before the command line is known; once it is, and when "VoSystem.Trace.LoadConfig"
// is on, their ".NumberEntries" and ".BufferSize" keys take effect.
void ConfigureProcessWideTraceBuffers();

// The whole program: every step inside one handler, the input directory locked for the run
// once the input is recognised.
// Returns the exit status: 0 after a complete run, 1 after an exception, 2 when there was
// nothing to reconstruct; a run interrupted by SIGINT or SIGTERM ends by that signal.
int EpiReconMain(int argc, char const* const* argv);

}  // namespace Epi
}  // namespace VoRecon
