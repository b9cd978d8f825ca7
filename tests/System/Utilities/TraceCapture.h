// The trace capture lives in support/TraceCapture.h; this name stays for the tests that
// still include it from here.
#pragma once

#include "support/TraceCapture.h"

namespace VoSystemTest
{

using VoTest::TraceCapture;

}  // namespace VoSystemTest
