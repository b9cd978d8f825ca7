// Frame controls: the samples of all frames of a packet in one array, in frame order.
#include <complex>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/MemoryStore.h"
#include "Acquisition/Frame.h"
#include "Acquisition/FrameControl.h"

namespace
{

using VoRecon::DataSampleType;
using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::ControlPacket;
using VoRecon::Acquisition::Frame;
using VoRecon::Acquisition::FrameControl;

// Frames and a packet, each in a memory segment of its own.
struct Elements
{
  // Each call keeps a new 44-byte zeroed store in stores, so the packet's bytes live as long as
  // this Elements. Only byte 0, the opcode, is set.
  boost::shared_ptr<ControlPacket> Packet(int opcode)
  {
    stores.push_back(boost::make_shared<VoTest::MemoryStore>(std::vector<unsigned char>(44, 0)));
    boost::shared_ptr<ControlPacket> const packet =
        boost::make_shared<ControlPacket>(stores.back()->NewElement(0, 44));
    packet->Buffer()[0] = static_cast<unsigned char>(opcode);
    return packet;
  }

  // Sample s of channel c is (value + 10 c + s, -1).
  boost::shared_ptr<Frame> MakeFrame(unsigned channels, unsigned samples, int value)
  {
    // The element is 8 bytes longer than the frame payload, as in the frame tests' FrameStore.
    std::uint64_t const payload = Frame::PayloadBytes(channels, DataSampleType::Sample16, samples);
    stores.push_back(
        boost::make_shared<VoTest::MemoryStore>(std::vector<unsigned char>(payload + 8, 0)));
    boost::shared_ptr<Frame> const frame =
        boost::make_shared<Frame>(stores.back()->NewElement(0, payload + 8));
    // Initialize lays out the header that ChannelBuffer needs, with frame number 0.
    frame->Initialize(channels, DataSampleType::Sample16, samples, 0);
    for (unsigned c = 0; c < channels; ++c)
    {
      unsigned char* const buffer = frame->ChannelBuffer(c);
      for (unsigned s = 0; s < samples; ++s)
      {
        // A Sample16 sample takes 4 bytes: the real part as a little-endian 16-bit value, then
        // 0xFF 0xFF, which reads as -1, for the imaginary part.
        int const real = value + 10 * static_cast<int>(c) + static_cast<int>(s);
        buffer[4 * s] = static_cast<unsigned char>(real & 0xFF);
        buffer[4 * s + 1] = static_cast<unsigned char>((real >> 8) & 0xFF);
        buffer[4 * s + 2] = 0xFF;
        buffer[4 * s + 3] = 0xFF;
      }
    }
    return frame;
  }

  std::vector<boost::shared_ptr<VoTest::MemoryStore>> stores;
};

TEST(FrameControl, DataStacksTheFramesInListOrder)
{
  Elements elements;
  boost::shared_ptr<ControlPacket> const packet = elements.Packet(6);
  boost::shared_ptr<Frame> const first = elements.MakeFrame(4, 256, 0);
  FrameControl const one(packet, first);
  // Data is indexed (sample, channel, frame), so a single frame gives a third extent of 1.
  blitz::Array<std::complex<float>, 3> const single = one.Data();
  EXPECT_EQ(256, single.extent(0));
  EXPECT_EQ(4, single.extent(1));
  EXPECT_EQ(1, single.extent(2));
  // Channel 3, sample 255 of a frame of value 0 holds 0 + 10 × 3 + 255 = 285.
  EXPECT_EQ(std::complex<float>(30 + 255, -1), single(255, 3, 0));
  // Control hands back the same object on each call.
  EXPECT_EQ(&one.Control(), &one.Control());
  // Each Data call makes a new array rather than sharing the block of an earlier one.
  EXPECT_NE(one.Data().data(), single.data());

  boost::shared_ptr<Frame> const a = elements.MakeFrame(2, 3, 100);
  boost::shared_ptr<Frame> const b = elements.MakeFrame(2, 3, 200);
  // The same two frames are given in both orders, and the frame index follows the list order.
  FrameControl const ab(packet, FrameControl::Frames{a, b});
  FrameControl const ba(packet, FrameControl::Frames{b, a});
  blitz::Array<std::complex<float>, 3> const forward = ab.Data();
  blitz::Array<std::complex<float>, 3> const backward = ba.Data();
  for (int c = 0; c < 2; ++c)
  {
    for (int s = 0; s < 3; ++s)
    {
      EXPECT_EQ(std::complex<float>(100 + 10 * c + s, -1), forward(s, c, 0));
      EXPECT_EQ(forward(s, c, 0), backward(s, c, 1));
      EXPECT_EQ(forward(s, c, 1), backward(s, c, 0));
    }
  }
  // Column-major: element (s, c, f) lies at s + S (c + C f).
  EXPECT_EQ(forward(1, 1, 1), forward.data()[1 + 3 * (1 + 2 * 1)]);
}

// Frames without channels or without samples: an array with no element, of the frames' extents.
TEST(FrameControl, FramesWithoutSamplesOrChannelsGiveAnEmptyArray)
{
  struct Row
  {
    unsigned channels;
    unsigned samples;
    int frames;
  };
  // The rows cover zero channels, zero samples and both, with one to three frames.
  for (Row const& row : {Row{0, 3, 2}, Row{2, 0, 1}, Row{0, 0, 3}})
  {
    SCOPED_TRACE(testing::Message() << row.channels << " channels, " << row.samples << " samples");
    Elements elements;
    FrameControl::Frames frames;
    for (int f = 0; f < row.frames; ++f)
    {
      frames.push_back(elements.MakeFrame(row.channels, row.samples, 0));
    }
    FrameControl const control(elements.Packet(6), frames);
    blitz::Array<std::complex<float>, 3> const data = control.Data();
    // The extents come from the frames even though the array has no element.
    EXPECT_EQ(static_cast<int>(row.samples), data.extent(0));
    EXPECT_EQ(static_cast<int>(row.channels), data.extent(1));
    EXPECT_EQ(row.frames, data.extent(2));
    EXPECT_EQ(0, data.numElements());
  }
}

TEST(FrameControl, WithoutFramesThereIsNoData)
{
  Elements elements;
  // A control built from a packet alone has an empty frame list.
  FrameControl const none(elements.Packet(0));
  EXPECT_TRUE(none.FrameList().empty());
  // Data refuses an empty frame list and names the packet's opcode and sequence number.
  EXPECT_EQ(
      "Acquisition Error:  The control packet with opcode 0 and sequence number 0 has no frames.",
      VoTest::MessageOf<AcquisitionException>([&] { none.Data(); }));
  // The extra parentheses keep this a variable definition rather than a function declaration, and
  // the control holds a null packet pointer.
  FrameControl const empty((boost::shared_ptr<ControlPacket>()));
  // Control refuses when no packet is held.
  EXPECT_EQ("Acquisition Error:  The frame control holds no control packet.",
            VoTest::MessageOf<AcquisitionException>([&] { empty.Control(); }));
}

}  // namespace
