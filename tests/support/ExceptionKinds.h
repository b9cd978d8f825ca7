// The exception kinds the tests expect, each named once: a test names the kind it expects
// a statement to throw, never just "some exception".
#pragma once

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Exceptions/ExceptionInfo.h"

namespace VoTest
{

using DefaultException = VoSystem::CommonExceptionBaseT<VoSystem::DefaultExceptionInfo>;
using BadCastException = VoSystem::CommonExceptionBaseT<VoSystem::BadCastExceptionInfo>;
using InvalidArgumentException =
    VoSystem::CommonExceptionBaseT<VoSystem::InvalidArgumentExceptionInfo>;
using AssertException = VoSystem::CommonExceptionBaseT<VoSystem::AssertExceptionInfo>;
using TestException = VoSystem::CommonExceptionBaseT<VoSystem::TestExceptionInfo>;
using ReconException = VoSystem::CommonExceptionBaseT<VoRecon::ReconExceptionInfo>;

}  // namespace VoTest
