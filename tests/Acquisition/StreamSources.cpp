/*
 * Implements the test adapters that storage reads acquisition streams from. PacketSource writes a
 * fixed packet of ints as bytes. FrameSource writes a frame description's sample values into the
 * channel buffers that storage offers, and it answers header and footer queries from that
 * description. Each copy first records in offered the size storage offered. When built with copies
 * false, a copy then returns false without writing.
 */
#include "Acquisition/StreamSources.h"

#include <cstring>
#include <stdexcept>

namespace VoTest
{

namespace
{

// Little-endian parts of a sample, as a frame stores them.
void Store(unsigned char* at, std::int64_t value, int bytes)
{
  // The two's-complement bits are taken little-endian, so -2 in 2 bytes becomes FE FF.
  std::uint64_t const bits = static_cast<std::uint64_t>(value);
  for (int b = 0; b < bytes; ++b)
  {
    at[b] = static_cast<unsigned char>(bits >> (8 * b));
  }
}

}  // namespace

PacketSource::PacketSource(std::vector<int> const& packet, std::uint32_t sequence, bool copies)
    : myPacket(packet), mySequence(sequence), myCopies(copies)
{
}

bool PacketSource::CopyControl(unsigned char* destination, std::uint64_t size)
{
  // This is recorded before the copies check, so offered is set even when the copy is declined.
  offered = size;
  if (!myCopies)
  {
    return false;
  }
  // Writes one byte per packet value, keeping its low 8 bits.
  for (std::size_t i = 0; i < myPacket.size(); ++i)
  {
    destination[i] = static_cast<unsigned char>(myPacket[i]);
  }
  return true;
}

FrameSource::FrameSource(FrameSpec const& frame, bool copies) : myFrame(frame), myCopies(copies) {}

bool FrameSource::CopyChannels(std::vector<unsigned char*> const& channelBuffers,
                               std::uint64_t bytesPerChannel)
{
  offered = bytesPerChannel;
  if (!myCopies)
  {
    return false;
  }
  // Type 1 stores 2-byte parts and any other type 4-byte parts. A sample has two parts, so 3
  // samples of type 1 need 3 × 2 × 2 = 12 bytes a channel.
  int const part = myFrame.type == 1 ? 2 : 4;
  // The offered buffers must match the description's channel count and that byte size, or the copy
  // throws.
  if (channelBuffers.size() != myFrame.data.size() ||
      bytesPerChannel != static_cast<std::uint64_t>(myFrame.samples) * 2 * part)
  {
    throw std::logic_error("The storage offered buffers that do not fit the frame.");
  }
  for (std::size_t c = 0; c < channelBuffers.size(); ++c)
  {
    for (std::size_t v = 0; v < myFrame.data[c].size(); ++v)
    {
      // The values of a channel are written one after another, part bytes apart.
      Store(channelBuffers[c] + v * part, myFrame.data[c][v], part);
    }
  }
  return true;
}

VoRecon::DataSampleType FrameSource::SampleType()
{
  return static_cast<VoRecon::DataSampleType>(myFrame.type);
}

std::uint32_t FrameSource::ChannelCount()
{
  return static_cast<std::uint32_t>(myFrame.channels);
}

std::uint32_t FrameSource::SampleCount()
{
  return static_cast<std::uint32_t>(myFrame.samples);
}

std::uint32_t FrameSource::FrameNumber()
{
  return myFrame.number;
}

unsigned int FrameSource::Header(char const* key) const
{
  // A key missing from the header reads as 0.
  return myFrame.header.get(key, 0).asUInt();
}

std::uint8_t FrameSource::RouteIndex()
{
  return static_cast<std::uint8_t>(Header("route"));
}

std::uint8_t FrameSource::FilterIndex()
{
  return static_cast<std::uint8_t>(Header("filter"));
}

std::uint8_t FrameSource::HubIndex()
{
  return static_cast<std::uint8_t>(Header("hub"));
}

std::uint8_t FrameSource::CenterFrequency()
{
  return static_cast<std::uint8_t>(Header("centerFrequency"));
}

std::uint16_t FrameSource::TransmitAttenIHw()
{
  return static_cast<std::uint16_t>(Header("attenI"));
}

std::uint16_t FrameSource::TransmitAttenQHw()
{
  return static_cast<std::uint16_t>(Header("attenQ"));
}

std::uint8_t FrameSource::R1Index()
{
  return static_cast<std::uint8_t>(Header("r1"));
}

std::uint8_t FrameSource::TnsEvent()
{
  return static_cast<std::uint8_t>(Header("tns"));
}

std::int16_t FrameSource::AdcMean(std::uint64_t channel)
{
  // Footer entry 0 is the ADC mean and entry 1 the ADC peak, both narrowed to 16 bits.
  return static_cast<std::int16_t>(myFrame.footers.at(channel).at(0));
}

std::int16_t FrameSource::AdcPeak(std::uint64_t channel)
{
  return static_cast<std::int16_t>(myFrame.footers.at(channel).at(1));
}

bool FrameSource::Flag(std::uint64_t channel, int bit) const
{
  // Footer entry 2 holds the flags, one per bit: bit 0 is read as ADC over and bit 5 as R2 over.
  return ((myFrame.footers.at(channel).at(2) >> bit) & 1) != 0;
}

}  // namespace VoTest
