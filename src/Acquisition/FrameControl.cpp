/*
 * Holds one control packet and its data frames in stream order, and builds a single complex array
 * from the samples of all the frames. The constructors only store the shared pointers. Control
 * refuses an absent packet. Data checks every frame before it sizes the array: the frame must be
 * present, its header must fit its element, and it must have the same samples and channels as the
 * first frame. It then copies each frame's Data matrix into one frame slice of the result.
 */
#include "Acquisition/FrameControl.h"

#include <cstdint>
#include <limits>

#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Frame.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

FrameControl::FrameControl(boost::shared_ptr<ControlPacket> const& control) : myControl(control) {}

FrameControl::FrameControl(boost::shared_ptr<ControlPacket> const& control,
                           boost::shared_ptr<Frame> const& frame)
    : myControl(control), myFrames(1, frame)
{
}

FrameControl::FrameControl(boost::shared_ptr<ControlPacket> const& control, Frames const& frames)
    : myControl(control), myFrames(frames)
{
}

FrameControl::~FrameControl()
{
  // Releases this object's references to the frames before the packet pointer goes; a frame still
  // shared elsewhere stays alive.
  myFrames.clear();
}

ControlPacket const& FrameControl::Control() const
{
  if (!myControl)
  {
    throw AcquisitionException(VO_CODE_LOCATION, "The frame control holds no control packet.",
                               false);
  }
  return *myControl;
}

blitz::Array<std::complex<float>, 3> FrameControl::Data() const
{
  // The opcode is used only in the message below, and the call to Control makes a missing packet
  // fail before any frame is examined.
  unsigned int const opcode = Control().Opcode();
  std::uint32_t const frameCount = boost::numeric_cast<std::uint32_t>(myFrames.size());
  if (frameCount == 0)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "The control packet with opcode %u and sequence number %u has no "
                               "frames.",
                               opcode, Control().SequenceNumber(), false);
  }
  for (std::uint32_t f = 0; f < frameCount; ++f)
  {
    if (!myFrames[f])
    {
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "Frame %u of the %u frames of the control packet with sequence "
                                 "number %u is missing: the frame stream ended early.",
                                 f, frameCount, Control().SequenceNumber(), false);
    }
    // The sizes read from a header are the stored element's before the array is made of them.
    myFrames[f]->CheckLayout();
  }

  std::uint32_t const samples = myFrames.front()->SampleCount();
  std::uint32_t const channels = myFrames.front()->ChannelCount();
  // Frame 0 sets the shape, and each later frame must match both counts, because every frame fills
  // one samples-by-channels slice of the same array.
  for (std::uint32_t f = 1; f < frameCount; ++f)
  {
    std::uint32_t const frameSamples = myFrames[f]->SampleCount();
    std::uint32_t const frameChannels = myFrames[f]->ChannelCount();
    if (frameSamples != samples || frameChannels != channels)
    {
      throw AcquisitionException(VO_CODE_LOCATION,
                                 "Frame %u of the control packet with sequence number %u holds %u "
                                 "samples of %u channels; its first frame %u samples of %u.",
                                 f, Control().SequenceNumber(), frameSamples, frameChannels,
                                 samples, channels, false);
    }
  }

  // The extents are array extents, and the product must be an element count.
  int const sampleExtent = boost::numeric_cast<int>(samples);
  int const channelExtent = boost::numeric_cast<int>(channels);
  int const frameExtent = boost::numeric_cast<int>(frameCount);
  // The limit is the int maximum divided by the per-frame count. For example, 4096 samples of 8
  // channels give 32768 per frame, and 2147483647 / 32768 = 65535, so 65536 frames are refused.
  // Working in 64 bits keeps samples times channels from wrapping, and an extent too large for int
  // has already thrown from numeric_cast above.
  std::uint64_t const perFrame = static_cast<std::uint64_t>(samples) * channels;
  if (perFrame != 0 &&
      frameCount > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) / perFrame)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "The %u frames of %u samples of %u channels of the control packet "
                               "with sequence number %u are too many elements for one array.",
                               frameCount, samples, channels, Control().SequenceNumber(), false);
  }

  // In column-major order the sample index varies fastest and the frame index slowest, so each
  // channel's samples within a frame are contiguous.
  blitz::Array<std::complex<float>, 3> data(sampleExtent, channelExtent, frameExtent,
                                            blitz::ColumnMajorArray<3>());
  // Frames without samples or without channels leave nothing to copy, and Blitz++ refuses the
  // slices of an empty extent.
  if (perFrame == 0)
  {
    return data;
  }
  data = std::complex<float>(0.0f, 0.0f);
  for (int f = 0; f < frameExtent; ++f)
  {
    // Assigning to a Blitz++ slice copies element by element from the frame's (samples, channels)
    // array, whose shape the loops above have already checked against the first frame.
    data(blitz::Range::all(), blitz::Range::all(), f) = myFrames[f]->Data();
  }
  return data;
}

}  // namespace Acquisition
}  // namespace VoRecon
