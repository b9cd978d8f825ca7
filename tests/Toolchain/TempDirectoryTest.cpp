// The test tools' temporary directories: a death test's child, which ends without unwinding
// its stack, leaves none of its own behind, and never removes its parent's.
#include "support/ChildScenario.h"
#include "support/TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

namespace
{

// The path that the child printed after "made ", gone once the child has ended.
bool MadeDirectoryIsGone(std::string const& errors)
{
  std::string::size_type const start = errors.find("made ");
  if (start == std::string::npos)
  {
    return false;
  }
  std::string::size_type const end = errors.find('\n', start);
  std::string const path = errors.substr(start + 5, end - start - 5);
  return !path.empty() && !boost::filesystem::exists(path);
}

void MakeAndReport()
{
  static VoTest::TempDirectory* const kept = new VoTest::TempDirectory("vo-tools-");
  std::fprintf(stderr, "made %s\n", kept->Path().string().c_str());
  std::fflush(stderr);
}

TEST(TempDirectoryTest, ADeathTestChildRemovesItsOwnDirectoriesAsItEnds)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MakeAndReport();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::Truly(MadeDirectoryIsGone));
  EXPECT_EXIT(VoTest::RunInChild({}, [] { MakeAndReport(); }), ::testing::ExitedWithCode(0),
              ::testing::Truly(MadeDirectoryIsGone));
}

TEST(TempDirectoryTest, AForkedChildLeavesItsParentsDirectories)
{
  VoTest::TempDirectory const directory("vo-tools-");
  pid_t const child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0)
  {
    VoTest::RemoveThisProcessesTempDirectories();
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(boost::filesystem::is_directory(directory.Path()));
  VoTest::RemoveThisProcessesTempDirectories();
  EXPECT_FALSE(boost::filesystem::exists(directory.Path()));
}

}  // namespace
