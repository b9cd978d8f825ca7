// Data frames over element bytes: the layout, header fields, footers, samples as complex
// values, the dump, the test pattern, and frames whose header does not fit their element.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/MemoryStore.h"
#include "Acquisition/Frame.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::DataSampleType;
using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::Frame;

// A frame element of the given payload size at offset 0 of a memory segment.
struct FrameStore
{
  // The bytes are filled with 0xCC, so bytes the frame never writes stay recognisable. The element
  // is 8 bytes longer than the payload, which starts 8 bytes in, as Byte reads it.
  explicit FrameStore(std::uint64_t payload)
      : store(std::vector<unsigned char>(payload + 8, 0xCC)),
        frame(boost::make_shared<Frame>(store.NewElement(0, payload + 8)))
  {
  }
  // A payload byte as stored.
  unsigned char& Byte(std::size_t offset) { return store.segment->memory->bytes.at(8 + offset); }

  VoTest::MemoryStore store;
  boost::shared_ptr<Frame> frame;
};

// A frame laid out by Initialize.
struct InitializedFrame : FrameStore
{
  // The store is sized to exactly the payload Initialize needs, so any larger layout no longer
  // fits. The frame number defaults to 9.
  InitializedFrame(unsigned channels, DataSampleType type, unsigned samples, unsigned number = 9)
      : FrameStore(Frame::PayloadBytes(channels, type, samples))
  {
    frame->Initialize(channels, type, samples, number);
  }
};

TEST(Frame, LayoutOfChannelsAndFooters)
{
  // Sample16 takes 4 bytes a sample, and each channel has a 6-byte footer. A 40-byte header, 2 × 3
  // × 4 = 24 data bytes and 12 footer bytes give 76. Sample32 doubles the data: 40 + 48 + 12 =
  // 100.
  EXPECT_EQ(76u, Frame::PayloadBytes(2, DataSampleType::Sample16, 3));
  EXPECT_EQ(100u, Frame::PayloadBytes(2, DataSampleType::Sample32, 3));
  // An unknown sample type has no size, so PayloadBytes throws.
  EXPECT_EQ("Recon error occurred: Unknown acquisition sample type: 7",
            VoTest::MessageOf<VoTest::ReconException>(
                [] { Frame::PayloadBytes(2, static_cast<DataSampleType>(7), 3); }));

  InitializedFrame stored(2, DataSampleType::Sample16, 3, 0x01020304);
  Frame& frame = *stored.frame;
  unsigned char* const payload = frame.Buffer();
  // Channel 0 starts after the 40-byte header and channel 1 one 12-byte buffer later. The footers
  // begin at 64, after all channel data.
  EXPECT_EQ(40, frame.ChannelBuffer(0) - payload);
  EXPECT_EQ(52, frame.ChannelBuffer(1) - payload);
  std::vector<unsigned char*> buffers;
  frame.ChannelBuffers(buffers);
  EXPECT_EQ((std::vector<unsigned char*>{payload + 40, payload + 52}), buffers);
  // Footer fields are stored little-endian: 0x0102 as 02 01, -2 as FE FF, then 0x21 in two bytes.
  frame.ChannelFooter(0, Frame::Footer{0x0102, -2, 0x21});
  EXPECT_EQ((std::vector<unsigned char>{0x02, 0x01, 0xFE, 0xFF, 0x21, 0x00}),
            std::vector<unsigned char>(payload + 64, payload + 70));
  // Initialize zeroed the payload and stored the layout little-endian.
  EXPECT_EQ((std::vector<unsigned char>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 3, 2, 1, 0}),
            std::vector<unsigned char>(payload + 20, payload + 37));
  // Payload bytes 20 to 35 hold the sample type (1 for Sample16), the channel count 2, the sample
  // count 3 and frame number 0x01020304 as 4-byte words. Byte 75, the last payload byte, shows the
  // zeroing reached the end of the 0xCC fill.
  EXPECT_EQ(0, stored.Byte(75));
  EXPECT_EQ(DataSampleType::Sample16, frame.SampleType());
  EXPECT_EQ(2u, frame.ChannelCount());
  EXPECT_EQ(3u, frame.SampleCount());
  EXPECT_EQ(0x01020304u, frame.FrameNumber());
}

