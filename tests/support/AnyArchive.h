// The archive round trips of Any values: the tests store them under the element "Value",
// whose text some of them compare whole.
#pragma once

#include <string>

#include "System/Utilities/Any.h"
#include "System/Utilities/AnySerialization.h"
#include "support/BinaryRoundTrip.h"
#include "support/XmlRoundTrip.h"

namespace VoTest
{
namespace AnyArchive
{

inline std::string SaveXml(VoSystem::Any const& value)
{
  return VoTest::SaveXml(value, "Value");
}

inline VoSystem::Any LoadXml(std::string const& text)
{
  return VoTest::FromXml<VoSystem::Any>(text, "Value");
}

inline std::string SaveBinary(VoSystem::Any const& value)
{
  return VoTest::SaveBinary(value);
}

inline VoSystem::Any LoadBinary(std::string const& bytes)
{
  return VoTest::FromBinary<VoSystem::Any>(bytes);
}

}  // namespace AnyArchive
}  // namespace VoTest
