// The archive registration of CodeLocation, for code that writes locations through pointers.
#pragma once

#include <boost/serialization/export.hpp>

#include "System/Utilities/CodeLocation.h"

BOOST_CLASS_EXPORT_KEY2(VoSystem::CodeLocation, "VoSystem::CodeLocation")
