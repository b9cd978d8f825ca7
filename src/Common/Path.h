// The reconstruction's directories by path key ("VoRecon.Path.*"): each key is also an option,
// and resolves to the directory set explicitly, else its option's value, else the initial
// working directory. The keys are registered once per process, before the first read or set.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "System/Utilities/Path.h"

namespace VoRecon
{

class Path : public VoSystem::Path
{
public:
  static std::string const& AppRootKey();
  static std::string const& ArchiveRootKey();
  static std::string const& AcquisitionRootKey();
  static std::string const& HomeKey();
  static std::string const& ImagesKey();
  static std::string const& InputAppDataKey();
  static std::string const& InputExamDataKey();
  static std::string const& InputRawDataKey();
  static std::string const& InputLogDataKey();
  static std::string const& InputSystemCalibrationKey();
  static std::string const& InputTestDataRootKey();
  static std::string const& OutputAppDataKey();
  static std::string const& OutputExamDataKey();
  static std::string const& OutputRawDataKey();
  static std::string const& OutputSystemCalibrationKey();
  static std::string const& OutputTestDataRootKey();
  static std::string const& ProcessingLogsKey();
  static std::string const& PsdDataKey();
  static std::string const& ReconConfigKey();
  static std::string const& ScannerConfigKey();
  static std::string const& UnitTestDataKey();

  // Registers the 21 keys once per process; a failure leaves them unregistered for a retry.
  static void Initialize();

  static boost::filesystem::path const& Get(std::string const& key);
  static void Set(std::string const& key, boost::filesystem::path const& directory,
                  VoSystem::SetPathOption option);

  static void InputAppData(boost::filesystem::path const& directory,
                           VoSystem::SetPathOption option);
  static void InputExamData(boost::filesystem::path const& directory,
                            VoSystem::SetPathOption option);
  static void ScannerConfig(boost::filesystem::path const& directory,
                            VoSystem::SetPathOption option);
  static void OutputAppData(boost::filesystem::path const& directory,
                            VoSystem::SetPathOption option);

  static boost::filesystem::path const& InputAppData();
  static boost::filesystem::path const& InputExamData();
  static boost::filesystem::path const& InputRawData();
  static boost::filesystem::path const& OutputAppData();
  static boost::filesystem::path const& ScannerConfig();

  // The seven input keys, or "VoSystem.Path.Log" and the eight output keys, to one directory.
  static void SetAllInputPaths(boost::filesystem::path const& directory,
                               VoSystem::SetPathOption option);
  static void SetAllOutputPaths(boost::filesystem::path const& directory,
                                VoSystem::SetPathOption option);
};

}  // namespace VoRecon
