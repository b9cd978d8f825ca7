// Host and build descriptions, and environment variables.

#include "System/Utilities/SystemInfo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <sys/sysinfo.h>

#include <boost/asio/ip/host_name.hpp>
#include <boost/thread/thread.hpp>

#include "System/Trace/Trace.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

// ---- SystemInfo ----------------------------------------------------------------------------

SystemInfo::SystemInfo()
    : numLogicalCPUs(boost::thread::hardware_concurrency()),
      processorType(0),
      processorSpeed(0),
      hostName(boost::asio::ip::host_name()),
      totalRamInGB(0)
{
  // Only the memory figure and the two processor fields are set here; the thread count and host
  // name come from the initializer list, so a host-name failure throws before this body runs.
  Initialize();
}

void SystemInfo::Initialize()
{
  processorType = 0;
  processorSpeed = 0;
  struct sysinfo figures;
  // sysinfo reports total RAM as a count of mem_unit-sized units, not bytes, so both values go to
  // RamInGB.
  if (::sysinfo(&figures) == 0)
  {
    totalRamInGB = RamInGB(figures.totalram, figures.mem_unit);
  }
  else
  {
    // errno is copied first because the trace call could overwrite it. The failure is only traced,
    // so construction still succeeds and TotalRamInGB reports the constructor's 0.
    int const error = errno;
    Trace::Instance()->Buffer().Trace(TraceLevel::Error, VO_CODE_LOCATION,
                                      "Cannot get system RAM. Error: %s", std::strerror(error));
  }
}

SystemInfo const& SystemInfo::Instance()
{
  // A function-local static is initialized once, thread-safely, on the first call; each accessor
  // below goes through it, so whichever is called first pays for the sysinfo and host-name
  // queries.
  static SystemInfo const instance;
  return instance;
}

std::string const& SystemInfo::HostName()
{
  return Instance().hostName;
}

std::uint32_t SystemInfo::NumLogicalCPUs()
{
  return Instance().numLogicalCPUs;
}

std::int64_t SystemInfo::ProcessorType()
{
  return Instance().processorType;
}

std::int32_t SystemInfo::ProcessorSpeed()
{
  return Instance().processorSpeed;
}

std::uint64_t SystemInfo::TotalRamInGB()
{
  return Instance().totalRamInGB;
}

std::uint64_t SystemInfo::BytesInGB()
{
  // 2^30 bytes, so the results are gibibytes, not decimal gigabytes.
  return 1073741824ULL;
}

std::uint64_t SystemInfo::RamInGB(std::uint64_t totalUnits, std::uint64_t unitSize)
{
  // Multiplies before dividing and truncates: 16777216 units of 1024 bytes are 17179869184 bytes,
  // which gives 16; 8000000000 bytes give 7.
  return unitSize * totalUnits / BytesInGB();
}

std::pair<std::string, bool> SystemInfo::GetEnvVariable(const std::string& name)
{
  if (name.empty())
  {
    return std::make_pair(std::string(), false);
  }
  const char* value = std::getenv(name.c_str());
  if (value == nullptr)
  {
    return std::make_pair(std::string(), false);
  }
  // The value is copied at once, since a later change to the environment may overwrite or
  // invalidate the buffer that getenv points to.
  return std::make_pair(std::string(value), true);
}

// ---- BuildInfo -----------------------------------------------------------------------------

