// HDF5 containers described by fuzz inputs: a list of groups, datasets and attributes, each
// with its path, element type, extents and values. The harnesses of the readers of HDF5
// containers write a valid file from the description (the file format itself is not fuzzed)
// and hand the file to the reader; their seeds describe files that the system's writers
// wrote.
#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "FuzzSupport.h"

namespace VoFuzz
{

// Writes the file that the rest of the input describes; objects that cannot be made (a name
// HDF5 refuses, a path through a dataset) are left out.
void WriteHdf5(Input& input, boost::filesystem::path const& file);

// The description of an existing file: its groups, its datasets and attributes of integer,
// floating-point, complex (compound of two floats or doubles) and string types.
std::string DescribeHdf5(boost::filesystem::path const& file);

}  // namespace VoFuzz
