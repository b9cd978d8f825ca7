/*
 * A Frame is a view over a data element's payload. The payload holds a 40-byte header of
 * little-endian fields, then every channel's samples back to back, then a 6-byte footer per
 * channel. Initialize checks that the payload is large enough, zeroes the frame and writes the
 * layout fields. Later accessors reread channel count, sample count and sample type from the
 * header on every call. Through CheckedLayout they check that the payload holds the whole frame
 * before pointing into it. The debug helpers fill and compare a pattern seeded by the frame
 * number.
 */
#include "Acquisition/Frame.h"

#include <cstring>
#include <iomanip>
#include <limits>
#include <ostream>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ByteOrder.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/Assert.h"
#include "System/Utilities/CodeLocation.h"

namespace VoRecon
{
namespace Acquisition
{

namespace
{

// a * b, refused when it does not fit 64 bits.
std::uint64_t CheckedProduct(std::uint64_t a, std::uint64_t b)
{
  // The a != 0 test avoids dividing by zero, since a zero factor gives zero. Example: a = b = 2^32
  // makes b exceed max / a = 2^32 - 1, so it throws.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
  {
    throw AcquisitionException(
        VO_CODE_LOCATION, "A frame size of %lu times %lu bytes does not fit 64 bits.", a, b, false);
  }
  return a * b;
}

// 40 + channels * (channel bytes + 6), refused when it does not fit 64 bits.
std::uint64_t FrameBytes(std::uint64_t channels, std::uint64_t channelBytes)
{
  std::uint64_t const perChannel = channelBytes + Frame::FooterBytes;
  std::uint64_t const channelsBytes = CheckedProduct(channels, perChannel);
  if (channelsBytes > std::numeric_limits<std::uint64_t>::max() - Frame::HeaderBytes)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "A frame of %lu channel bytes does not fit 64 bits.", channelsBytes,
                               false);
  }
  // Example: 4 channels of 400 channel bytes give 4 * (400 + 6) + 40 = 1664.
  return channelsBytes + Frame::HeaderBytes;
}

// How the dump prints a header line.
enum class DumpKind
{
  Unsigned,
  Signed,
  Flag,
  ChannelBufferSize
};

struct DumpRow
{
  char const* label;
  FrameField const* field;
  DumpKind kind;
};

// The header lines of the dump, in their order.
DumpRow const DumpRows[] = {
    {"Number Samples", &Frame::SampleCountField, DumpKind::Unsigned},
    {"SampleType", &Frame::SampleTypeField, DumpKind::Signed},
    {"Channel Count", &Frame::ChannelCountField, DumpKind::Unsigned},
    {"Channel Buffer Size", nullptr, DumpKind::ChannelBufferSize},
    {"Hub Index", &Frame::HubIndex, DumpKind::Unsigned},
    {"Route Index", &Frame::RouteIndex, DumpKind::Unsigned},
    {"Filter Index", &Frame::FilterIndex, DumpKind::Unsigned},
    {"Center Frequency", &Frame::CenterFrequency, DumpKind::Unsigned},
    {"Transmit Atten I HW", &Frame::TransmitAttenIHw, DumpKind::Unsigned},
    {"Transmit Atten Q HW", &Frame::TransmitAttenQHw, DumpKind::Unsigned},
    {"R1 Index", &Frame::R1Index, DumpKind::Unsigned},
    {"TNS Event", &Frame::TnsEvent, DumpKind::Flag},
};

// The hardware fields that a writer fills; all zero means the header was never filled.
FrameField const* const MetaDataFields[] = {&Frame::RouteIndex,       &Frame::HubIndex,
                                            &Frame::CenterFrequency,  &Frame::TransmitAttenIHw,
                                            &Frame::TransmitAttenQHw, &Frame::R1Index};

// Sample s of a channel as a pair of integers: 16-bit parts for type 1, 32-bit parts for type 2.
std::complex<std::int64_t> Sample(unsigned char const* channel, DataSampleType type,
                                  std::uint64_t s)
{
  // Any type other than Sample16 is read as 8-byte pairs. Example: with type 1 and s = 3, the
  // parts lie at bytes 12 and 14.
  if (type == DataSampleType::Sample16)
  {
    unsigned char const* const bytes = channel + 4 * s;
    return {ReadLittleEndian<std::int16_t>(bytes), ReadLittleEndian<std::int16_t>(bytes + 2)};
  }
  unsigned char const* const bytes = channel + 8 * s;
  return {ReadLittleEndian<std::int32_t>(bytes), ReadLittleEndian<std::int32_t>(bytes + 4)};
}

}  // namespace

