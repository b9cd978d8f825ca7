// The Cartesian 2-D control source: construction and the cardiac T1-map group.

#include "Cartesian2DControl/RvControlSource.h"

#include <boost/optional.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "Common/ProgramOptions.h"
#include "Legacy/ControlSourceRows.h"

namespace VoRecon
{
namespace Cartesian2D
{

namespace
{
using VoRecon::Legacy::ControlRows::Bit;
using VoRecon::Legacy::ControlRows::Table;
using VoRecon::Legacy::ControlRows::Walk;
}  // namespace
// Not the scan class of the framework.
using VoRecon::Legacy::ControlRows::Scan;

namespace
{

namespace po = boost::program_options;

char const* const MoCoDisabled = "VoRecon.MoCoDisabled";
char const* const TIUpdateDisabled = "VoRecon.TIUpdateDisabled";

po::options_description CardT1MapOptions()
{
  po::options_description group;
  group.add_options()
      // clang-format off
      (MoCoDisabled, po::bool_switch(), "Disable MoCo Processing")
      (TIUpdateDisabled, po::bool_switch(), "Disable TI Update");
  // clang-format on
  return group;
}

bool SwitchOn(VoRecon::ProgramOptions const& options, char const* key)
{
  boost::optional<bool> const value = options.Get<bool>(key);
  return value && *value;
}

}  // namespace

RvControlSource::RvControlSource() : VoRecon::Legacy::RvControlSource() {}

RvControlSource::RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData)
    : VoRecon::Legacy::RvControlSource(downloadData)
{
}

RvControlSource::~RvControlSource() {}

void RvControlSource::AddApplicationParams(ProcessingControl& control,
                                           RvDownloadData const& data) const
{
  AddCardT1MapParams(control, data);
}

void RvControlSource::DisableBaselineProcessing(RvDownloadData const&) const {}

void RvControlSource::AddCardT1MapParams(ProcessingControl& control,
                                         RvDownloadData const& data) const
{
  static Table const rows = {
      VO_CONTROL_PARAM(bool, "CardT1MapIREnabled", Bit(h.rdb_hdr_cardt1map_ctrl, 1)),
      VO_CONTROL_PARAM(bool, "MoCoEnabled", Bit(h.rdb_hdr_moco_ctrl, 0)),
      VO_CONTROL_PARAM(bool, "TIUpdateEnabled", Bit(h.rdb_hdr_cardt1map_ctrl, 2)),
  };
  bool const enabled = Bit(data.RawHeader().rdb_hdr_cardt1map_ctrl, 0);
  CreateAndAddParam(control, "CardT1MapEnabled", enabled);
  if (!enabled)
  {
    return;
  }
  Walk(rows, Scan(*this, control, data));

  // Declared on every such build: the store keeps one declaration of a name and kind, and
  // parses the command line and the option files again when it gets a new one.
  VoRecon::ProgramOptions const options;
  options.AddOptions(CardT1MapOptions());
  if (SwitchOn(options, MoCoDisabled))
  {
    AddOrReplaceParam(control, "MoCoEnabled", false);
  }
  if (SwitchOn(options, TIUpdateDisabled))
  {
    AddOrReplaceParam(control, "TIUpdateEnabled", false);
  }
}

}  // namespace Cartesian2D
}  // namespace VoRecon
