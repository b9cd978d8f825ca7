// How the flow images of a phase-contrast scan are differenced; held in the parameter
// "PhaseDifferenceMethod" as a value of its own type.
#pragma once

#include <cstdint>

namespace VoRecon
{
namespace PhaseContrast
{

enum class DifferenceMethod : std::int32_t
{
  Alternate = 0,
  Standard = 1
};

}  // namespace PhaseContrast
}  // namespace VoRecon
