/*
 * Implements the scan archive on top of the generic archive. File names are built and recognised
 * from one shared prefix and the archive extension. Initialize declares the three program options
 * through a shared once flag, then reads them to set the compression level and the enabled state.
 * Acquisition segments and the storage metadata document are kept as entries under the
 * "Acquisition" root. Saves take the archive's recursive mutex and return at once when the archive
 * is disabled, while loads and removes go straight to the base archive. Create constructs an
 * archive and initializes it in one step.
 */
#include "Common/ScanArchive.h"

#include <boost/make_shared.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/AcquisitionStorage.h"
#include "Common/ArchiveDocuments.h"
#include "Common/ArchiveHeader.h"
#include "Common/PrepData.h"
#include "Common/ProgramOptions.h"
#include "Common/ReconException.h"
#include "System/Utilities/CodeLocation.h"
#include "System/Utilities/DateTime.h"
#include "System/Utilities/ProgramOptions.h"

namespace fs = boost::filesystem;

namespace VoRecon
{

namespace
{

char const* const EnableKey = "VoRecon.EnableScanArchive";
char const* const DisableKey = "VoRecon.DisableScanArchive";
char const* const CompressionKey = "VoRecon.ScanArchiveCompressionLevel";

// Shared by BuildFileName and IsArchiveFilePath; changing it changes both the names written and
// the names recognised.
std::string const FilePrefix = "ScanArchive";

// Shared by every instance's Initialize to guard the declaration of the three options.
ProgramOptions::OnceFlag ScanArchiveOptionsFlag;

}  // namespace

ScanArchive::ScanArchive() {}

ScanArchive::ScanArchive(fs::path const& path, VoSystem::Archive::Mode mode)
    : Archive(path, mode, 1, false)
{
}

ScanArchive::~ScanArchive() {}

bool ScanArchive::IsArchiveFilePath(fs::path const& path)
{
  // The extension test runs first. The prefix test then looks at the last path element only, so a
  // directory named "ScanArchive" does not make "/ScanArchive/other.h5" match.
  if (path.extension().string() != Extension())
  {
    return false;
  }
  std::string const name = path.filename().string();
  // The size test turns away names shorter than the prefix, such as "Scan.h5", before the
  // comparison.
  return name.size() >= FilePrefix.size() && name.compare(0, FilePrefix.size(), FilePrefix) == 0;
}

std::string ScanArchive::BuildFileName(std::string const& scanName,
                                       boost::posix_time::ptime const& time)
{
  // substr keeps at most 16 characters and takes a shorter name whole; for "AxialT2Weighted_Brain"
  // it keeps "AxialT2Weighted_".
  return FilePrefix + "_" + scanName.substr(0, 16) + "_" + VoSystem::IsoDateTime(time, 3) +
         Extension();
}

boost::shared_ptr<ScanArchive> ScanArchive::Create(fs::path const& path,
                                                   VoSystem::Archive::Mode mode)
{
  boost::shared_ptr<ScanArchive> const archive = boost::make_shared<ScanArchive>(path, mode);
  // Construction alone does not read the options; Initialize, called here, applies the compression
  // level and the enable switches.
  archive->Initialize();
  return archive;
}

void ScanArchive::SetupProgramOptions()
{
  namespace po = boost::program_options;
  po::options_description group;
  group.add_options()(EnableKey, po::bool_switch(), "Enable Scan Archive")(
      DisableKey, po::bool_switch(), "Disable Scan Archive. Overrides EnableScanArchive.")(
      CompressionKey, po::value<unsigned int>(), "Scan Archive Compression Level");
  VoSystem::ProgramOptions().AddOptions(group);
}

void ScanArchive::Initialize()
{
  // Declares the options before they are read, so the Get and SwitchEnabled calls below look up
  // declared keys.
  ScanArchiveOptionsFlag.Run(&ScanArchive::SetupProgramOptions);
  VoSystem::ProgramOptions const options;
  unsigned int level = 0;
  // Without the option, the level set by the constructor stays.
  if (options.Get(CompressionKey, level))
  {
    Compression(level);
  }
  // The disable switch wins when both are set; with neither, nothing here enables the archive.
  if (options.SwitchEnabled(EnableKey) && !options.SwitchEnabled(DisableKey))
  {
    Enable();
  }
}

fs::path const& ScanArchive::AcquisitionRoot()
{
  static fs::path const root("Acquisition");
  return root;
}

fs::path const& ScanArchive::StorageMetaDataEntry()
{
  // Yields "Acquisition/StorageMetaData.xml".
  static fs::path const entry = AcquisitionRoot() / "StorageMetaData.xml";
  return entry;
}

void ScanArchive::SaveAcquisitionSegment(void const* data, unsigned long size,
                                         fs::path const& segment)
{
  // The lock is taken before the enabled test, so the test and the save happen under one hold of
  // the mutex.
  boost::recursive_mutex::scoped_lock lock(Mutex());
  if (!IsEnabled())
  {
    return;
  }
  // A segment "0001" is stored as "Acquisition/0001".
  Save(data, size, AcquisitionRoot() / segment, VoSystem::Archive::Type::Binary, false);
}

void ScanArchive::LoadAcquisitionSegment(fs::path const& segment, VoSystem::ByteBuffer& buffer,
                                         std::uint64_t maximumBytes)
{
  // Loads neither lock nor check the enabled state; what happens on a disabled or closed archive
  // is left to the base archive's Load.
  Load(AcquisitionRoot() / segment, buffer, maximumBytes);
}

void ScanArchive::LoadAcquisitionSegment(fs::path const& segment, fs::path const& targetFile)
{
  Load(AcquisitionRoot() / segment, targetFile);
}

void ScanArchive::RemoveAcquisitionSegment(fs::path const& segment)
{
  Remove(AcquisitionRoot() / segment);
}

void ScanArchive::SaveAcquisitionStorage(boost::shared_ptr<AcquisitionStorage const> const& storage,
                                         bool replace)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  if (!IsEnabled())
  {
    return;
  }
  // A null storage is refused only when the archive is enabled; a disabled archive has already
  // returned above.
  if (!storage)
  {
    throw ReconException(VO_CODE_LOCATION, "No acquisition storage to save in archive %s.",
                         Path().string(), false);
  }
  SaveText(ArchiveDocuments::Write(storage), StorageMetaDataEntry(), replace);
}

