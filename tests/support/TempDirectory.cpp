#include "support/TempDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <boost/filesystem.hpp>

namespace VoTest
{

TempDirectory::TempDirectory(std::string const& prefix)
{
  // mkdtemp, not a generated name and create_directories: the name is claimed atomically, so
  // tests running in parallel never share a directory.
  std::string pattern = (boost::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(&pattern[0]) == nullptr)
  {
    throw std::runtime_error("cannot make a temporary directory " + pattern + ": " +
                             std::strerror(errno));
  }
  myPath = pattern;
}

TempDirectory::~TempDirectory()
{
  boost::system::error_code ignored;
  boost::filesystem::remove_all(myPath, ignored);
}

}  // namespace VoTest
