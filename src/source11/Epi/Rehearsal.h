// The program's entry point and its dispatch: the command line handed to the option store,
// the one input file resolved, its directory made the input and output application-data
// directory, and the input run through the pipeline that its kind, or the option `pipeline`,
// selects.
#pragma once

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
// The input's parent directory as the input and the output application-data directory.
void SetPathsToInputFileDirectory(boost::filesystem::path const& input);
// Opens the Pfile and runs the pipeline of the dispatch table.
void RunPfileRehearsalPipeline(boost::filesystem::path const& input);

// Whether the path names a ScanArchive: a file name of at least 11 characters beginning with
// "ScanArchive" and the extension ".h5", both compared case-sensitively.
bool IsScanArchiveInput(boost::filesystem::path const& input);
// The ScanArchive road of the dispatch.
void RunScanArchiveRehearsalPipeline(boost::filesystem::path const& input);

// Registers the serialization of the classes that the program's archives hold.
void RegisterSerialization();
// Resizes the process-wide "Error" and "Critical" trace rings to their configured sizes. They
// are made before the command line is known; once it is, and when "VoSystem.Trace.LoadConfig"
// is on, their ".NumberEntries" and ".BufferSize" keys take effect.
void ConfigureProcessWideTraceBuffers();

// The whole program: every step inside one handler. Returns the exit status: 0 after a normal
// run (also when no pipeline matched), 1 after an exception.
int EpiReconMain(int argc, char const* const* argv);

}  // namespace Epi
}  // namespace VoRecon
