// The archive registration of UniqueStringOpcode under its export key.
#pragma once

#include "System/Services/UniqueStringOpcode.h"

#include <boost/serialization/export.hpp>

BOOST_CLASS_EXPORT_KEY2(VoSystem::UniqueStringOpcode, "VoSystem::UniqueStringOpcode")

namespace VoSystem
{
// Makes sure the archive registration of UniqueStringOpcode is linked into the program.
// Returns true.
bool RegisterUniqueStringOpcodeSerialization();
}  // namespace VoSystem
