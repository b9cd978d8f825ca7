#include "source11/Epi/EpiProcessingControl.h"

#include "Epi/RvControlSource.h"
#include "Control/ProcessingControl.h"
#include "Legacy/Pfile.h"

namespace VoRecon
{
namespace Epi
{

// The parameters of every Pfile pipeline come from the raw header through the EPI control
// source.
boost::shared_ptr<VoRecon::Control::ProcessingControl> MakeEpiProcessingControl(
    VoRecon::Legacy::Pfile& pfile)
{
  return pfile.CreateQuorvantaProcessingControl<VoRecon::Epi::RvControlSource>();
}

}  // namespace Epi
}  // namespace VoRecon
