// The sources from which the tests write acquisition streams through the archive storage: a
// packet of explicit bytes and a frame of a frame description (AcquisitionStreams.h), each of
// which can be told to fail its copy.
#pragma once

#include <cstdint>
#include <vector>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/StorageAdapters.h"

namespace VoTest
{

class PacketSource : public VoRecon::Acquisition::ControlAdapter
{
public:
  PacketSource(std::vector<int> const& packet, std::uint32_t sequence, bool copies = true);

  bool CopyControl(unsigned char* destination, std::uint64_t size) override;
  std::uint32_t SequenceNumber() override { return mySequence; }

  // The size the storage offered to the copy.
  std::uint64_t offered = 0;

private:
  std::vector<int> myPacket;
  std::uint32_t mySequence;
  bool myCopies;
};

// Header values from the description's "route", "filter", "hub", "centerFrequency" (8 bits
// here), "attenI", "attenQ", "r1" and "tns"; footer flags bit by bit from its footers.
class FrameSource : public VoRecon::Acquisition::FrameAdapter
{
public:
  explicit FrameSource(FrameSpec const& frame, bool copies = true);

  bool CopyChannels(std::vector<unsigned char*> const& channelBuffers,
                    std::uint64_t bytesPerChannel) override;
  VoRecon::DataSampleType SampleType() override;
  std::uint32_t ChannelCount() override;
  std::uint32_t SampleCount() override;
  std::uint32_t FrameNumber() override;
  std::uint8_t RouteIndex() override;
  std::uint8_t FilterIndex() override;
  std::uint8_t HubIndex() override;
  std::uint8_t CenterFrequency() override;
  std::uint16_t TransmitAttenIHw() override;
  std::uint16_t TransmitAttenQHw() override;
  std::uint8_t R1Index() override;
  std::uint8_t TnsEvent() override;
  std::int16_t AdcMean(std::uint64_t channel) override;
  std::int16_t AdcPeak(std::uint64_t channel) override;
  bool AdcOver(std::uint64_t channel) override { return Flag(channel, 0); }
  bool FooterFlag1(std::uint64_t channel) override { return Flag(channel, 1); }
  bool FooterFlag2(std::uint64_t channel) override { return Flag(channel, 2); }
  bool FooterFlag3(std::uint64_t channel) override { return Flag(channel, 3); }
  bool FooterFlag4(std::uint64_t channel) override { return Flag(channel, 4); }
  bool R2Over(std::uint64_t channel) override { return Flag(channel, 5); }
  bool FooterFlag6(std::uint64_t channel) override { return Flag(channel, 6); }

  // The bytes per channel the storage offered to the copy.
  std::uint64_t offered = 0;

private:
  bool Flag(std::uint64_t channel, int bit) const;
  unsigned int Header(char const* key) const;

  FrameSpec myFrame;
  bool myCopies;
};

}  // namespace VoTest