std::uint64_t Frame::PayloadBytes(std::uint64_t channels, DataSampleType type,
                                  std::uint64_t samples)
{
  // The payload size the frame needs for these counts; overflow throws in either step.
  std::uint64_t const channelBytes = CheckedProduct(samples, DataSampleSize(type));
  return FrameBytes(channels, channelBytes);
}

Frame::Frame() {}

Frame::Frame(boost::shared_ptr<StorageElement> const& element) : DataElement(element) {}

Frame::Frame(boost::shared_ptr<StorageElement> const& element, unsigned int version)
    : DataElement(element)
{
  StorageElement::CheckVersion(version);
  // Fails at construction when the payload is smaller than the header.
  Header();
}

Frame::~Frame() {}

void Frame::Initialize(unsigned int channels, DataSampleType type, unsigned int samples,
                       unsigned int frameNumber)
{
  std::uint64_t const needed = PayloadBytes(channels, type, samples);
  std::uint32_t const available = PayloadSize();
  // Checked before anything is written, so a refused frame leaves the payload untouched.
  if (needed > available)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "A frame of %u channels of %u samples needs %lu payload bytes; the "
                               "element holds %u.",
                               channels, samples, needed, available, false);
  }
  unsigned char* const payload = Buffer();
  // Zeroes only the bytes the frame needs; payload bytes past them stay as they were. The hardware
  // fields are zeroed too, so IsMetaDataValid is false until one of them is written.
  std::memset(payload, 0, needed);
  WriteLittleEndian(payload + SampleTypeField.offset, static_cast<std::int32_t>(type));
  WriteLittleEndian(payload + ChannelCountField.offset, std::uint32_t(channels));
  WriteLittleEndian(payload + SampleCountField.offset, std::uint32_t(samples));
  WriteLittleEndian(payload + FrameNumberField.offset, std::uint32_t(frameNumber));
}

std::uint32_t Frame::Field(FrameField const& field) const
{
  // Goes through Header, which checks only that the payload holds the 40-byte header, not the rest
  // of the layout.
  return ReadLittleEndianField(Header() + field.offset, field.width);
}

void Frame::Field(FrameField const& field, std::uint32_t value)
{
  WriteLittleEndianField(Header() + field.offset, field.width, value);
}

DataSampleType Frame::SampleType() const
{
  // The stored bits are cast unchecked; an unknown type value is passed through.
  return static_cast<DataSampleType>(static_cast<std::int32_t>(Field(SampleTypeField)));
}

std::uint32_t Frame::ChannelCount() const
{
  return Field(ChannelCountField);
}

std::uint32_t Frame::SampleCount() const
{
  return Field(SampleCountField);
}

std::uint32_t Frame::FrameNumber() const
{
  return Field(FrameNumberField);
}

void Frame::CheckLayout() const
{
  CheckedLayout();
}

bool Frame::IsMetaDataValid() const
{
  // True as soon as any of the six hardware fields is nonzero.
  for (FrameField const* field : MetaDataFields)
  {
    if (Field(*field) != 0)
    {
      return true;
    }
  }
  return false;
}

unsigned char* Frame::ChannelBuffer(unsigned long channel)
{
  // The index is checked against the header's channel count before the layout is checked.
  std::uint32_t const index = CheckedChannelIndex(channel);
  return ChannelData(CheckedLayout(), index);
}

unsigned char const* Frame::ChannelBuffer(unsigned long channel) const
{
  std::uint32_t const index = CheckedChannelIndex(channel);
  return ChannelData(CheckedLayout(), index);
}

void Frame::ChannelBuffers(std::vector<unsigned char*>& buffers)
{
  Layout const layout = CheckedLayout();
  // Zero channels leave the vector empty.
  buffers.resize(layout.channels);
  for (std::uint32_t c = 0; c < layout.channels; ++c)
  {
    buffers[c] = ChannelData(layout, c);
  }
}

void Frame::ChannelBuffers(std::vector<unsigned char const*>& buffers) const
{
  Layout const layout = CheckedLayout();
  buffers.resize(layout.channels);
  for (std::uint32_t c = 0; c < layout.channels; ++c)
  {
    buffers[c] = ChannelData(layout, c);
  }
}

Frame::Footer Frame::ChannelFooter(unsigned long channel) const
{
  std::uint32_t const index = CheckedChannelIndex(channel);
  unsigned char const* const footer = FooterData(CheckedLayout(), index);
  // Footer bytes: 16-bit mean at 0, 16-bit peak at 2, flags at 4. Byte 5 is never read or written.
  return Footer{ReadLittleEndian<std::int16_t>(footer), ReadLittleEndian<std::int16_t>(footer + 2),
                footer[4]};
}