namespace
{

// The build this unit was compiled in: optimised builds (NDEBUG) report "Release".
#ifdef NDEBUG
BuildInfo::ConfigType const BuiltConfig = BuildInfo::Release;
#else
// The preprocessor chooses this, so the value describes this unit's compilation and not that of
// the caller.
BuildInfo::ConfigType const BuiltConfig = BuildInfo::Debug;
#endif

#if defined(__linux__)
BuildInfo::PlatformType const BuiltPlatform = BuildInfo::DevLinux;
#elif defined(_WIN64)
BuildInfo::PlatformType const BuiltPlatform = BuildInfo::Win64;
#elif defined(__APPLE__)
BuildInfo::PlatformType const BuiltPlatform = BuildInfo::Mac64;
#else
BuildInfo::PlatformType const BuiltPlatform = BuildInfo::Host64;
#endif

#if defined(__GNUC__)
// Taken from whichever compiler defines __GNUC__; any other compiler reports 0.0.0.
std::uint32_t const BuiltCompiler[3] = {__GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__};
#else
std::uint32_t const BuiltCompiler[3] = {0, 0, 0};
#endif

std::string const& UnknownName()
{
  static std::string const unknown("Unknown");
  return unknown;
}

std::string const& NameOf(std::map<std::int32_t, std::string> const& names, std::int32_t value)
{
  std::map<std::int32_t, std::string>::const_iterator const found = names.find(value);
  // Returns a reference into the caller's map, which stays valid because both callers pass
  // function-local static tables.
  return found == names.end() ? UnknownName() : found->second;
}

}  // namespace

// These values hold only until Initialize overwrites every member.
BuildInfo::BuildInfo()
    : config(Release),
      platform(DevLinux),
      compilerMajorVersion(0),
      compilerMinorVersion(0),
      compilerMicroVersion(0)
{
  Initialize();
}

void BuildInfo::Initialize()
{
  config = BuiltConfig;
  // Uses the one-argument lookups, because the no-argument accessors would call Instance() again
  // while this instance is still being built.
  configString = ConfigString(config);
  platform = BuiltPlatform;
  platformString = PlatformString(platform);
  compilerMajorVersion = BuiltCompiler[0];
  compilerMinorVersion = BuiltCompiler[1];
  compilerMicroVersion = BuiltCompiler[2];
  std::ostringstream version;
  // Major 11, minor 4 and micro 0 give "11.4.0".
  version << compilerMajorVersion << "." << compilerMinorVersion << "." << compilerMicroVersion;
  compilerVersion = version.str();
}

BuildInfo const& BuildInfo::Instance()
{
  static BuildInfo const instance;
  return instance;
}

BuildInfo::ConfigType BuildInfo::Config()
{
  return Instance().config;
}

std::string const& BuildInfo::ConfigString()
{
  return Instance().configString;
}

BuildInfo::PlatformType BuildInfo::Platform()
{
  return Instance().platform;
}

std::string const& BuildInfo::PlatformString()
{
  return Instance().platformString;
}

std::string const& BuildInfo::CompilerVersion()
{
  return Instance().compilerVersion;
}

std::uint32_t BuildInfo::CompilerMajorVersion()
{
  return Instance().compilerMajorVersion;
}

std::uint32_t BuildInfo::CompilerMinorVersion()
{
  return Instance().compilerMinorVersion;
}

std::uint32_t BuildInfo::CompilerMicroVersion()
{
  return Instance().compilerMicroVersion;
}

std::string const& BuildInfo::PlatformString(PlatformType platform)
{
  // Keyed by int32 so that one NameOf serves both enums; a PlatformType cast from any integer not
  // in the table gives "Unknown".
  static std::map<std::int32_t, std::string> const names = {{Win64, "win64"},
                                                            {DevLinux, "dev_linux"},
                                                            {Vre, "vre"},
                                                            {Mac64, "mac64"},
                                                            {Host64, "host64"}};
  return NameOf(names, platform);
}

std::string const& BuildInfo::ConfigString(ConfigType config)
{
  // BuiltConfig is only ever Debug or Release; the other two names serve values passed in by
  // callers.
  static std::map<std::int32_t, std::string> const names = {{Debug, "Debug"},
                                                            {Release, "Release"},
                                                            {RelWithDebInfo, "RelWithDebInfo"},
                                                            {MinSizeRel, "MinSizeRel"}};
  return NameOf(names, config);
}

}  // namespace VoSystem