TEST(Frame, MetaDataIsValidOnceAHardwareFieldIsSet)
{
  InitializedFrame stored(1, DataSampleType::Sample16, 1);
  Frame& frame = *stored.frame;
  // A freshly initialized frame has zero hardware fields, so its metadata is not valid.
  EXPECT_FALSE(frame.IsMetaDataValid());
  frame.Field(Frame::FilterIndex, 4);
  frame.Field(Frame::TnsEvent, 1);
  // The filter index and the TNS event alone do not make the metadata valid.
  EXPECT_FALSE(frame.IsMetaDataValid());
  frame.Field(Frame::R1Index, 1);
  // A nonzero R1 index does.
  EXPECT_TRUE(frame.IsMetaDataValid());
  frame.Field(Frame::R1Index, 0);
  // With R1 back at 0, the center frequency alone keeps the metadata valid, and its nonzero top
  // byte lands at payload byte 7.
  frame.Field(Frame::CenterFrequency, 0x01000000);
  EXPECT_TRUE(frame.IsMetaDataValid());
  EXPECT_EQ(1, stored.Byte(7));
}

TEST(Frame, AChannelOutsideTheFrameIsAnAssertionFailure)
{
  InitializedFrame stored(2, DataSampleType::Sample16, 3);
  // Channel indices run from 0 to the channel count minus 1, so index 2 of 2 fails the assertion.
  EXPECT_EQ("Assert Failed Trying access channel index 2 in frame that only has 2 channels.",
            VoTest::MessageOf<VoTest::AssertException>([&] { stored.frame->ChannelBuffer(2); }));
}

TEST(Frame, SamplesBecomeComplexFloatsChannelByChannel)
{
  InitializedFrame sixteen(2, DataSampleType::Sample16, 2);
  // Parts are 16-bit little-endian, real then imaginary: FF FF = -1 and 01 00 = 1 give (-1, 1).
  // The bytes 00 80 and FF 7F give the extremes -32768 and 32767.
  unsigned char const first[] = {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80, 0xFF, 0x7F};
  std::copy(first, first + 8, sixteen.frame->ChannelBuffer(0));
  unsigned char const second[] = {0x03, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00};
  std::copy(second, second + 8, sixteen.frame->ChannelBuffer(1));
  // Data is indexed (sample, channel), with the first index varying fastest.
  blitz::Array<std::complex<float>, 2> const data = sixteen.frame->Data();
  ASSERT_EQ(2, data.extent(0));
  ASSERT_EQ(2, data.extent(1));
  EXPECT_EQ(0, data.ordering(0));
  EXPECT_EQ(std::complex<float>(-1, 1), data(0, 0));
  EXPECT_EQ(std::complex<float>(-32768, 32767), data(1, 0));
  // Channel 1, sample 0 has 03 00 = 3 and FE FF = -2.
  EXPECT_EQ(std::complex<float>(3, -2), data(0, 1));

  InitializedFrame thirtyTwo(1, DataSampleType::Sample32, 1);
  // Parts are 32-bit here: 00 00 00 80 is -2147483648 and 01 00 01 00 is 0x00010001 = 65537, both
  // exact as floats.
  unsigned char const wide[] = {0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x01, 0x00};
  std::copy(wide, wide + 8, thirtyTwo.frame->ChannelBuffer(0));
  EXPECT_EQ(std::complex<float>(-2147483648.0f, 65537.0f), thirtyTwo.frame->Data()(0, 0));
}

