// The diffusion k-space export pipeline: every phase, slice and average of a diffusion EPI
// Pfile, phase-corrected with the reference coefficients and regridded for ramp sampling, as
// one cfl array of all channels in the directory "cfls" beside the Pfile, and last the
// ten-value array "headerIn" for the external iterative tool.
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

// How the export is spread over threads.
struct DiffusionExportSettings
{
  // Threads that export averages side by side; 0 for one per processor that the process may
  // run on. With one thread every
  // step runs on the calling thread.
  unsigned int threads = 0;
};

// Builds the processing control from the Pfile, then exports on every processor.
void EpiDiffusionRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile);

// The pipeline on a processing control made from the Pfile beforehand. The averages are
// independent: each is read, corrected, regridded and written by one thread, and the files
// are the same whatever the thread count. The progress lines come in loop order from the
// calling thread. A failure stops the export; the averages already started are finished, and
// the failure of the earliest one in loop order is thrown. "headerIn" is removed before the
// first k-space file is written and written only after the last, so that it marks a complete
// export.
void EpiDiffusionRecon(boost::shared_ptr<VoRecon::Legacy::Pfile> const& pfile,
                       VoRecon::Control::ProcessingControl const& control,
                       DiffusionExportSettings const& settings = DiffusionExportSettings());

}  // namespace Epi
}  // namespace VoRecon
