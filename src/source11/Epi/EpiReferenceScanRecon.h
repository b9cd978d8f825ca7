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
// of every slice and channel; one frame is in memory at a time; "ref.h5" is written only
// once every slice is done. Sizes the pipeline relies on are checked and refused with the
// reconstruction exception naming the parameter.
void EpiReferenceScanRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile,
                           VoRecon::Control::ProcessingControl const& control);

}  // namespace Epi
}  // namespace VoRecon
