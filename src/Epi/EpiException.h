// The exception kind that the EPI phase-correction classes throw.
#pragma once

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"

namespace VoRecon
{
namespace Epi
{

using ReconException = VoSystem::CommonExceptionBaseT<VoRecon::ReconExceptionInfo>;

}  // namespace Epi
}  // namespace VoRecon