boost::shared_ptr<AcquisitionStorage> ScanArchive::LoadAcquisitionStorage()
{
  // Only the parsing below is wrapped, so a failure of LoadText itself reaches the caller without
  // passing through DocumentError.
  std::string const text = LoadText(StorageMetaDataEntry());
  boost::shared_ptr<AcquisitionStorage> storage;
  try
  {
    storage = ArchiveDocuments::ReadAcquisitionStorage(text);
  }
  catch (std::exception const& error)
  {
    // The parser's message is reported against the metadata entry's path.
    DocumentError(VO_CODE_LOCATION, StorageMetaDataEntry(), error.what());
  }
  if (!storage)
  {
    DocumentError(VO_CODE_LOCATION, StorageMetaDataEntry(),
                  "the document holds no acquisition storage");
  }
  return storage;
}

void ScanArchive::SavePrepData(PrepData const& prep)
{
  boost::recursive_mutex::scoped_lock lock(Mutex());
  if (!IsEnabled())
  {
    return;
  }
  // Built first: prep data that cannot make a header are refused before anything is stored.
  boost::shared_ptr<ArchiveHeader const> const header =
      boost::make_shared<ArchiveHeader>("ScanArchive", prep);
  // The download data are stored first, then the header paired with the original header.
  SaveDownloadData(prep.ScanDownloadData(), false);
  SaveHeader(header, prep.OriginalHeader());
}

}  // namespace VoRecon
