// The control source of two-dimensional Cartesian scans: the legacy build of the processing
// control with the cardiac T1-map group as its application step; scans with baseline views
// are accepted.
#pragma once

#include <boost/shared_ptr.hpp>

#include "Legacy/RvControlSource.h"

namespace VoRecon
{
namespace Cartesian2D
{

class RvControlSource : public VoRecon::Legacy::RvControlSource
{
public:
  typedef VoRecon::Legacy::RvDownloadData RvDownloadData;

  // Without download data yet.
  RvControlSource();
  explicit RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData);
  ~RvControlSource() override;

  // The cardiac T1-map group.
  void AddApplicationParams(ProcessingControl& control, RvDownloadData const& data) const override;
  // Baseline views are processed: nothing is checked.
  void DisableBaselineProcessing(RvDownloadData const& data) const override;

  // "CardT1MapEnabled" and, when it is on, the inversion-recovery, motion-correction and
  // TI-update switches; the options "VoRecon.MoCoDisabled" and "VoRecon.TIUpdateDisabled"
  // turn the last two off.
  virtual void AddCardT1MapParams(ProcessingControl& control, RvDownloadData const& data) const;
};

}  // namespace Cartesian2D
}  // namespace VoRecon
