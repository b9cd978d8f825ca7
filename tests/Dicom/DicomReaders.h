// Outside readers of the DICOM files the tests write: pydicom (under the system Python) and
// DCMTK's dcmdump.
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

// The listing of /usr/bin/dcmdump, with its exit code checked by the caller.
struct Listing
{
  int exitCode;
  std::string text;
};
Listing Dcmdump(boost::filesystem::path const& file);

}  // namespace VoDicomTest
