// Where the EPI pipelines get the processing control of a Pfile: the EPI control source made
// on the Pfile's download data.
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

// The complete processing control that the EPI control source builds from the Pfile's raw
// header (`Pfile::CreateQuorvantaProcessingControl<VoRecon::Epi::RvControlSource>`).
boost::shared_ptr<VoRecon::Control::ProcessingControl> MakeEpiProcessingControl(
    VoRecon::Legacy::Pfile& pfile);

}  // namespace Epi
}  // namespace VoRecon
