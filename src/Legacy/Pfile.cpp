// Opening a scan's Pfiles: the read mode and its option, the header read through the caller's
// file, the naming and opening of the other acquisitions' files, and raw reads by acquisition.

#include "Legacy/Pfile.h"

#include <atomic>
#include <cstdio>

#include <boost/numeric/conversion/cast.hpp>
#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Common/Path.h"
#include "Common/ReconException.h"
#include "Legacy/HeaderValue.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Threading/Singleton.h"
#include "System/Utilities/ByteBuffer.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Legacy
{

namespace
{

typedef VoSystem::CommonExceptionBaseT<ReconExceptionInfo> ReconException;

// Initialize reads both keys, and InitializeProgramOptions registers them once per process.
char const* const ReadModeKey = "VoRecon.Legacy.PfileAcqReadMode";
char const* const CacheDataKey = "VoRecon.Legacy.PfileCacheData";

// The option's words and the modes they choose, in the order they are compared.
struct ReadModeWord
{
  char const* word;
  Pfile::PfileReadMode mode;
};
// Words are compared exactly, so case matters. AllNoExceptionUncompressed has no word: the option
// can never choose it, although a caller can pass it to the constructor.
ReadModeWord const ReadModeWords[] = {{"Raw", Pfile::Raw},
                                      {"Single", Pfile::Single},
                                      {"All", Pfile::All},
                                      {"AllNoException", Pfile::AllNoException}};

}  // namespace

// Both factories return shared ownership. Construction reads the header and may open other files,
// so they throw whatever the constructor throws.
boost::shared_ptr<Pfile> Pfile::Create(boost::filesystem::path const& file, PfileReadMode mode,
                                       ::VoRecon::AnonymizationPolicy const& policy)
{
  return boost::make_shared<Pfile>(file, mode, policy);
}

boost::shared_ptr<Pfile> Pfile::Create(boost::filesystem::path const& file,
                                       boost::shared_ptr<RvControlSource> const& source,
                                       PfileReadMode mode,
                                       ::VoRecon::AnonymizationPolicy const& policy)
{
  return boost::make_shared<Pfile>(file, source, mode, policy);
}

// When no control source is given, a new default one is created, and ReadHeader initializes it
// from this file's header.
Pfile::Pfile(boost::filesystem::path const& file, PfileReadMode mode,
             ::VoRecon::AnonymizationPolicy const& policy)
    : Pfile(file, boost::make_shared<RvControlSource>(), mode, policy)
{
}

// Every count starts at zero and every table starts empty. Initialize, run last, sets them from
// the options and the header.
Pfile::Pfile(boost::filesystem::path const& file, boost::shared_ptr<RvControlSource> const& source,
             PfileReadMode mode, ::VoRecon::AnonymizationPolicy const& policy)
    : sliceTable(),
      volumeCompressionMatrix(),
      readers(),
      sliceNumbers(),
      mySliceNumberList(),
      diffusionNexes(),
      calibrationNexes(),
      file(file),
      trace(Trace()),
      downloadData(boost::make_shared<RvDownloadData>()),
      controlSource(source),
      reader(),
      sampleType(VoRecon::DataSampleType::Sample16),
      readMode(mode),
      anonymizationPolicy(policy),
      passSize(0),
      channelPassSize(0),
      sampleSize(0),
      viewSize(0),
      viewsPerChannel(0),
      runNumber(0),
      passCount(0),
      slicesPerPass(0),
      echoCount(0),
      channelCount(0),
      uncompressedChannelCount(0),
      yRes(0),
      xRes(0),
      phaseCount(0),
      repetitions(0),
      diffusionDirections(0),
      t2Nex(0),
      multiPhaseType(0),
      passesPerPhase(0),
      slicesPerPhase(0),
      passesInOneFile(false),
      flipEvenEchoes(false),
      flipOddEchoes(false),
      cacheData(false),
      volumeCompression(false)
{
  Initialize();
}

Pfile::~Pfile() {}

void Pfile::Initialize()
{
  // The options are registered once per process, before any Pfile reads them.
  OnceInitFlag().Run(&Pfile::InitializeProgramOptions);
  {
    VoRecon::ProgramOptions const options;
    // The option store's lock is held while both keys are checked and read.
    boost::recursive_mutex::scoped_lock lock(options.Impl().Lock());
    if (options.Impl().Has(ReadModeKey))
    {
      // A set read-mode option overrides the mode passed to the constructor, and an unknown word
      // throws.
      std::string const value = *options.Impl().Get<std::string>(ReadModeKey);
      bool known = false;
      for (ReadModeWord const& word : ReadModeWords)
      {
        if (value == word.word)
        {
          readMode = word.mode;
          known = true;
          break;
        }
      }
      if (!known)
      {
        throw ReconException(VO_CODE_LOCATION,
                             "VoRecon.Legacy.PfileAcqReadMode of %s is not valid. Please use "
                             "'Single', 'All', or 'AllNoException'",
                             value, true);
      }
    }
    if (options.Impl().Has(CacheDataKey))
    {
      cacheData = *options.Impl().Get<bool>(CacheDataKey);
    }
  }

  // The main reader is created after the options are read because it takes the cache flag. It
  // serves acquisition 0.
  reader = boost::make_shared<PfileReader>(file, cacheData, anonymizationPolicy,
                                           PfileReader::CurrentRevision());
  readers[0] = reader;

  ReadHeader();
  DeriveCounts();
  CheckFrameFitsTheData();

  // When every pass is in this one file, each acquisition shares the main reader whatever the
  // mode. Otherwise, except in Raw or Single mode or for a Pellan scan, each further acquisition
  // opens its own file. In the remaining cases only acquisition 0 has a reader.
  if (passCount > 1)
  {
    if (passesInOneFile)
    {
      for (int a = 1; a < passCount; ++a)
      {
        readers[static_cast<unsigned int>(a)] = reader;
      }
    }
    else if (readMode != Raw && readMode != Single && !downloadData->IsPellan())
    {
      OpenMultiAcq();
    }
  }

  DeriveSliceNumbers();
}

void Pfile::ReadHeader()
{
  // The header is read into a buffer of its exact size and adjusted by ModifyHeader before
  // downloadData takes it. The source file is set before Initialize, so anything that reads
  // SourceFile during initialization sees this file. The control source and the slice table then
  // initialize from the completed download data.
  VoSystem::ByteBuffer bytes(sizeof(_POOL_HEADER));
  _POOL_HEADER& header = *reinterpret_cast<_POOL_HEADER*>(bytes.Data());
  reader->ReadHeader(header);
  ModifyHeader(header.rdb_hdr_rec);
  downloadData->SourceFile(file);
  downloadData->Initialize(header);
  controlSource->Initialize(downloadData);
  sliceTable.Initialize(*downloadData);
}

_RDB_HEADER_REC const& Pfile::RawHeader() const
{
  return downloadData->RawHeader();
}

int Pfile::SliceCount() const
{
  // Throws if the number of slices does not fit an int.
  return boost::numeric_cast<int>(sliceNumbers.size());
}

bool Pfile::IsEpi() const
{
  return downloadData->IsEpi();
}

bool Pfile::IsDiffusionEpi() const
{
  return downloadData->IsDiffusionEpi();
}

bool Pfile::IsMultiPhaseEpi() const
{
  return downloadData->IsMultiPhaseEpi();
}

bool Pfile::IsFunctionalMri() const
{
  return downloadData->IsFunctionalMri();
}

bool Pfile::IsEpiRefScan() const
{
  return downloadData->IsEpiRefScan();
}

std::vector<unsigned int> Pfile::OpenAcquisitions() const
{
  // An acquisition whose file failed to open under a no-exception mode has no reader, so it does
  // not appear in this list.
  std::vector<unsigned int> acquisitions;
  for (auto const& entry : readers)
  {
    acquisitions.push_back(entry.first);
  }
  return acquisitions;
}

boost::shared_ptr<VoRecon::Control::ProcessingControl> Pfile::CreateQuorvantaProcessingControl()
    const
{
  return controlSource->CreateQuorvantaProcessingControl();
}

// The name is P, the number padded to five digits, then .7: 123 gives P00123.7, and 1234567 gives
// P1234567.7.
boost::filesystem::path Pfile::BuildPath(boost::filesystem::path const& directory,
                                         std::uint32_t number)
{
  char name[32];
  std::snprintf(name, sizeof(name), "P%05u.7", static_cast<unsigned int>(number));
  return directory / name;
}

boost::filesystem::path Pfile::BuildPath(std::uint32_t number)
{
  // Without a directory, the configured input raw-data directory is used.
  VoRecon::Path::Initialize();
  return BuildPath(VoRecon::Path::InputRawData(), number);
}

void Pfile::RequireNonZero(long long value, char const* field) const
{
  // Callers use this check before dividing by the value.
  if (value == 0)
  {
    throw ReconException(VO_CODE_LOCATION, "Pfile [%s] has bad format (zero %s).", file.string(),
                         field, false);
  }
}

std::uint32_t Pfile::AcquisitionFileNumber(long long number) const
{
  // A negative number, or one above 32 bits, throws the header overflow that names this field.
  return HeaderValue<std::uint32_t>(*downloadData, number,
                                    "the acquisition's file number (from rdb_hdr_run_int)");
}

boost::filesystem::path Pfile::BuildStandardPfilePath(
    int acquisition, boost::filesystem::path const& directory) const
{
  _RDB_HEADER_REC const& header = RawHeader();
  // The table has zip times nslices rows, and a zip factor below 1 counts as 1. With several
  // phases the rows are split evenly per phase. The phase is acquisition / passes per phase, and
  // the pass within it is the remainder.
  long long const zip = std::max<long long>(header.rdb_hdr_zip_factor, 1);
  long long const slices = zip * header.rdb_hdr_nslices;
  long long entries = slices;
  long long base = 0;
  long long pass = acquisition;
  if (header.rdb_hdr_nphases > 1)
  {
    // When nphases exceeds npasses, passes per phase is zero, and this check throws before the
    // division by it.
    RequireNonZero(header.rdb_hdr_npasses / header.rdb_hdr_nphases,
                   "passes per phase (rdb_hdr_npasses / rdb_hdr_nphases)");
    long long const passesOfPhase = header.rdb_hdr_npasses / header.rdb_hdr_nphases;
    entries = slices / header.rdb_hdr_nphases;
    base = (acquisition / passesOfPhase) * entries;
    pass = acquisition % passesOfPhase;
  }
  // Only the first part of the table is searched, and the phase offset is added to the file number
  // afterwards. Example: nslices 24, zip 1, 2 phases, 4 passes, acquisition 3. Rows 0 to 11 are
  // searched for pass 1, and a first match at row i names run + 12 + i.
  for (long long i = 0; i < entries; ++i)
  {
    if (downloadData->DataAcqTableEntry(static_cast<std::uint64_t>(i)).pass_number == pass)
    {
      return BuildPath(directory, AcquisitionFileNumber(runNumber + base + i));
    }
  }
  // If no row in the searched part has this pass, no name can be built, and a recon exception is
  // thrown.
  throw ReconException(VO_CODE_LOCATION, "Could not determine Pfile name for Acquisition[%d]",
                       acquisition, true);
}

boost::filesystem::path Pfile::BuildDiffusionEpiPfilePath(
    int acquisition, boost::filesystem::path const& directory) const
{
  long long number = 0;
  // For type 1 multi-phase EPI, acquisitions lie repetitions numbers apart: run 100, 3 repetitions
  // and acquisition 2 give 106. Otherwise acquisitions are grouped by passes per phase, and each
  // group lies slicesPerPhase numbers apart. Run 100, 2 passes per phase, 10 slices per phase and
  // acquisition 3 give 100 + 10 + 1 = 111.
  if (downloadData->IsMultiPhaseEpi() && multiPhaseType == 1)
  {
    number = runNumber + static_cast<long long>(acquisition) * repetitions;
  }
  else
  {
    RequireNonZero(passesPerPhase, "passes per phase");
    number = runNumber + static_cast<long long>(acquisition / passesPerPhase) * slicesPerPhase +
             acquisition % passesPerPhase;
  }
  return BuildPath(directory, AcquisitionFileNumber(number));
}

boost::filesystem::path Pfile::BuildQuiselPfilePath(int acquisition,
                                                    boost::filesystem::path const& directory) const
{
  _RDB_HEADER_REC const& header = RawHeader();
  // The run, the acquisition and the pass count are each checked as 32-bit unsigned values. The
  // step is nslices / npasses in integer division, multiplied in 64 bits: run 500, nslices 30, 3
  // passes and acquisition 2 give 520.
  std::uint32_t const run = HeaderValue<std::uint32_t>(*downloadData, runNumber, "rdb_hdr_run_int");
  std::uint32_t const index = boost::numeric_cast<std::uint32_t>(acquisition);
  std::uint32_t const passes =
      HeaderValue<std::uint32_t>(*downloadData, header.rdb_hdr_npasses, "rdb_hdr_npasses");
  RequireNonZero(passes, "rdb_hdr_npasses");
  std::uint64_t const number =
      std::uint64_t(run) + std::uint64_t(index) * (header.rdb_hdr_nslices / passes);
  return BuildPath(directory, AcquisitionFileNumber(static_cast<long long>(number)));
}

void Pfile::OpenMultiAcq()
{
  // The other acquisitions' files are looked for in the main file's directory. Naming follows the
  // scan type in this order: diffusion or multi-phase EPI, then Quisel, then the standard table
  // search.
  boost::filesystem::path const directory = file.parent_path();
  for (int a = 1; a < passCount; ++a)
  {
    boost::filesystem::path path;
    if (downloadData->IsDiffusionEpi() || downloadData->IsMultiPhaseEpi())
    {
      path = BuildDiffusionEpiPfilePath(a, directory);
    }
    else if (downloadData->IsQuisel())
    {
      path = BuildQuiselPfilePath(a, directory);
    }
    else
    {
      path = BuildStandardPfilePath(a, directory);
    }
    // Errors while building a name occur outside this try block, so they throw in every mode.
    try
    {
      readers[static_cast<unsigned int>(a)] = boost::make_shared<PfileReader>(
          path, cacheData, anonymizationPolicy, PfileReader::CurrentRevision());
    }
    catch (...)
    {
      // In the no-exception modes, a file that fails to open is traced and left without a reader.
      // The other modes stop at the first such file.
      if (readMode == AllNoException || readMode == AllNoExceptionUncompressed)
      {
        trace->Buffer().Trace(VoSystem::TraceLevel::Notice, VO_CODE_LOCATION,
                              "Could not open Pfile [%s] for Acquisition[%d]. Read attempts on "
                              "this acquistion will fail!",
                              path.string(), a);
        continue;
      }
      throw ReconException(VO_CODE_LOCATION, "Could not open Pfile [%s] for Acquisition[%d]",
                           path.string(), a, true);
    }
  }
}

void Pfile::ReadData(std::uint64_t offset, std::uint64_t bytes, void* buffer,
                     std::uint32_t acquisition) const
{
  ReadPiece(offset, bytes, buffer, acquisition, "request");
}

boost::shared_ptr<VoSystem::Trace> const& Pfile::Trace()
{
  // The trace is created once, on first use, and is shared by all Pfiles. The atomic hint and
  // CreateSingletonOnce guard its creation when several threads get there at once.
  static boost::shared_ptr<VoSystem::Trace> inst_handle;
  static std::atomic<bool> inst_hint(VoSystem::StaticMutex::AtomicInitValue());
  return VoSystem::CreateSingletonOnce(
      inst_handle, inst_hint,
      [] { return boost::shared_ptr<VoSystem::Trace>(new VoSystem::Trace("Pfile")); });
}

void Pfile::InitializeProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group;
  // The two keys are registered as a string value and a bool value, under the same names that
  // Initialize reads.
  group.add_options()(ReadModeKey, po::value<std::string>(),
                      "Specify Pfile file Acq read mode: 'Single', 'All', or 'AllNoException'.")(
      CacheDataKey, po::value<bool>(), "Specify if Pfile should pre-fetch and cache data.");
  VoRecon::ProgramOptions().AddOptions(group);
}

VoRecon::ProgramOptions::OnceFlag& Pfile::OnceInitFlag()
{
  // The function-local static gives the process a single flag, created on the first call.
  static VoRecon::ProgramOptions::OnceFlag flag;
  return flag;
}

}  // namespace Legacy
}  // namespace VoRecon
