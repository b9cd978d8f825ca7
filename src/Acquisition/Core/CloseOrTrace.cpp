/*
 * Runs a close callback and turns an exception from it into error-level trace lines on the given
 * buffer, with the caller's location.
 */
#include "Acquisition/Core/CloseOrTrace.h"

#include <exception>

namespace VoRecon
{
namespace Acquisition
{

void CloseOrTrace(std::function<void()> const& close, std::string const& name,
                  VoSystem::TraceBuffer& buffer, VoSystem::CodeLocation const& location)
{
  try
  {
    close();
  }
  catch (std::exception const& error)
  {
    buffer.Trace(VoSystem::TraceLevel::Error, location, "Exception thrown trying to close %s",
                 name);
    // The exception's text is copied into a std::string before it is passed to the trace call.
    buffer.Trace(VoSystem::TraceLevel::Error, location, "Exception: %s", std::string(error.what()));
  }
  catch (...)
  {
    buffer.Trace(VoSystem::TraceLevel::Error, location, "Exception thrown trying to close %s",
                 name);
  }
}

}  // namespace Acquisition
}  // namespace VoRecon
