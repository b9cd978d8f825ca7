// The archive registration of Event under its export key, for the binary archives.
#pragma once

#include "System/Services/Event.h"

#include <boost/serialization/export.hpp>

BOOST_CLASS_EXPORT_KEY2(VoSystem::Services::Event, "VoSystem::Services::Event")

namespace VoSystem
{
namespace Services
{
// Makes sure the archive registration of Event is linked into the program. Returns true.
bool RegisterEventSerialization();
}  // namespace Services
}  // namespace VoSystem
