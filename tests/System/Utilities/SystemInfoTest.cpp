// Host and build descriptions.

#include <string>

#include <unistd.h>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/SystemInfo.h"

namespace
{

using VoSystem::BuildInfo;
using VoSystem::SystemInfo;

// Compares each figure with a direct system query: the host name from gethostname, the CPU count
// from boost::thread::hardware_concurrency, and RAM as physical pages times page size divided by
// 2^30, truncated. Processor type and speed are expected to be 0, and Instance() returns the same
// object on each call.
TEST(SystemInfoTest, DescribesThisHost)
{
  // The buffer is zero-filled and one byte is kept back from the call, so the name stays
  // terminated even if it is truncated.
  char name[256] = {0};
  ASSERT_EQ(::gethostname(name, sizeof(name) - 1), 0);
  EXPECT_EQ(SystemInfo::HostName(), std::string(name));
  EXPECT_EQ(SystemInfo::NumLogicalCPUs(), boost::thread::hardware_concurrency());
  EXPECT_EQ(SystemInfo::ProcessorType(), 0);
  EXPECT_EQ(SystemInfo::ProcessorSpeed(), 0);
  long const pages = ::sysconf(_SC_PHYS_PAGES);
  long const pageSize = ::sysconf(_SC_PAGE_SIZE);
  EXPECT_EQ(SystemInfo::TotalRamInGB(), static_cast<std::uint64_t>(pages) *
                                            static_cast<std::uint64_t>(pageSize) / 1073741824ULL);
  EXPECT_EQ(&SystemInfo::Instance(), &SystemInfo::Instance());
}

TEST(SystemInfoTest, MemoryIsTruncatedToWholeGibibytes)
{
  EXPECT_EQ(SystemInfo::BytesInGB(), 1073741824ULL);
  // RamInGB multiplies a page count by a page size and truncates to whole GiB. 16<<30 bytes gives
  // 16, 1.5 GiB truncates to 1, 4<<20 pages of 4096 bytes make 16 GiB, and 0 gives 0.
  EXPECT_EQ(SystemInfo::RamInGB(16ULL << 30, 1), 16u);
  EXPECT_EQ(SystemInfo::RamInGB(3ULL << 29, 1), 1u);  // 1.5 GiB
  EXPECT_EQ(SystemInfo::RamInGB(4ULL << 20, 4096), 16u);
  EXPECT_EQ(SystemInfo::RamInGB(0, 1), 0u);
}

TEST(BuildInfoTest, NameTables)
{
  struct PlatformCase
  {
    int value;
    char const* name;
  };
  // Platform values 201, 203, 205, 206 and 207 have names; 202, 204 and the values just outside
  // the range, 200 and 208, give "Unknown".
  PlatformCase const platforms[] = {{201, "win64"},   {202, "Unknown"}, {203, "dev_linux"},
                                    {204, "Unknown"}, {205, "vre"},     {206, "mac64"},
                                    {207, "host64"},  {200, "Unknown"}, {208, "Unknown"}};
  for (PlatformCase const& c : platforms)
  {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(BuildInfo::PlatformString(static_cast<BuildInfo::PlatformType>(c.value)), c.name);
  }
  struct ConfigCase
  {
    int value;
    char const* name;
  };
  // Config values 101 to 104 have names; 100 and 105 give "Unknown".
  ConfigCase const configs[] = {{100, "Unknown"},        {101, "Debug"},      {102, "Release"},
                                {103, "RelWithDebInfo"}, {104, "MinSizeRel"}, {105, "Unknown"}};
  for (ConfigCase const& c : configs)
  {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(BuildInfo::ConfigString(static_cast<BuildInfo::ConfigType>(c.value)), c.name);
  }
}

// This build must report the dev_linux platform, a config that follows NDEBUG, and a compiler
// version equal to the GCC macros, joined as "major.minor.patch".
TEST(BuildInfoTest, DescribesThisBuild)
{
  EXPECT_EQ(BuildInfo::Platform(), BuildInfo::DevLinux);
  EXPECT_EQ(BuildInfo::PlatformString(), "dev_linux");
#ifdef NDEBUG
  EXPECT_EQ(BuildInfo::Config(), BuildInfo::Release);
  EXPECT_EQ(BuildInfo::ConfigString(), "Release");
#else
  EXPECT_EQ(BuildInfo::Config(), BuildInfo::Debug);
  EXPECT_EQ(BuildInfo::ConfigString(), "Debug");
#endif
  EXPECT_EQ(BuildInfo::CompilerMajorVersion(), static_cast<std::uint32_t>(__GNUC__));
  EXPECT_EQ(BuildInfo::CompilerMinorVersion(), static_cast<std::uint32_t>(__GNUC_MINOR__));
  EXPECT_EQ(BuildInfo::CompilerMicroVersion(), static_cast<std::uint32_t>(__GNUC_PATCHLEVEL__));
  EXPECT_EQ(BuildInfo::CompilerVersion(), std::to_string(__GNUC__) + "." +
                                              std::to_string(__GNUC_MINOR__) + "." +
                                              std::to_string(__GNUC_PATCHLEVEL__));
}

// GetEnvVariable returns the value paired with true when the variable is set, and an empty string
// paired with false when it is unset or when the name is empty.
TEST(SystemInfoTest, EnvironmentLookup)
{
  ::setenv("VO_SYSINFO_TEST_VARIABLE", "value", 1);
  EXPECT_EQ(SystemInfo::GetEnvVariable("VO_SYSINFO_TEST_VARIABLE"),
            std::make_pair(std::string("value"), true));
  ::unsetenv("VO_SYSINFO_TEST_VARIABLE");
  EXPECT_EQ(SystemInfo::GetEnvVariable("VO_SYSINFO_TEST_VARIABLE"),
            std::make_pair(std::string(), false));
  EXPECT_EQ(SystemInfo::GetEnvVariable(""), std::make_pair(std::string(), false));
}

}  // namespace
