// The named trace handles of the harmonic field functors, each created once per process.
#pragma once

#include <boost/shared_ptr.hpp>

#include "System/Trace/Trace.h"

namespace VoRecon
{
namespace GradwarpTraces
{

// "GradwarpConfig" (100 entries): the coefficient file.
VoSystem::Trace& Config();

// "GradwarpRecursiveSphericalHarmonicExpansion" (3000 entries): the recursive functor.
VoSystem::Trace& RecursiveExpansion();

// "Gradwarp" (100 entries): the correction driver and the error-map cache, which share it.
boost::shared_ptr<VoSystem::Trace>& Correction();

}  // namespace GradwarpTraces
}  // namespace VoRecon
