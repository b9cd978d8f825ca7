// The named trace handles of the harmonic field functors, each created once per process.
#pragma once

#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace GradwarpTraces
{

// "GradwarpConfig" (100 entries): the coefficient file.
VoSystem::Trace& Config();

// "GradwarpRecursiveSphericalHarmonicExpansion" (3000 entries): the recursive functor.
VoSystem::Trace& RecursiveExpansion();

}  // namespace GradwarpTraces
}  // namespace VoRecon