TEST(Frame, DumpOfHeaderFootersAndData)
{
  InitializedFrame stored(2, DataSampleType::Sample16, 1, 12);
  Frame& frame = *stored.frame;
  frame.Field(Frame::RouteIndex, 1);
  frame.Field(Frame::FilterIndex, 2);
  frame.Field(Frame::HubIndex, 3);
  frame.Field(Frame::CenterFrequency, 4);
  frame.Field(Frame::TransmitAttenIHw, 5);
  frame.Field(Frame::TransmitAttenQHw, 6);
  frame.Field(Frame::R1Index, 7);
  frame.Field(Frame::TnsEvent, 1);
  // Footer flag byte 0x21 sets bits 0 and 5, which the dump shows as ADC Over and R2 Over for
  // channel 1.
  frame.ChannelFooter(1, Frame::Footer{-3, 4, 0x21});
  unsigned char const sample[] = {0xFF, 0xFF, 0x01, 0x00};
  std::copy(sample, sample + 4, frame.ChannelBuffer(0));
  std::ostringstream text;
  // With both flags on, footers and channel data follow the header. The channel buffer size is one
  // Sample16 sample, 4 bytes.
  frame.Dump(text, true, true);
  EXPECT_EQ(
      "================ Frame 12 ================\n"
      " Number Samples = 1\n SampleType = 1\n Channel Count = 2\n Channel Buffer Size = 4\n"
      " Hub Index = 3\n Route Index = 1\n Filter Index = 2\n Center Frequency = 4\n"
      " Transmit Atten I HW = 5\n Transmit Atten Q HW = 6\n R1 Index = 7\n TNS Event = 1\n"
      " Footer Channel   0   ADC Mean = 0\n Footer Channel   0   ADC Peak = 0\n"
      " Footer Channel   0   ADC Over = 0\n Footer Channel   0   R2  Over = 0\n"
      " Footer Channel   1   ADC Mean = -3\n Footer Channel   1   ADC Peak = 4\n"
      " Footer Channel   1   ADC Over = 1\n Footer Channel   1   R2  Over = 1\n"
      " Data Channel   0 Data: [(-1,1)]\n Data Channel   1 Data: [(0,0)]\n",
      text.str());
}

TEST(Frame, AFrameWithoutChannels)
{
  InitializedFrame stored(0, DataSampleType::Sample16, 3);
  // The payload is only the 40-byte header.
  EXPECT_EQ(40u, stored.frame->PayloadSize());
  blitz::Array<std::complex<float>, 2> const data = stored.frame->Data();
  EXPECT_EQ(0, data.size());
  std::ostringstream text;
  stored.frame->Dump(text, true, true);
  // With no channel there are no footer or data lines, but the header is still written.
  EXPECT_EQ(std::string::npos, text.str().find("Channel   "));
  EXPECT_NE(std::string::npos, text.str().find(" TNS Event = 0\n"));
  // With no channel data there is nothing to fail the check.
  EXPECT_TRUE(stored.frame->DebugCheck());
}

TEST(Frame, AnUnknownSampleTypeDumpsTheHeaderUpToTheChannelBufferSize)
{
  InitializedFrame stored(1, DataSampleType::Sample16, 2, 4);
  // Sample type 5 is unknown, so the buffer size cannot be worked out.
  stored.frame->Field(Frame::SampleTypeField, 5);
  std::ostringstream text;
  EXPECT_EQ(
      "Recon error occurred: Unknown acquisition sample type: 5",
      VoTest::MessageOf<VoTest::ReconException>([&] { stored.frame->Dump(text, false, false); }));
  // The header lines before the size are already in the stream when Dump throws.
  EXPECT_EQ(
      "================ Frame 4 ================\n Number Samples = 2\n SampleType = 5\n"
      " Channel Count = 1\n Channel Buffer Size = ",
      text.str());
}

