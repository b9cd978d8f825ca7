#pragma once

// The archive registration of ThreadID under its export key.

#include "System/Threading/ThreadID.h"

#include <boost/serialization/export.hpp>

BOOST_CLASS_EXPORT_KEY2(VoSystem::ThreadID, "VoSystem::ThreadID")

namespace VoSystem
{
// Makes sure the archive registration of ThreadID is linked into the program. Returns true.
bool RegisterThreadIDSerialization();
}  // namespace VoSystem
