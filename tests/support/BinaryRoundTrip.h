// Round trips through the binary archives.
#pragma once

#include <string>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>

#include "support/ArchiveRoundTrip.h"

namespace VoTest
{

template <class T>
std::string SaveBinary(T const& object, unsigned flags = 0)
{
  return VoTest::Save<boost::archive::binary_oarchive>(object, "object", flags);
}

template <class T>
void LoadBinary(std::string const& bytes, T& object, unsigned flags = 0)
{
  VoTest::Load<VoSystem::BinaryInputArchive>(bytes, object, "object", flags);
}

// The object loaded from binary archive bytes into a default-made one.
template <class T>
T FromBinary(std::string const& bytes, unsigned flags = 0)
{
  T object;
  VoTest::LoadBinary(bytes, object, flags);
  return object;
}

}  // namespace VoTest
