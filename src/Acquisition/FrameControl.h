// One control packet of the acquisition stream with the data frames that belong to it, as the
// archive storage hands it out; gathers the samples of all its frames into one array.
#pragma once

#include <complex>
#include <vector>

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

namespace VoRecon
{
namespace Acquisition
{

class ControlPacket;
class Frame;

class FrameControl
{
public:
  typedef std::vector<boost::shared_ptr<Frame>> Frames;

  explicit FrameControl(boost::shared_ptr<ControlPacket> const& control);
  FrameControl(boost::shared_ptr<ControlPacket> const& control,
               boost::shared_ptr<Frame> const& frame);
  FrameControl(boost::shared_ptr<ControlPacket> const& control, Frames const& frames);
  ~FrameControl();

  // The packet; a frame control without one fails.
  ControlPacket const& Control() const;
  // The frames in stream order; an entry is empty when the frame stream ended early.
  Frames const& FrameList() const { return myFrames; }

  // A new array of extents (samples, channels, frames), column-major: element (s, c, f) is
  // sample s of channel c of frame f. Needs at least one frame, no empty entry, every frame's
  // header fitting its element and the same samples and channels in every frame.
  blitz::Array<std::complex<float>, 3> Data() const;

private:
  // Declared first so that the frames go before the packet.
  boost::shared_ptr<ControlPacket> myControl;
  Frames myFrames;
};

}  // namespace Acquisition
}  // namespace VoRecon
