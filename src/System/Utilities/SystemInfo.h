#pragma once
// Descriptions of the host (SystemInfo) and of the program's own build (BuildInfo), each
// built once on first use; and the lookup of environment variables.

#include <cstdint>
#include <string>
#include <utility>

namespace VoSystem
{

// Hardware threads, host name and total memory of the machine, as found at the first call.
class SystemInfo
{
public:
  // The process-wide description. A failing host-name query throws the network library's
  // system error; the next call then tries again.
  static SystemInfo const& Instance();

  static std::string const& HostName();
  static std::uint32_t NumLogicalCPUs();
  static std::int64_t ProcessorType();
  static std::int32_t ProcessorSpeed();
  static std::uint64_t TotalRamInGB();
  static std::uint64_t BytesInGB();

  // Whole gibibytes of a memory figure given in units of `unitSize` bytes.
  static std::uint64_t RamInGB(std::uint64_t totalUnits, std::uint64_t unitSize);

  // The variable's value and whether it is set; an unset variable (or an empty name) gives
  // an empty value and false.
  static std::pair<std::string, bool> GetEnvVariable(const std::string& name);

private:
  SystemInfo();
  SystemInfo(SystemInfo const&) = delete;
  SystemInfo& operator=(SystemInfo const&) = delete;
  void Initialize();

  std::uint32_t numLogicalCPUs;
  std::int64_t processorType;
  std::int32_t processorSpeed;
  std::string hostName;
  std::uint64_t totalRamInGB;
};

// Build configuration, target platform and compiler version of the program.
class BuildInfo
{
public:
  enum PlatformType : std::int32_t
  {
    Win64 = 201,
    DevLinux = 203,
    Vre = 205,
    Mac64 = 206,
    Host64 = 207
  };

  enum ConfigType : std::int32_t
  {
    Debug = 101,
    Release = 102,
    RelWithDebInfo = 103,
    MinSizeRel = 104
  };

  static BuildInfo const& Instance();

  static ConfigType Config();
  static std::string const& ConfigString();
  static PlatformType Platform();
  static std::string const& PlatformString();
  static std::string const& CompilerVersion();
  static std::uint32_t CompilerMajorVersion();
  static std::uint32_t CompilerMinorVersion();
  static std::uint32_t CompilerMicroVersion();

  // The name of any value; "Unknown" for a value outside the tables.
  static std::string const& PlatformString(PlatformType platform);
  static std::string const& ConfigString(ConfigType config);

private:
  BuildInfo();
  BuildInfo(BuildInfo const&) = delete;
  BuildInfo& operator=(BuildInfo const&) = delete;
  void Initialize();

  std::string configString;
  std::string platformString;
  std::string compilerVersion;
  ConfigType config;
  PlatformType platform;
  std::uint32_t compilerMajorVersion;
  std::uint32_t compilerMinorVersion;
  std::uint32_t compilerMicroVersion;
};

}  // namespace VoSystem
