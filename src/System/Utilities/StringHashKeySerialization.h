#pragma once

// The archive registration of StringHashKey under its export key.

#include "System/Utilities/StringHashKey.h"

#include <boost/serialization/export.hpp>

BOOST_CLASS_EXPORT_KEY2(VoSystem::StringHashKey, "VoSystem::StringHashKey")

namespace VoSystem
{
// Makes sure the archive registration of StringHashKey is linked into the program.
// Returns true.
bool RegisterStringHashKeySerialization();
}  // namespace VoSystem
