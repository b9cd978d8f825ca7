// The retrospective phase correction of fast-spin-echo scans: the phase errors of each echo
// are estimated from reference echo trains and removed. Only the two settings that the
// header-derived parameters store ("RetroPcComputationMode", "RetroPcRejectionMode") are
// declared so far; the correction itself is not part of the build yet.
#pragma once

#include <cstdint>

namespace VoRecon
{
namespace Cartesian2D
{

class RetrospectivePhaseCorrection
{
public:
  // Which estimator turns one view's data into its (linear, constant) phase pair. Stored
  // numbers are kept as they stand; any other number selects no estimator.
  enum class ComputationMode : std::int32_t
  {
    AhnCho = 66,
    LeastSquares = 106,
    LeastSquaresPlusAhnCho = 146
  };

  // What becomes of a channel whose fits fail the fitting check.
  enum class ChannelRejectionMode : std::int32_t
  {
    NoRejection = 23,
    RejectChannel = 473,
    RejectAllChannels = 836
  };
};

// Registers the two settings as parameter value kinds for XML archives (their holders'
// export keys); returns true. Code that stores them calls it, so that the registering unit
// is linked into every program that does.
bool RegisterRetrospectivePhaseCorrectionHolders();

}  // namespace Cartesian2D
}  // namespace VoRecon
