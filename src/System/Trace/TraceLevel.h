// Severity of a trace entry; a larger value is more severe.
#pragma once

#include <cstdint>

namespace VoSystem
{

// The levels that trace calls and buffer thresholds use. Thresholds read from
// configuration are accepted from Debug to Error only.
enum class TraceLevel : std::int32_t
{
  Debug = 0,
  Detail = 1,
  Info = 2,
  Notice = 3,
  Critical = 4,
  Error = 5
};

// The most severe level; configured thresholds above it are ignored.
constexpr TraceLevel HighestTraceLevel = TraceLevel::Error;

}  // namespace VoSystem