void Frame::ChannelFooter(unsigned long channel, Footer const& values)
{
  std::uint32_t const index = CheckedChannelIndex(channel);
  unsigned char* const footer = FooterData(CheckedLayout(), index);
  WriteLittleEndian(footer, values.adcMean);
  WriteLittleEndian(footer + 2, values.adcPeak);
  footer[4] = values.flags;
}

blitz::Array<std::complex<float>, 2> Frame::Data() const
{
  // numeric_cast throws for counts above the int range.
  int const samples = boost::numeric_cast<int>(SampleCount());
  int const channels = boost::numeric_cast<int>(ChannelCount());
  Layout const layout = CheckedLayout();
  // Column-major, so each channel's samples are contiguous in the array. A float holds integers
  // exactly only up to 2^24, so larger 32-bit parts are rounded.
  blitz::Array<std::complex<float>, 2> data(samples, channels, blitz::ColumnMajorArray<2>());
  for (int c = 0; c < channels; ++c)
  {
    unsigned char const* const channel = ChannelData(layout, static_cast<std::uint64_t>(c));
    for (int s = 0; s < samples; ++s)
    {
      std::complex<std::int64_t> const value =
          Sample(channel, layout.type, static_cast<std::uint64_t>(s));
      data(s, c) =
          std::complex<float>(static_cast<float>(value.real()), static_cast<float>(value.imag()));
    }
  }
  return data;
}

std::ostream& Frame::Dump(std::ostream& stream, bool showData, bool showFooters) const
{
  stream << "================ Frame " << FrameNumber() << " ================" << std::endl;
  // The header rows need only the 40-byte header; the full layout is checked only when footers or
  // data are requested.
  for (DumpRow const& row : DumpRows)
  {
    stream << " " << row.label << " = ";
    switch (row.kind)
    {
      case DumpKind::Unsigned:
        stream << Field(*row.field);
        break;
      case DumpKind::Signed:
        stream << static_cast<std::int32_t>(Field(*row.field));
        break;
      case DumpKind::Flag:
        stream << (Field(*row.field) != 0 ? 1 : 0);
        break;
      case DumpKind::ChannelBufferSize:
        // Example: 100 samples of a 4-byte type print 400.
        stream << static_cast<std::uint64_t>(SampleCount()) * DataSampleSize(SampleType());
        break;
    }
    stream << std::endl;
  }
  if (!showFooters && !showData)
  {
    return stream;
  }

  Layout const layout = CheckedLayout();
  if (showFooters)
  {
    for (std::uint32_t c = 0; c < layout.channels; ++c)
    {
      unsigned char const* const footer = FooterData(layout, c);
      stream << " Footer Channel " << std::setw(3) << c
             << "   ADC Mean = " << ReadLittleEndian<std::int16_t>(footer) << std::endl;
      stream << " Footer Channel " << std::setw(3) << c
             << "   ADC Peak = " << ReadLittleEndian<std::int16_t>(footer + 2) << std::endl;
      // Bit 0x01 of the flags byte is printed as ADC over and bit 0x20 as R2 over.
      stream << " Footer Channel " << std::setw(3) << c
             << "   ADC Over = " << ((footer[4] & 0x01u) != 0 ? 1 : 0) << std::endl;
      stream << " Footer Channel " << std::setw(3) << c
             << "   R2  Over = " << ((footer[4] & 0x20u) != 0 ? 1 : 0) << std::endl;
    }
  }
  if (showData)
  {
    for (std::uint32_t c = 0; c < layout.channels; ++c)
    {
      unsigned char const* const channel = ChannelData(layout, c);
      stream << " Data Channel " << std::setw(3) << c << " Data: [";
      for (std::uint32_t s = 0; s < layout.samples; ++s)
      {
        std::complex<std::int64_t> const value = Sample(channel, layout.type, s);
        stream << (s == 0 ? "" : " ") << "(" << value.real() << "," << value.imag() << ")";
      }
      stream << "]" << std::endl;
    }
  }
  return stream;
}

boost::shared_ptr<Frame> Frame::Clone() const
{
  boost::shared_ptr<StorageElement> const element =
      Element() ? Element()->Clone() : boost::shared_ptr<StorageElement>();
  return boost::make_shared<Frame>(element);
}

void Frame::DebugClear()
{
  Layout const layout = CheckedLayout();
  for (std::uint32_t c = 0; c < layout.channels; ++c)
  {
    // Clears only the channel data; the header and footers keep their values.
    std::memset(ChannelData(layout, c), 0, layout.channelBytes);
  }
}

