#include "support/TestFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <boost/filesystem.hpp>

namespace VoTest
{

void WriteFile(boost::filesystem::path const& path, std::string const& bytes)
{
  if (path.has_parent_path())
  {
    boost::filesystem::create_directories(path.parent_path());
  }
  std::ofstream stream(path.string(), std::ios::binary | std::ios::trunc);
  stream << bytes;
}

std::string ReadFile(boost::filesystem::path const& path)
{
  std::ifstream stream(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListTree(boost::filesystem::path const& directory)
{
  std::vector<std::string> found;
  boost::system::error_code error;
  for (boost::filesystem::recursive_directory_iterator it(directory, error), end;
       !error && it != end; it.increment(error))
  {
    found.push_back(it->path().lexically_relative(directory).generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace VoTest
