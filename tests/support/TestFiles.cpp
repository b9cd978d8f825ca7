/*
 * Thin file-system helpers over boost::filesystem and POSIX sockets. WriteFile and ReadFile move
 * whole files as binary bytes. ListTree walks a tree recursively and returns its paths relative
 * and in generic form, sorted. BoundSocket owns a UNIX stream socket bound at a path until it is
 * destroyed.
 */
#include "support/TestFiles.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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
  // The walk stops quietly at the first error, including a directory that does not exist, and
  // returns what it found so far.
  for (boost::filesystem::recursive_directory_iterator it(directory, error), end;
       !error && it != end; it.increment(error))
  {
    found.push_back(it->path().lexically_relative(directory).generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

BoundSocket::BoundSocket(boost::filesystem::path const& path)
    : myDescriptor(::socket(AF_UNIX, SOCK_STREAM, 0))
{
  sockaddr_un address;
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  // A path longer than sun_path minus one byte is cut short; the memset above keeps the last byte
  // zero.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  // When socket failed (descriptor -1), bind is not called and myBound stays false.
  myBound = myDescriptor >= 0 &&
            ::bind(myDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

BoundSocket::~BoundSocket()
{
  if (myDescriptor >= 0)
  {
    ::close(myDescriptor);
  }
}

}  // namespace VoTest