void Frame::DebugFill()
{
  Layout const layout = CheckedLayout();
  // numeric_cast throws for frame numbers above the int range and, below, for channel sizes above
  // the unsigned int range.
  int const seed = boost::numeric_cast<int>(FrameNumber());
  std::vector<std::vector<char>> pattern;
  GenerateDebugData(pattern, seed, layout.channels,
                    boost::numeric_cast<unsigned int>(layout.channelBytes));
  for (std::uint32_t c = 0; c < layout.channels; ++c)
  {
    // Skips copying for zero-byte channels, whose pattern may have no storage.
    if (layout.channelBytes > 0)
    {
      std::memcpy(ChannelData(layout, c), pattern[c].data(), layout.channelBytes);
    }
  }
}

bool Frame::DebugCheck() const
{
  Layout const layout = CheckedLayout();
  int const seed = boost::numeric_cast<int>(FrameNumber());
  std::vector<std::vector<char>> pattern;
  GenerateDebugData(pattern, seed, layout.channels,
                    boost::numeric_cast<unsigned int>(layout.channelBytes));
  // Only whole 4-byte words are compared. Example: 10 channel bytes compare the first 8.
  std::uint64_t const compared = layout.channelBytes / 4 * 4;
  for (std::uint32_t c = 0; c < layout.channels; ++c)
  {
    if (compared > 0 && std::memcmp(ChannelData(layout, c), pattern[c].data(), compared) != 0)
    {
      return false;
    }
  }
  return true;
}

void Frame::GenerateDebugData(std::vector<std::vector<char>>& out, int seed, unsigned int channels,
                              unsigned int bytesPerChannel)
{
  // Without channels there is no block to make, whatever a header says a channel holds.
  if (channels == 0)
  {
    out.clear();
    return;
  }
  std::vector<char> pattern(bytesPerChannel, 0);
  std::uint32_t word = static_cast<std::uint32_t>(seed);
  // Example: seed 5 and 12 bytes give words 5, 6 and 7. Any 1 to 3 trailing bytes stay zero, and
  // every channel gets the same copy.
  for (std::size_t at = 0; at + 4 <= pattern.size(); at += 4, ++word)
  {
    // The pattern is a host-order test block, not a stored field.
    std::int32_t const value = static_cast<std::int32_t>(word);
    std::memcpy(pattern.data() + at, &value, sizeof(value));
  }
  out.assign(channels, pattern);
}

unsigned char* Frame::Header() const
{
  std::uint32_t const size = PayloadSize();
  // Every field access passes this check, which the version constructor also runs.
  if (size < HeaderBytes)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Frame %s has a payload of %u bytes, less than its %u-byte header.",
                               Element()->Location().AsString(), size, HeaderBytes, false);
  }
  return Buffer();
}

Frame::Layout Frame::CheckedLayout() const
{
  unsigned char const* const header = Header();
  Layout layout;
  layout.channels = ReadLittleEndian<std::uint32_t>(header + ChannelCountField.offset);
  layout.samples = ReadLittleEndian<std::uint32_t>(header + SampleCountField.offset);
  layout.type =
      static_cast<DataSampleType>(ReadLittleEndian<std::int32_t>(header + SampleTypeField.offset));
  layout.sampleBytes = DataSampleSize(layout.type);
  layout.channelBytes = static_cast<std::uint64_t>(layout.samples) * layout.sampleBytes;
  // Recomputed from the header on each call; a layout too large for 64 bits throws in FrameBytes.
  std::uint64_t const needed = FrameBytes(layout.channels, layout.channelBytes);
  std::uint32_t const available = PayloadSize();
  if (needed > available)
  {
    throw AcquisitionException(VO_CODE_LOCATION,
                               "Frame %s of %u channels of %u samples needs %lu payload bytes; the "
                               "element holds %u.",
                               Element()->Location().AsString(), layout.channels, layout.samples,
                               needed, available, false);
  }
  return layout;
}

unsigned char* Frame::ChannelData(Layout const& layout, std::uint64_t channel) const
{
  // Not bounds-checked; callers pass channels below layout.channels from a checked layout.
  return Buffer() + HeaderBytes + channel * layout.channelBytes;
}

unsigned char* Frame::FooterData(Layout const& layout, std::uint64_t channel) const
{
  // The footers follow all channel data. Example: with 2 channels of 400 bytes, footer 1 starts at
  // 40 + 800 + 6 = 846.
  return Buffer() + HeaderBytes + layout.channels * layout.channelBytes + channel * FooterBytes;
}

std::uint32_t Frame::CheckedChannelIndex(unsigned long channel) const
{
  std::uint32_t const channels = ChannelCount();
  VoSystem::Assert<VoSystem::AssertException>(
      channel < channels, VO_CODE_LOCATION,
      "Trying access channel index %u in frame that only has %u channels.", channel, channels);
  // Narrowing cannot lose bits here, because the index is below a 32-bit count.
  return static_cast<std::uint32_t>(channel);
}

}  // namespace Acquisition
}  // namespace VoRecon
