#include "support/SourceTree.h"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace VoTest
{

namespace
{

std::string Parent(std::string const& path)
{
  std::size_t const slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The build directory: the test programs are in its "tests" folder.
std::string BuildDirectory()
{
  char exe[4096] = {};
  ssize_t const length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (length <= 0)
  {
    return ".";
  }
  return Parent(Parent(std::string(exe, static_cast<std::size_t>(length))));
}

}  // namespace

std::string SourceDirectory()
{
  if (char const* dir = std::getenv("VO_TEST_SOURCE_DIR"))
  {
    if (*dir != '\0')
    {
      return dir;
    }
  }
  // This file is <top>/tests/support/SourceTree.cpp. With ccache's base directory the
  // compiler names it relative to the build directory it ran in, not to the working
  // directory of the test program: resolve it against the build directory.
  std::string const top = Parent(Parent(Parent(__FILE__)));
  if (!top.empty() && top[0] == '/')
  {
    return top;
  }
  return BuildDirectory() + "/" + top;
}

std::string SourcePath(std::string const& relative)
{
  return SourceDirectory() + "/" + relative;
}

}  // namespace VoTest
