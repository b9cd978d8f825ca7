// Small file helpers of the tests: whole files written and read as bytes, and the listing of
// a directory tree.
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

}  // namespace VoTest
