// The close that a destructor of the acquisition storage makes: a failure goes no further than
// the object's trace buffer, since a destructor must not throw.
#pragma once

#include <functional>
#include <string>

#include "System/Trace/TraceBuffer.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

// Runs close; when it throws, "Exception thrown trying to close <name>" and then the
// exception's text (when it is a std::exception) are traced at the error level with the
// caller's location.
void CloseOrTrace(std::function<void()> const& close, std::string const& name,
                  VoSystem::TraceBuffer& buffer, VoSystem::CodeLocation const& location);

}  // namespace Acquisition
}  // namespace VoRecon
