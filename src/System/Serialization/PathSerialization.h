// The archive form of boost::filesystem::path: one element "Path" holding the path's text,
// written with forward slashes. Compiled for the XML and binary archives in
// ValueSerialization.cpp.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/serialization/split_free.hpp>

namespace boost
{
namespace serialization
{

template <class Archive>
void save(Archive& archive, boost::filesystem::path const& path, unsigned int version);

template <class Archive>
void load(Archive& archive, boost::filesystem::path& path, unsigned int version);

template <class Archive>
void serialize(Archive& archive, boost::filesystem::path& path, unsigned int version)
{
  split_free(archive, path, version);
}

}  // namespace serialization
}  // namespace boost
