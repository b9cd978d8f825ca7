// The filter of the phase-correct-and-combine step; held in the parameter "FilterType" as a
// value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{
namespace PhaseCorrectAndCombine
{

enum class FilterType : std::int32_t
{
  Standard = 1213,
  Alternate = 2155
};

}  // namespace PhaseCorrectAndCombine
}  // namespace VoRecon
