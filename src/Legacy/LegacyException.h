// The exception kind of the raw-data file reader and its header model.
#pragma once

#include "System/Exceptions/CommonExceptionBaseT.h"

namespace VoRecon
{
namespace Legacy
{

// Tag of the legacy exception kind.
struct ExceptionInfo
{
  static constexpr char const* const Name = "LegacyException";
  static constexpr char const* const ErrorString = "Error: ";
};

typedef VoSystem::CommonExceptionBaseT<ExceptionInfo> LegacyException;

}  // namespace Legacy
}  // namespace VoRecon
