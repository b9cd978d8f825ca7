// The exception kinds the tests expect, each named once: a test names the kind it expects
// a statement to throw, never just "some exception".
#pragma once

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Exceptions/ExceptionInfo.h"

namespace VoTest
{

using VoRecon::ReconException;
using VoSystem::AssertException;
using VoSystem::BadCastException;
using VoSystem::DefaultException;
using VoSystem::InvalidArgumentException;
using VoSystem::NotImplementedException;
using VoSystem::TestException;

}  // namespace VoTest
