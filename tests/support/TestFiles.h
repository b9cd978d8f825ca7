// Small file helpers of the tests: whole files written and read as bytes, the listing of a
// directory tree, and a socket at a path.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace VoTest
{

// Writes the bytes, replacing the file; missing parent directories are made.
void WriteFile(boost::filesystem::path const& path, std::string const& bytes);

// The whole file ("" when it cannot be opened).
std::string ReadFile(boost::filesystem::path const& path);

// Every path below the directory (files, directories and links), relative to it, sorted.
std::vector<std::string> ListTree(boost::filesystem::path const& directory);

// A UNIX socket bound at a path for the life of the object: a path that exists but that no one
// can open for reading, whoever runs the test (root reads files without permission).
class BoundSocket
{
public:
  explicit BoundSocket(boost::filesystem::path const& path);
  ~BoundSocket();
  BoundSocket(BoundSocket const&) = delete;
  BoundSocket& operator=(BoundSocket const&) = delete;
  bool Bound() const { return myBound; }

private:
  int myDescriptor;
  bool myBound = false;
};

}  // namespace VoTest
