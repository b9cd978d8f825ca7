// One readout of the receiver for all channels, as the storage keeps it: a 40-byte header,
// the complex samples of every channel, then a 6-byte footer per channel. The header is a table
// of fields read and written by one routine; every size taken from the header is checked
// against the element before the channel data is touched.
#pragma once

#include <complex>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include <blitz/array.h>
#include <boost/shared_ptr.hpp>

#include "Acquisition/Core/StorageElement.h"
#include "Common/DownloadData.h"

namespace VoRecon
{
namespace Acquisition
{

// One header field: its label in the dump, its payload offset and its width in bytes,
// stored little-endian.
struct FrameField
{
  char const* label;
  unsigned int offset;
  unsigned int width;
};

class Frame : public DataElement
{
public:
  static constexpr unsigned int HeaderBytes = 40;
  static constexpr unsigned int FooterBytes = 6;

  // The header fields.
  static constexpr FrameField RouteIndex{"Route Index", 0, 1};
  static constexpr FrameField FilterIndex{"Filter Index", 1, 1};
  static constexpr FrameField HubIndex{"Hub Index", 2, 1};
  static constexpr FrameField CenterFrequency{"Center Frequency", 4, 4};
  static constexpr FrameField TransmitAttenIHw{"Transmit Atten I HW", 8, 2};
  static constexpr FrameField TransmitAttenQHw{"Transmit Atten Q HW", 10, 2};
  static constexpr FrameField R1Index{"R1 Index", 12, 1};
  static constexpr FrameField SampleTypeField{"SampleType", 20, 4};
  static constexpr FrameField ChannelCountField{"Channel Count", 24, 4};
  static constexpr FrameField SampleCountField{"Number Samples", 28, 4};
  static constexpr FrameField FrameNumberField{"Frame Number", 32, 4};
  static constexpr FrameField TnsEvent{"TNS Event", 36, 1};

  // A channel's footer: converter mean and peak, and the flag byte (bit 0 converter over-range,
  // bit 5 R2 over-range).
  struct Footer
  {
    std::int16_t adcMean;
    std::int16_t adcPeak;
    std::uint8_t flags;
  };

  // The payload of a frame: 40 + channels * (samples * sample size + 6) bytes. Fails for an
  // unknown sample type and for a size beyond 32 bits.
  static std::uint64_t PayloadBytes(std::uint64_t channels, DataSampleType type,
                                    std::uint64_t samples);

  Frame();
  // A view over a newly allocated element.
  explicit Frame(boost::shared_ptr<StorageElement> const& element);
  // A view over a stored element: the version must be 1 and the payload hold the header.
  Frame(boost::shared_ptr<StorageElement> const& element, unsigned int version);
  ~Frame() override;

  // Zeroes the header, channel data and footers, then stores the four layout values. The
  // element must be large enough.
  void Initialize(unsigned int channels, DataSampleType type, unsigned int samples,
                  unsigned int frameNumber);

  std::uint32_t Field(FrameField const& field) const;
  void Field(FrameField const& field, std::uint32_t value);
  DataSampleType SampleType() const;
  std::uint32_t ChannelCount() const;
  std::uint32_t SampleCount() const;
  std::uint32_t FrameNumber() const;

  // Refuses a header whose layout (sample type, channels, samples) does not fit the element,
  // as every access to the channel data does.
  void CheckLayout() const;

  // Whether the writer filled the hardware fields: false when route index, hub index, centre
  // frequency, both transmit attenuations and the R1 index are all zero.
  bool IsMetaDataValid() const;

  // The data of a channel; an index not below the channel count is an assertion failure.
  unsigned char* ChannelBuffer(unsigned long channel);
  unsigned char const* ChannelBuffer(unsigned long channel) const;
  // The data address of every channel, in channel order.
  void ChannelBuffers(std::vector<unsigned char*>& buffers);
  void ChannelBuffers(std::vector<unsigned char const*>& buffers) const;
  Footer ChannelFooter(unsigned long channel) const;
  void ChannelFooter(unsigned long channel, Footer const& footer);

  // The samples as complex floats, extents (samples, channels), column-major: column c holds
  // channel c.
  blitz::Array<std::complex<float>, 2> Data() const;

  std::ostream& Dump(std::ostream& stream, bool showData, bool showFooters) const;

  // A frame over a detached copy of the storage element.
  boost::shared_ptr<Frame> Clone() const;

  // The test pattern: channel data of consecutive 32-bit words from the frame number on.
  void DebugClear();
  void DebugFill();
  bool DebugCheck() const;
  static void GenerateDebugData(std::vector<std::vector<char>>& out, int seed,
                                unsigned int channels, unsigned int bytesPerChannel);

private:
  // The layout read from the header and checked against the element.
  struct Layout
  {
    std::uint32_t channels;
    std::uint32_t samples;
    DataSampleType type;
    std::uint32_t sampleBytes;
    std::uint64_t channelBytes;
  };

  // The payload, once it is known to hold the header.
  unsigned char* Header() const;
  Layout CheckedLayout() const;
  unsigned char* ChannelData(Layout const& layout, std::uint64_t channel) const;
  unsigned char* FooterData(Layout const& layout, std::uint64_t channel) const;
  std::uint32_t CheckedChannelIndex(unsigned long channel) const;
};

}  // namespace Acquisition
}  // namespace VoRecon
