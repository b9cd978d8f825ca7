#include "source11/Epi/EpiProcessingControl.h"

#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "Legacy/Pfile.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Epi
{

// The EPI control source is not part of the program yet; until it is, every Pfile pipeline
// ends here with a clear message instead of running on parameters of its own invention.
boost::shared_ptr<VoRecon::Control::ProcessingControl> MakeEpiProcessingControl(
    VoRecon::Legacy::Pfile& pfile)
{
  throw ReconException(VO_CODE_LOCATION,
                       "The EPI control source is not built yet: cannot derive the processing "
                       "parameters of Pfile [%s].",
                       pfile.File().string(), false);
}

}  // namespace Epi
}  // namespace VoRecon
