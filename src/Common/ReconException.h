// The exception kind of the reconstruction components.
#pragma once

#include "System/Exceptions/CommonExceptionBaseT.h"

namespace VoRecon
{

// Tag of the reconstruction exception kind.
struct ReconExceptionInfo
{
  static constexpr char const* const Name = "ReconException";
  static constexpr char const* const ErrorString = "Recon error occurred:";
};

typedef VoSystem::CommonExceptionBaseT<ReconExceptionInfo> ReconException;

}  // namespace VoRecon
