// The reference-scan pipeline: the EPI phase-correction coefficients of every slice and
// channel of a reference scan, and each slice's channel of best SNR, written as "ref.h5" into
// the output application-data directory.
#pragma once

#include <boost/shared_ptr.hpp>

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}
namespace Legacy
{
class Pfile;
}

namespace Epi
{

// Builds the processing control from the Pfile, then runs the pipeline on it.
void EpiReferenceScanRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile);

// The pipeline on a processing control made from the Pfile beforehand. Reads phase 0, echo 0
// of every slice and channel; the slices and channels are estimated side by side on
// `threads` threads (0: one per processor the process may use), one frame in memory per
// thread, with the same results for any thread count; "ref.h5" is written only once every
// slice is done. The progress lines come in loop order from the calling thread. Sizes the
// pipeline relies on are checked and refused with the reconstruction exception naming the
// parameter.
void EpiReferenceScanRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile,
                           VoRecon::Control::ProcessingControl const& control,
                           unsigned int threads = 0);

}  // namespace Epi
}  // namespace VoRecon
