#include "source11/Epi/Rehearsal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/shared_ptr.hpp>

#include "Arrays/ArrayHolders.h"
#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "Common/AnonymizationPolicy.h"
#include "Common/Path.h"
#include "Common/ReconException.h"
#include "Common/ScanArchive.h"
#include "Control/ProcessingControl.h"
#include "Epi/PhaseCorrectionReferenceFile.h"
#include "Epi/RvControlSource.h"
#include "Legacy/Pfile.h"
#include "Legacy/RvControlSource.h"
#include "Legacy/RvDownloadData.h"
#include "Math/LinearAlgebra/Lapack.h"
#include "System/Exceptions/ExceptionBase.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TracePrinter.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/PathRegistry.h"
#include "System/Utilities/ProgramOptions.h"
#include "source11/Epi/EpiDiffusionRecon.h"
#include "source11/Epi/EpiReferenceScanRecon.h"
#include "source11/Epi/EpiScanArchiveRecon.h"
#include "source11/Epi/Interruption.h"
#include "source11/Epi/MemoryLimit.h"
#include "source11/Epi/ProcessTrace.h"
#include "source11/Epi/RunDirectory.h"
#include "source11/Epi/RunLock.h"

namespace VoRecon
{
namespace Epi
{

namespace
{

using VoRecon::Legacy::Pfile;

// How long the verdict waits for the trace lines queued before it: far above what the printer
// needs, bounded for a standard output that nobody reads.
boost::posix_time::time_duration const TraceDrainBound = boost::posix_time::seconds(30);

// The run's own traced lines are printed before its verdict, whatever standard output is: the
// printer thread writes them on its own schedule.
void PrintQueuedTraceLines()
{
  try
  {
    boost::shared_ptr<VoSystem::TracePrinter> const& printer = VoSystem::TracePrinter::Instance();
    if (printer)
    {
      printer->Drain(TraceDrainBound);
    }
  }
  catch (std::exception const&)
  {
    // No printer could be made (a memory limit left no room for its thread): nothing is queued.
  }
  std::cout << std::flush;
  std::cerr << std::flush;
}

// The verdict: the run's last line.
void PrintVerdict(std::string const& line)
{
  TakeVerdict();
  PrintQueuedTraceLines();
  std::cout << (line + '\n') << std::flush;
}

// One row of the Pfile dispatch: the option value that forces it, the scan type that selects
// it without the option, and what it runs.
struct PipelineRow
{
  char const* name;
  bool (*selects)(Pfile const& pfile);
  DispatchResult (*run)(boost::shared_ptr<Pfile> const& pfile);
};

DispatchResult const Ran{DispatchOutcome::Ran, std::string()};

// A pipeline that matches and has nothing to do for this program.
DispatchResult RunNothing(boost::shared_ptr<Pfile> const&)
{
  return Ran;
}

// The option names the ScanArchive road, which a Pfile does not take: the two lines that say
// so, and the run's last line, which names the file and the option.
DispatchResult ExplainScanArchiveOption(boost::shared_ptr<Pfile> const& pfile)
{
  PrintQueuedTraceLines();
  std::cout << "The input file does not appear to be a scan archive, but the scan archive "
               "pipeline option was specified."
            << std::endl;
  std::cout << "ScanArchive input files must have the text \"ScanArchive\" in their filename and "
               "an extension of \".h5\""
            << std::endl;
  return DispatchResult{DispatchOutcome::NothingToReconstruct,
                        "The input [" + pfile->File().string() +
                            "] is a Pfile, not a ScanArchive (\"ScanArchive*.h5\"): --pipeline "
                            "EpiScanArchiveRecon does not take it."};
}

DispatchResult RunDiffusion(boost::shared_ptr<Pfile> const& pfile)
{
  EpiDiffusionRecon(pfile);
  return Ran;
}

DispatchResult RunReferenceScan(boost::shared_ptr<Pfile> const& pfile)
{
  EpiReferenceScanRecon(pfile);
  return Ran;
}

// The rows in the order they are tried.
PipelineRow const PipelineTable[] = {
    {"EpiDiffusionRecon", [](Pfile const& p) { return p.IsDiffusionEpi(); }, &RunDiffusion},
    {"EpiMultiPhaseRecon",
     [](Pfile const& p) { return p.IsMultiPhaseEpi() || p.IsFunctionalMri(); }, &RunNothing},
    {"EpiReferenceScanRecon", [](Pfile const& p) { return p.IsEpiRefScan(); }, &RunReferenceScan},
    {"EpiRecon", [](Pfile const& p) { return p.IsEpi(); }, &RunNothing},
    {"EpiScanArchiveRecon", nullptr, &ExplainScanArchiveOption},
};

// The run's last line where no row of the table matches: the name that none has and the names
// there are, or the input and its scan type (no row's predicate holds, so not even IsEpi: the
// raw header's data format lacks the EPI bit).
std::string NoPipelineReason(boost::optional<std::string> const& pipeline, Pfile const& pfile,
                             boost::filesystem::path const& input)
{
  if (pipeline)
  {
    std::string names;
    std::size_t const count = sizeof(PipelineTable) / sizeof(PipelineTable[0]);
    for (std::size_t i = 0; i < count; ++i)
    {
      names += (i == 0 ? "" : i + 1 == count ? " and " : ", ") + std::string(PipelineTable[i].name);
    }
    return "No pipeline is named \"" + *pipeline + "\": the pipelines are " + names + ".";
  }
  return "The input [" + input.string() +
         "] is a Pfile of a scan that is not EPI (rdb_hdr_data_format " +
         std::to_string(pfile.DownloadData()->RawHeader().rdb_hdr_data_format) +
         "): no pipeline takes it.";
}

// The path keys that the ScanArchive road points at the archive's directory before it restores
// the archive's side files.
bool IsArchiveDirectoryKey(std::string const& key)
{
  return key == VoRecon::Path::InputAppDataKey() || key == VoRecon::Path::InputExamDataKey() ||
         key == VoRecon::Path::ScannerConfigKey();
}

ProcessTrace MatrixLibraryTrace("EpiMatrixLibrary");

// One line where the matrix library's calls run one at a time because its claims of work
// buffers do not pass through this program (a library found first through LD_LIBRARY_PATH that
// was linked so, or another BLAS): the export's products then wait for each other, so the run
// is slower, with the same results.
void ReportMatrixLibrary()
{
  if (VoMath::Lapack::LibraryBufferClaims() != VoMath::Lapack::BufferClaims::Unseen)
  {
    return;
  }
  std::string const file = VoMath::Lapack::LibraryFile();
  MatrixLibraryTrace.Buffer().Trace(
      VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
      "The matrix library [%s] claims its work buffers where this program does not see it: its "
      "calls run one at a time, slower, with the same results.",
      file.empty() ? std::string("unknown") : file);
}

// The run stopped at a signal; its temporary files are gone with the stack. Ends the process by
// the same signal.
int EndInterrupted()
{
  int const signal = InterruptingSignal();
  PrintVerdict(InterruptionLine(signal));
  return EndBySignal(signal);
}

}  // namespace

void AddOptions()
{
  namespace po = boost::program_options;
  po::options_description description("EPI Recon options");
  description.add_options()("file", po::value<std::string>(),
                            "Specify input file (Pfile or ScanArchive) to run. The pfile option "
                            "should be omitted from the command line if this option is used.")(
      "pfile", po::value<std::string>(), "Specify pfile to run.")(
      "pipeline", po::value<std::string>(), "Specify pipeline to run.");
  VoSystem::ProgramOptions().AddOptions(description);
}

boost::filesystem::path InputFilePath()
{
  VoSystem::ProgramOptions const options;
  boost::optional<std::string> const pfile = options.Get<std::string>("pfile");
  boost::optional<std::string> const file = options.Get<std::string>("file");
  std::string input;
  if (file)
  {
    input = *file;
  }
  else if (pfile)
  {
    input = *pfile;
  }
  else
  {
    options.PrintUsage();
    throw ReconException(VO_CODE_LOCATION,
                         "No input file specified! Use '--file' on the command line.", false);
  }
  // "doesn't exist" only where nothing is at the path; otherwise the system's reason (a loop of
  // links, a folder the user may not enter, ...).
  struct stat status;
  if (::stat(input.c_str(), &status) != 0)
  {
    int const reason = errno;
    if (reason == ENOENT && ::lstat(input.c_str(), &status) != 0 && errno == ENOENT)
    {
      throw ReconException(VO_CODE_LOCATION, "Pfile [%s] doesn't exist!", input, false);
    }
    if (reason == ENOENT)
    {
      throw ReconException(VO_CODE_LOCATION,
                           "Cannot open the input [%s]: it is a symbolic link to a file that "
                           "does not exist.",
                           input, false);
    }
    throw ReconException(VO_CODE_LOCATION, "Cannot open the input [%s]: %s.", input,
                         std::string(std::strerror(reason)), false);
  }
  return boost::filesystem::path(input);
}

void SetPathsToInputFileDirectory(boost::filesystem::path const& input)
{
  boost::filesystem::path const directory = InputDirectory(input);
  VoRecon::Path::InputAppData(directory, VoSystem::SetPathOption::NoCheck);
  VoRecon::Path::OutputAppData(directory, VoSystem::SetPathOption::NoCheck);
}

namespace
{

// A shortage of memory met while the input was read, as its own kind (a caller that catches
// std::bad_alloc still does), with the input's name in its text.
class InputMemoryShortage : public std::bad_alloc
{
public:
  explicit InputMemoryShortage(std::string text) : myText(std::move(text)) {}
  char const* what() const noexcept override { return myText.c_str(); }

private:
  std::string myText;
};

// Whether a failure's text names the input or a file in the input's directory (a side file,
// "ref.h5", an output): such a text says already which file it was.
bool NamesInputOrSideFile(std::string const& text, boost::filesystem::path const& input,
                          std::string const& directory)
{
  return text.find(input.string()) != std::string::npos ||
         (!directory.empty() && (text.find(directory + "/") != std::string::npos ||
                                 text.find("[" + directory + "]") != std::string::npos));
}

// Runs one road. A failure whose text names no file gets the input's name in front of it
// ("Pfile [<input>]: <the reader's or the library's text>"): the one place where a reader's
// exception that knows no file name is told which file it was reading. An interruption by a
// signal, and a failure that names its file, pass unchanged.
template <class Road>
auto NamingTheInput(char const* kind, boost::filesystem::path const& input,
                    boost::filesystem::path const& directory, Road&& road) -> decltype(road())
{
  std::string const name = std::string(kind) + " [" + input.string() + "]: ";
  // An interruption, and a text that names its file already, pass unchanged.
  auto const passes = [&input, &directory](std::string const& text)
  {
    return InterruptingSignal() != 0 || NamesInputOrSideFile(text, input, directory.string());
  };
  try
  {
    return road();
  }
  catch (std::bad_alloc const& error)
  {
    if (passes(error.what()))
    {
      throw;
    }
    throw InputMemoryShortage(name + error.what());
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    if (passes(error.Message()))
    {
      throw;
    }
    throw ReconException(VO_CODE_LOCATION, "%s%s", name, error.Message(), false);
  }
  catch (std::exception const& error)
  {
    if (passes(error.what()))
    {
      throw;
    }
    throw ReconException(VO_CODE_LOCATION, "%s%s", name, std::string(error.what()), false);
  }
  catch (...)
  {
    if (InterruptingSignal() != 0)
    {
      throw;
    }
    throw ReconException(VO_CODE_LOCATION, "%san error of unknown kind.", name, false);
  }
}

}  // namespace

DispatchResult RunPfileRehearsalPipeline(boost::filesystem::path const& input)
{
  boost::filesystem::path const directory = InputDirectory(input);
  return NamingTheInput(
      "Pfile", input, directory,
      [&input, &directory]
      {
        boost::shared_ptr<Pfile> pfile;
        {
          VoRecon::AnonymizationPolicy const policy(
              VoRecon::AnonymizationPolicy::Mode::FromProgramOptions, 0, "", "");
          pfile = Pfile::Create(input, Pfile::AllNoException, policy);
        }
        // A Pfile: its directory is this run's until the run ends.
        RunLock const lock(directory);
        RemoveLeftovers(directory, {});
        boost::optional<std::string> const pipeline =
            VoSystem::ProgramOptions().Get<std::string>("pipeline");
        for (PipelineRow const& row : PipelineTable)
        {
          bool const matches =
              pipeline ? *pipeline == row.name : row.selects && row.selects(*pfile);
          if (matches)
          {
            return row.run(pfile);
          }
        }
        PrintQueuedTraceLines();
        std::cout << "Could not determine EPI rehearsal pipeline to run. Use the --pipeline "
                     "option to force a given EPI pipeline to run"
                  << std::endl;
        VoSystem::ProgramOptions().PrintUsage();
        return DispatchResult{DispatchOutcome::NothingToReconstruct,
                              NoPipelineReason(pipeline, *pfile, input)};
      });
}

bool IsScanArchiveInput(boost::filesystem::path const& input)
{
  return VoRecon::ScanArchive::IsArchiveFilePath(input);
}

void RunScanArchiveRehearsalPipeline(boost::filesystem::path const& input)
{
  // The directory is found once, here: the lock, the clean-up and both passes use it.
  boost::filesystem::path const directory = InputDirectory(input);
  NamingTheInput(
      "ScanArchive", input, directory,
      [&input, &directory]
      {
        boost::shared_ptr<VoRecon::ScanArchive> const archive =
            VoRecon::ScanArchive::Create(input, VoSystem::Archive::Mode::Load);
        try
        {
          // A ScanArchive once it opens and holds download data; then its directory is this
          // run's until the run ends. The side files that it restores there are among the
          // run's outputs.
          if (!archive->HasEntry(VoRecon::ScanArchive::DownloadDataEntry()))
          {
            throw ReconException(VO_CODE_LOCATION, "ScanArchive [%s] holds no download data (%s).",
                                 input.string(), VoRecon::ScanArchive::DownloadDataEntry().string(),
                                 false);
          }
          RunLock const lock(directory);
          std::vector<boost::filesystem::path> sideFiles;
          for (std::pair<std::string, boost::filesystem::path> const& file : archive->SavedFiles())
          {
            if (IsArchiveDirectoryKey(file.first))
            {
              sideFiles.push_back(file.second);
            }
          }
          RemoveLeftovers(directory, sideFiles);
          EpiScanArchiveRecon(archive, directory);
        }
        catch (...)
        {
          // A file cut short or written over while it was read gives errors of every kind
          // (zeros where a structure should be, a missing entry): the change is what the last
          // line says.
          if (InterruptingSignal() == 0)
          {
            RequireArchiveUnchanged(*archive);
          }
          throw;
        }
      });
}

void RegisterSerialization()
{
  MDArray::RegisterArrayHolders();
  VoRecon::Control::RegisterProcessingControlSerialization();
  VoRecon::Legacy::RegisterLegacySerialization();
  VoRecon::Epi::RegisterReferenceFileHolder();
  VoRecon::Legacy::RegisterControlSourceHolders();
  VoRecon::Epi::RegisterEpiControlSourceHolders();
  VoRecon::Cartesian2D::RegisterRetrospectivePhaseCorrectionHolders();
}

void ConfigureProcessWideTraceBuffers()
{
  if (!VoSystem::TraceBufferBase::ConfigPresent())
  {
    return;
  }
  for (boost::shared_ptr<VoSystem::TraceBuffer> const& buffer :
       {VoSystem::TraceBuffer::ErrorBuffer(), VoSystem::TraceBuffer::CriticalBuffer()})
  {
    boost::recursive_mutex::scoped_lock lock(buffer->Mutex());
    buffer->LoadConfig();
    buffer->PopulateList();
  }
}

int EpiReconMain(int argc, char const* const* argv)
{
  CatchInterruptions();
  try
  {
    // Every library call on its caller's thread, the BLAS library's idle team stopped before it
    // takes processors from the run, and its calls one at a time where its work buffers are
    // claimed where this program does not see them; under a memory limit once the room for its
    // first buffer is known.
    PrepareForMemoryLimit();
    ReportMatrixLibrary();
    RegisterSerialization();
    {
      VoSystem::ProgramOptions const options;
      options.SetupCommandLine(argc, argv);
    }
    ConfigureProcessWideTraceBuffers();
    AddOptions();
    boost::filesystem::path const input = InputFilePath();
    SetPathsToInputFileDirectory(input);
    DispatchResult dispatch{DispatchOutcome::Ran, std::string()};
    if (IsScanArchiveInput(input))
    {
      RunScanArchiveRehearsalPipeline(input);
    }
    else
    {
      dispatch = RunPfileRehearsalPipeline(input);
    }
    if (InterruptingSignal() != 0)
    {
      return EndInterrupted();
    }
    if (dispatch.outcome == DispatchOutcome::NothingToReconstruct)
    {
      if (!dispatch.reason.empty())
      {
        PrintVerdict(dispatch.reason);
      }
      return ExitNothingToReconstruct;
    }
    PrintVerdict("EPI Recon Complete");
    return 0;
  }
  catch (std::bad_alloc const& exception)
  {
    if (InterruptingSignal() != 0)
    {
      return EndInterrupted();
    }
    // Under a memory limit the line says which.
    std::string const limit = MemoryLimitNote();
    PrintVerdict("Runtime Exception! " + std::string(exception.what()) +
                 (limit.empty() ? std::string() : ": the run needs more memory" + limit + "."));
  }
  catch (std::exception const& exception)
  {
    if (InterruptingSignal() != 0)
    {
      return EndInterrupted();
    }
    PrintVerdict("Runtime Exception! " + std::string(exception.what()));
  }
  catch (...)
  {
    if (InterruptingSignal() != 0)
    {
      return EndInterrupted();
    }
    PrintVerdict("Unknown Runtime Exception!");
  }
  // Someone at a terminal reads the message before the window may close; a batch run goes on.
  // A signal ends the wait, as it ends any program waiting at a terminal.
  if (::isatty(STDIN_FILENO))
  {
    int const signal = EndAtOnceOnInterruption();
    if (signal != 0)
    {
      return EndBySignal(signal);
    }
    std::getchar();
  }
  return 1;
}

}  // namespace Epi
}  // namespace VoRecon