TEST(Frame, TheTestPatternIsConsecutiveWordsFromTheFrameNumber)
{
  std::vector<std::vector<char>> out;
  // This makes two buffers of 10 bytes each: two whole 4-byte words counting up from 5, then 2
  // zero bytes.
  Frame::GenerateDebugData(out, 5, 2, 10);
  std::vector<char> expected(10, 0);
  std::int32_t const words[] = {5, 6};
  std::memcpy(expected.data(), words, 8);
  EXPECT_EQ((std::vector<std::vector<char>>{expected, expected}), out);

  InitializedFrame stored(2, DataSampleType::Sample16, 3, 77);
  Frame& frame = *stored.frame;
  // The zeroed data does not hold the pattern.
  EXPECT_FALSE(frame.DebugCheck());
  frame.DebugFill();
  EXPECT_TRUE(frame.DebugCheck());
  // The first word, 77, read as Sample16 gives real part 77 and imaginary part 0.
  EXPECT_EQ(std::complex<float>(77, 0), frame.Data()(0, 0));
  stored.Byte(0) = 9;   // route index
  stored.Byte(70) = 9;  // a footer byte
  // DebugCheck reads only the channel data, so changed header and footer bytes do not affect it.
  EXPECT_TRUE(frame.DebugCheck());
  stored.Byte(52 + 11) ^= 1;  // the last data byte of channel 1
  EXPECT_FALSE(frame.DebugCheck());
  // DebugClear zeroes the channel data and leaves the footers as they were.
  frame.DebugClear();
  EXPECT_EQ(std::complex<float>(0, 0), frame.Data()(2, 1));
  EXPECT_EQ(9, stored.Byte(70));
}

TEST(Frame, AHeaderThatDoesNotFitItsElementIsRefusedBeforeTheDataIsTouched)
{
  InitializedFrame stored(2, DataSampleType::Sample16, 3);
  // Four samples now need 40 + 2 × 16 + 12 = 84 bytes, more than the 76-byte element.
  stored.frame->Field(Frame::SampleCountField, 4);
  std::string const expected =
      "Acquisition Error:  Frame Block0Segment0Buffer0 of 2 channels of 4 samples needs 84 "
      "payload bytes; the element holds 76.";
  // Each reader checks the header against the element first and fails with the same message.
  EXPECT_EQ(expected,
            VoTest::MessageOf<AcquisitionException>([&] { stored.frame->ChannelBuffer(1); }));
  EXPECT_EQ(expected, VoTest::MessageOf<AcquisitionException>([&] { stored.frame->Data(); }));
  EXPECT_EQ(expected, VoTest::MessageOf<AcquisitionException>([&] { stored.frame->DebugFill(); }));
  std::ostringstream text;
  EXPECT_EQ(expected, VoTest::MessageOf<AcquisitionException>(
                          [&] { stored.frame->Dump(text, true, false); }));
  // Counts whose products overflow.
  stored.frame->Field(Frame::SampleCountField, 0xFFFFFFFF);
  // With 0xFFFFFFFF samples at 8 bytes each, plus 6 footer bytes, a channel takes 4294967295 × 8 +
  // 6 = 34359738366 bytes. 0xFFFFFFFF such channels overflow 64 bits.
  stored.frame->Field(Frame::ChannelCountField, 0xFFFFFFFF);
  stored.frame->Field(Frame::SampleTypeField, 2);
  std::vector<unsigned char*> buffers;
  EXPECT_EQ(
      "Acquisition Error:  A frame size of 4294967295 times 34359738366 bytes does not fit 64 "
      "bits.",
      VoTest::MessageOf<AcquisitionException>([&] { stored.frame->ChannelBuffers(buffers); }));
  // The refused call leaves the output vector empty.
  EXPECT_TRUE(buffers.empty());

  // 50 bytes cannot hold the 76 bytes Initialize needs.
  FrameStore small(50);
  EXPECT_EQ(
      "Acquisition Error:  A frame of 2 channels of 3 samples needs 76 payload bytes; the element "
      "holds 50.",
      VoTest::MessageOf<AcquisitionException>(
          [&] { small.frame->Initialize(2, DataSampleType::Sample16, 3, 0); }));
  // Nothing was written: the first payload byte still holds the fill.
  EXPECT_EQ(0xCC, small.Byte(0));
}

TEST(Frame, ACloneIsDetached)
{
  InitializedFrame stored(1, DataSampleType::Sample16, 1);
  boost::shared_ptr<Frame> const copy = stored.frame->Clone();
  // The clone names the same element location.
  EXPECT_EQ("Block0Segment0Buffer0", copy->Element()->Location().AsString());
  // Reading the clone's header throws an AcquisitionException.
  EXPECT_THROW(copy->FrameNumber(), AcquisitionException);
}

}  // namespace
