// The sources of the packets and frames that the archive storage writes: interfaces that a
// writer of an acquisition stream implements. The storage calls only the operations declared
// here, in the order in which it stores their results.
#pragma once

#include <cstdint>
#include <vector>

#include "Common/DownloadData.h"

namespace VoRecon
{
namespace Acquisition
{

// One control packet to store.
class ControlAdapter
{
public:
  virtual ~ControlAdapter();

  // Copies the packet bytes to the destination, which holds size bytes (the 32 packet bytes
  // and the sequence number after them); false when the packet cannot be had.
  virtual bool CopyControl(unsigned char* destination, std::uint64_t size) = 0;
  virtual std::uint32_t SequenceNumber() = 0;
};

// One data frame to store: its layout, its header values, the footer values of each channel
// (by channel index) and the samples.
class FrameAdapter
{
public:
  virtual ~FrameAdapter();

  // Copies the samples of each channel to the channel's buffer, which holds bytesPerChannel
  // bytes; false when the samples cannot be had.
  virtual bool CopyChannels(std::vector<unsigned char*> const& channelBuffers,
                            std::uint64_t bytesPerChannel) = 0;
  virtual DataSampleType SampleType() = 0;
  virtual std::uint32_t ChannelCount() = 0;
  // Samples per channel.
  virtual std::uint32_t SampleCount() = 0;
  virtual std::uint32_t FrameNumber() = 0;
  virtual std::uint8_t RouteIndex() = 0;
  virtual std::uint8_t FilterIndex() = 0;
  virtual std::uint8_t HubIndex() = 0;
  virtual std::uint8_t CenterFrequency() = 0;
  virtual std::uint16_t TransmitAttenIHw() = 0;
  virtual std::uint16_t TransmitAttenQHw() = 0;
  virtual std::uint8_t R1Index() = 0;
  virtual std::uint8_t TnsEvent() = 0;
  virtual std::int16_t AdcMean(std::uint64_t channel) = 0;
  virtual std::int16_t AdcPeak(std::uint64_t channel) = 0;
  // The flags of a channel's footer; only the lowest bit of each is stored.
  virtual bool AdcOver(std::uint64_t channel) = 0;
  virtual bool FooterFlag1(std::uint64_t channel) = 0;
  virtual bool FooterFlag2(std::uint64_t channel) = 0;
  virtual bool FooterFlag3(std::uint64_t channel) = 0;
  virtual bool FooterFlag4(std::uint64_t channel) = 0;
  virtual bool R2Over(std::uint64_t channel) = 0;
  virtual bool FooterFlag6(std::uint64_t channel) = 0;
};

}  // namespace Acquisition
}  // namespace VoRecon
