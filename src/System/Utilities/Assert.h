// Assertions that throw an exception kind, always asking for a core image.
#pragma once

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

namespace VoSystem
{

// Made as a temporary at the check site:
//   VoSystem::Assert<E>(condition, VO_CODE_LOCATION, "format %d", value);
// When the condition is false, the constructor throws E with the core request set, so
// with "VoSystem.Exceptions.AllowExceptionCores" on the process ends for a core image
// while the exception is being made.
template <typename E>
class Assert
{
public:
  Assert(bool const& condition, CodeLocation const& location)
  {
    if (!condition)
    {
      throw E(location, "", true);
    }
  }

  template <typename... Args>
  Assert(bool const& condition, CodeLocation const& location, char const* format,
         Args const&... args)
  {
    static_assert(sizeof...(Args) <= 6, "a message takes at most six arguments");
    if (!condition)
    {
      throw E(location, format, Detail::MessageArgument(args)..., true);
    }
  }

  virtual ~Assert() {}
};

}  // namespace VoSystem
