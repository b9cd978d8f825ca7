// The control source of this scanner generation: turns a scan's raw header (its download
// data) into the scan's processing control.
#pragma once

#include <boost/shared_ptr.hpp>

#include "Control/ControlSource.h"

namespace VoRecon
{
namespace Legacy
{

class RvDownloadData;

class RvControlSource : public VoRecon::Control::ControlSource
{
public:
  // Without download data yet.
  RvControlSource();
  // Only keeps the pointer.
  explicit RvControlSource(boost::shared_ptr<RvDownloadData const> const& downloadData);
  ~RvControlSource() override;

  // Keeps the download data when it is this generation's, and none otherwise.
  void Initialize(boost::shared_ptr<VoRecon::DownloadData const> const& downloadData) override;
  // The scan's complete processing control. The parameter groups that build it are not part
  // of this source yet: asking throws the reconstruction exception.
  boost::shared_ptr<VoRecon::Control::ProcessingControl> CreateQuorvantaProcessingControl()
      const override;

  boost::shared_ptr<RvDownloadData const> const& HeldDownloadData() const { return myDownloadData; }

private:
  boost::shared_ptr<RvDownloadData const> myDownloadData;
};

}  // namespace Legacy
}  // namespace VoRecon
