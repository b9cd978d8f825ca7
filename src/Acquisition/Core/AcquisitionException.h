// The exception kind of the acquisition storage: every failure of the storage, its blocks,
// segments and elements, and of the typed elements read from them.
#pragma once

#include "System/Exceptions/CommonExceptionBaseT.h"

namespace VoRecon
{
namespace Acquisition
{

// Tag of the acquisition exception kind.
struct ExceptionInfo
{
  static constexpr char const* const Name = "AcquisitionException";
  static constexpr char const* const ErrorString = "Acquisition Error: ";
};

typedef VoSystem::CommonExceptionBaseT<ExceptionInfo> AcquisitionException;

}  // namespace Acquisition
}  // namespace VoRecon
