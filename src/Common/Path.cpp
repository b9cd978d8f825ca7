/*
 * Maps each of the 21 path keys to a group and registers all of them once per process behind a
 * double-checked atomic flag. Get and Set both call Initialize before touching the base store, so
 * the first access of any kind does the registration. Registration also constructs a
 * reconstruction option handle, which loads the option files first. The group setters walk the key
 * table and set, in table order, each key whose group matches. The named accessors wrap Get or Set
 * with one fixed key.
 */
#include "Common/Path.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "Common/ProgramOptions.h"

namespace VoRecon
{

namespace
{

// Which group setter sets a key.
enum class Group
{
  // Six of the 21 rows are None; neither group setter reaches them.
  None,
  Input,
  Output
};

struct KeyRow
{
  std::string const& (*key)();
  Group group;
};

// Registration order; the group setters set their keys in this order too.
KeyRow const KeyTable[] = {
    {&Path::AppRootKey, Group::None},
    {&Path::ArchiveRootKey, Group::Output},
    {&Path::AcquisitionRootKey, Group::Output},
    {&Path::HomeKey, Group::None},
    {&Path::ImagesKey, Group::Output},
    {&Path::InputAppDataKey, Group::Input},
    {&Path::InputExamDataKey, Group::Input},
    {&Path::InputRawDataKey, Group::Input},
    {&Path::InputLogDataKey, Group::Input},
    {&Path::InputSystemCalibrationKey, Group::Input},
    {&Path::InputTestDataRootKey, Group::None},
    {&Path::OutputAppDataKey, Group::Output},
    {&Path::OutputExamDataKey, Group::Output},
    {&Path::OutputRawDataKey, Group::Output},
    {&Path::OutputSystemCalibrationKey, Group::Output},
    {&Path::OutputTestDataRootKey, Group::None},
    {&Path::ProcessingLogsKey, Group::Output},
    {&Path::PsdDataKey, Group::Input},
    {&Path::ReconConfigKey, Group::None},
    {&Path::ScannerConfigKey, Group::Input},
    {&Path::UnitTestDataKey, Group::None},
};

// Stored only after LoadPaths returns, so an exception there leaves it false and the next access
// retries the registration.
std::atomic<bool> registered(false);

// A function-local static, built on its first call, so the mutex exists when Initialize first
// runs, whatever the order in which files' statics are initialised.
std::mutex& RegistrationMutex()
{
  static std::mutex mutex;
  return mutex;
}

// Goes through Set rather than BaseSet, so every key passes Initialize first; Input reaches seven
// keys and Output eight.
void SetGroup(Group group, boost::filesystem::path const& directory, VoSystem::SetPathOption option)
{
  for (KeyRow const& row : KeyTable)
  {
    if (row.group == group)
    {
      Path::Set(row.key(), directory, option);
    }
  }
}

}  // namespace

// Each key string is a function-local static built on first use, so the returned references stay
// valid for the rest of the process.
#define VO_RECON_PATH_KEY(Name, Text)   \
  std::string const& Path::Name##Key()  \
  {                                     \
    static std::string const key(Text); \
    return key;                         \
  }
VO_RECON_PATH_KEY(AppRoot, "VoRecon.Path.AppRoot")
VO_RECON_PATH_KEY(ArchiveRoot, "VoRecon.Path.ArchiveRoot")
VO_RECON_PATH_KEY(AcquisitionRoot, "VoRecon.Path.AcquisitionRoot")
VO_RECON_PATH_KEY(Home, "VoRecon.Path.Home")
VO_RECON_PATH_KEY(Images, "VoRecon.Path.Images")
VO_RECON_PATH_KEY(InputAppData, "VoRecon.Path.InputAppData")
VO_RECON_PATH_KEY(InputExamData, "VoRecon.Path.InputExamData")
VO_RECON_PATH_KEY(InputRawData, "VoRecon.Path.InputRawData")
VO_RECON_PATH_KEY(InputLogData, "VoRecon.Path.InputLogData")
VO_RECON_PATH_KEY(InputSystemCalibration, "VoRecon.Path.InputSystemCalibration")
VO_RECON_PATH_KEY(InputTestDataRoot, "VoRecon.Path.InputTestDataRoot")
VO_RECON_PATH_KEY(OutputAppData, "VoRecon.Path.OutputAppData")
VO_RECON_PATH_KEY(OutputExamData, "VoRecon.Path.OutputExamData")
VO_RECON_PATH_KEY(OutputRawData, "VoRecon.Path.OutputRawData")
VO_RECON_PATH_KEY(OutputSystemCalibration, "VoRecon.Path.OutputSystemCalibration")
VO_RECON_PATH_KEY(OutputTestDataRoot, "VoRecon.Path.OutputTestDataRoot")
VO_RECON_PATH_KEY(ProcessingLogs, "VoRecon.Path.ProcessingLogs")
VO_RECON_PATH_KEY(PsdData, "VoRecon.Path.PsdData")
VO_RECON_PATH_KEY(ReconConfig, "VoRecon.Path.ReconConfig")
VO_RECON_PATH_KEY(ScannerConfig, "VoRecon.Path.ScannerConfig")
VO_RECON_PATH_KEY(UnitTestData, "VoRecon.Path.UnitTestData")
#undef VO_RECON_PATH_KEY

void Path::Initialize()
{
  // Fast path: this acquire load pairs with the release store below, so a thread that sees true
  // also sees the finished registration.
  if (registered.load(std::memory_order_acquire))
  {
    return;
  }
  std::lock_guard<std::mutex> lock(RegistrationMutex());
  // Checked again under the lock, because another thread may have finished registering between the
  // first check and taking the mutex.
  if (registered.load(std::memory_order_relaxed))
  {
    return;
  }
  std::vector<std::string> keys;
  for (KeyRow const& row : KeyTable)
  {
    keys.push_back(row.key());
  }
  {
    // Reads the reconstruction option files first, so that their values count below.
    VoRecon::ProgramOptions const options;
    LoadPaths(options, keys);
  }
  // Registering again would drop directories set explicitly since: once per process.
  registered.store(true, std::memory_order_release);
}

boost::filesystem::path const& Path::Get(std::string const& key)
{
  Initialize();
  return BaseGet(key);
}

void Path::Set(std::string const& key, boost::filesystem::path const& directory,
               VoSystem::SetPathOption option)
{
  Initialize();
  BaseSet(key, directory, option);
}

void Path::InputAppData(boost::filesystem::path const& directory, VoSystem::SetPathOption option)
{
  Set(InputAppDataKey(), directory, option);
}

void Path::InputExamData(boost::filesystem::path const& directory, VoSystem::SetPathOption option)
{
  Set(InputExamDataKey(), directory, option);
}

void Path::ScannerConfig(boost::filesystem::path const& directory, VoSystem::SetPathOption option)
{
  Set(ScannerConfigKey(), directory, option);
}

void Path::OutputAppData(boost::filesystem::path const& directory, VoSystem::SetPathOption option)
{
  Set(OutputAppDataKey(), directory, option);
}

boost::filesystem::path const& Path::InputAppData()
{
  return Get(InputAppDataKey());
}

boost::filesystem::path const& Path::InputExamData()
{
  return Get(InputExamDataKey());
}

boost::filesystem::path const& Path::InputRawData()
{
  return Get(InputRawDataKey());
}

boost::filesystem::path const& Path::OutputAppData()
{
  return Get(OutputAppDataKey());
}

boost::filesystem::path const& Path::ScannerConfig()
{
  return Get(ScannerConfigKey());
}

void Path::SetAllInputPaths(boost::filesystem::path const& directory,
                            VoSystem::SetPathOption option)
{
  SetGroup(Group::Input, directory, option);
}

void Path::SetAllOutputPaths(boost::filesystem::path const& directory,
                             VoSystem::SetPathOption option)
{
  // The log key belongs to the base class's paths, so those are initialised first and the key is
  // set directly with BaseSet; the eight output keys then go through Set.
  VoSystem::Path::InitialzePaths();
  BaseSet(VoSystem::Path::LogKey(), directory, option);
  SetGroup(Group::Output, directory, option);
}

}  // namespace VoRecon
