// Outside readers of the DICOM files the tests write: pydicom (under the system Python),
// DCMTK's dcmdump and dicom3tools' dciodvfy.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace VoDicomTest
{

// For each tag "gggg,eeee" (file meta tags included), "VR value" as pydicom reads it:
// several values joined by backslashes, bytes in hexadecimal, a sequence as "items=N";
// "<absent>" when the file has no such element. Fails the test when pydicom cannot read
// the file.
std::map<std::string, std::string> ReadWithPydicom(boost::filesystem::path const& file,
                                                   std::vector<std::string> const& tags);

// The elements of the private block that pydicom finds for the creator in the group (the
// creator element included), as "gggg,eeee" (upper-case hexadecimal) to "VR value" in the
// form above; an empty map when the group has no such creator.
std::map<std::string, std::string> ReadPrivateBlockWithPydicom(boost::filesystem::path const& file,
                                                               unsigned short group,
                                                               std::string const& creator);

// The lines of /usr/bin/dciodvfy's report on the file that begin with "Error".
std::vector<std::string> DciodvfyErrors(boost::filesystem::path const& file);

// The listing of /usr/bin/dcmdump, with its exit code checked by the caller.
struct Listing
{
  int exitCode;
  std::string text;
};
Listing Dcmdump(boost::filesystem::path const& file);

}  // namespace VoDicomTest
