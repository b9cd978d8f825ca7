// Acquisition streams written by a Python script from explicit bytes (see AcquisitionStreams.h)
// and read back through the archive storage: packet by packet, frame by frame and as frame
// controls, and damaged streams, which must end in a clear exception.
#include <complex>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/nvp.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/ArchiveStorage.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ArchiveBlock.h"
#include "Acquisition/Core/Storage.h"
#include "Acquisition/Core/StorageElement.h"
#include "Acquisition/Core/Trace.h"
#include "Acquisition/Frame.h"
#include "Acquisition/FrameControl.h"
#include "Acquisition/FrameControlEncoder.h"
#include "Acquisition/SerializedUpdate.h"
#include "Arrays/ArrayArchive.h"
#include "Arrays/ArrayHolders.h"
#include "Common/AcquisitionUpdate.h"
#include "Common/ScanArchive.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "System/Exceptions/ExceptionTrace.h"
#include "System/Trace/TraceBuffer.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ResourceLimits.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TraceCapture.h"
#include "System/Utilities/ByteBuffer.h"

namespace
{

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::ArchiveStorage;
using VoRecon::Acquisition::ControlPacket;
using VoRecon::Acquisition::Frame;
using VoRecon::Acquisition::FrameControl;
using VoRecon::Acquisition::HyperFrameControlPacket;
using VoRecon::Acquisition::ScanControlPacket;
using VoTest::FrameSpec;
using VoTest::Packet;
using VoTest::StreamSpec;

// Each Open writes a new numbered file, so the several opens of one test never reuse an archive.
// myArchive keeps the latest archive so that tests can read its load counter or release it.
class ArchiveStorageTest : public testing::Test
{
protected:
  // Writes the stream and opens it through the archive storage.
  boost::shared_ptr<ArchiveStorage> Open(StreamSpec const& spec)
  {
    boost::filesystem::path const file =
        myDirectory / ("ScanArchive" + std::to_string(++myFiles) + ".h5");
    spec.Write(file);
    // The fixture holds the archive beside the storage; ASegmentLoadedAfterItsArchiveWentFails
    // relies on this when it drops both owners.
    myArchive = boost::make_shared<VoTest::H5AcquisitionArchive>(file);
    return ArchiveStorage::Create(myArchive);
  }

  VoTest::TempDirectory myDirectory;
  int myFiles = 0;
  boost::shared_ptr<VoTest::H5AcquisitionArchive> myArchive;
};

// The packets of the main stream, in order: a scan control packet, a hyperframe of slice 3
// with two frames, a diffusion hyperframe of slice 1 with one frame, an opcode-1 packet (one
// frame) and an opcode-3 packet whose bytes 5 to 8 add up to two frames.
StreamSpec MainStream()
{
  // Block 0 gets segment 0 with the controls of sequence 10 and 11, and segment 1 with 12, 13 and
  // 14, each control 44 bytes. Block 1 gets the frames in three segments of two frames each: 100
  // and 101, 102 and 103, then 104 and 105.
  StreamSpec spec;
  // Opcode 6 puts the slice number in bytes 5-6 (3) and the frame count in bytes 11-12 (2). Opcode
  // 14 uses the same places for slice 1 and one frame, with byte 31 set to 0xAB. The bytes 1, 0,
  // 1, 0 at positions 5 to 8 give opcode 3 its two frames.
  spec.Control(Packet(0, {{1, 5}}), 10)
      .Control(Packet(6, {{5, 0}, {6, 3}, {11, 0}, {12, 2}}), 11)
      .NewSegment(0)
      .Control(Packet(14, {{5, 0}, {6, 1}, {11, 0}, {12, 1}, {31, 0xAB}}), 12)
      .Control(Packet(1), 13)
      .Control(Packet(3, {{5, 1}, {6, 0}, {7, 1}, {8, 0}}), 14);
  // This frame has type 1, 2 channels, 3 samples, number 100 and base 1000; the header values
  // below are checked field by field in PacketFieldsFrameHeadersFootersAndLocationsReadAsWritten.
  FrameSpec first = FrameSpec::Counting(1, 2, 3, 100, 1000);
  first.header["route"] = 1;
  first.header["filter"] = 2;
  first.header["hub"] = 3;
  first.header["centerFrequency"] = 0x12345678;
  first.header["attenI"] = 0xBEEF;
  first.header["attenQ"] = 7;
  first.header["r1"] = 9;
  first.header["tns"] = 1;
  // The controls want 0, 2, 1, 1 and 2 frames, which is six in all, exactly the frames written
  // here.
  spec.Frame(first)
      .Frame(FrameSpec::Counting(1, 2, 3, 101, 2000))
      .NewSegment(1)
      .Frame(FrameSpec::Counting(2, 3, 2, 102, 70000))
      .Frame(FrameSpec::Counting(1, 1, 4, 103, -500))
      .NewSegment(1)
      .Frame(FrameSpec::Counting(2, 1, 1, 104, -2000000000))
      .Frame(FrameSpec::Counting(2, 1, 1, 105, 5));
  // The update block holds one segment without elements.
  spec.NewSegment(2);
  return spec;
}

// Sample s of channel c of a counting frame.
std::complex<float> CountingSample(std::int64_t base, int c, int s)
{
  // Mirrors FrameSpec::Counting after the conversion to float: base 70000, channel 2 and sample 1
  // give (70201, -70202).
  std::int64_t const value = base + 100 * c + s;
  return {static_cast<float>(value), static_cast<float>(-value - 1)};
}

TEST_F(ArchiveStorageTest, FrameControlsPairEachPacketWithItsFramesInStreamOrder)
{
  boost::shared_ptr<ArchiveStorage> const storage = Open(MainStream());
  EXPECT_EQ("scan", storage->Name());
  // The update block's only segment is empty, so there are no updates to count.
  ASSERT_EQ(5u, storage->AvailableControlCount());
  EXPECT_EQ(6u, storage->AvailableFrameCount());
  EXPECT_EQ(0u, storage->AvailableAcquisitionUpdateCount());
  // Nothing is loaded before the first element is asked for.
  EXPECT_EQ(0, myArchive->SegmentLoads());

  struct Expected
  {
    int opcode;
    std::uint32_t sequence;
    std::vector<std::int64_t> frameBases;  // the frames' counting bases, in order
    int samples, channels;
  };
  // Opcode 0 takes no frames, so its row carries no shape.
  Expected const expected[] = {{0, 10, {}, 0, 0},
                               {6, 11, {1000, 2000}, 3, 2},
                               {14, 12, {70000}, 2, 3},
                               {1, 13, {-500}, 4, 1},
                               {3, 14, {-2000000000, 5}, 1, 1}};
  for (Expected const& e : expected)
  {
    SCOPED_TRACE(testing::Message() << "sequence " << e.sequence);
    // Each control is paired with as many following frames as its encoder counts, in stream order,
    // while the frame block is read alongside the control block.
    boost::shared_ptr<FrameControl> const control = storage->NextFrameControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(e.opcode, control->Control().Opcode());
    EXPECT_EQ(e.sequence, control->Control().SequenceNumber());
    ASSERT_EQ(e.frameBases.size(), control->FrameList().size());
    // A control without frames has no data to check.
    if (e.frameBases.empty())
    {
      continue;
    }
    // The data is shaped samples by channels by frames.
    blitz::Array<std::complex<float>, 3> const data = control->Data();
    ASSERT_EQ(e.samples, data.extent(0));
    ASSERT_EQ(e.channels, data.extent(1));
    ASSERT_EQ(static_cast<int>(e.frameBases.size()), data.extent(2));
    EXPECT_TRUE(data.isStorageContiguous());
    EXPECT_EQ(0, data.ordering(0));  // the sample index varies fastest
    for (int f = 0; f < data.extent(2); ++f)
    {
      for (int c = 0; c < e.channels; ++c)
      {
        for (int s = 0; s < e.samples; ++s)
        {
          // For example, row 2 with frame 1 (base 2000), channel 1 and sample 2 expects (2102,
          // -2103).
          ASSERT_EQ(CountingSample(e.frameBases[f], c, s), data(s, c, f))
              << "frame " << f << " channel " << c << " sample " << s;
        }
      }
    }
  }
  // Once the stream is exhausted, every further call returns null instead of throwing.
  EXPECT_FALSE(storage->NextFrameControl());
  EXPECT_FALSE(storage->NextFrameControl());
}

TEST_F(ArchiveStorageTest, PacketFieldsFrameHeadersFootersAndLocationsReadAsWritten)
{
  boost::shared_ptr<ArchiveStorage> const storage = Open(MainStream());

  // NextControl walks the control block by itself, whatever the frames are doing.
  boost::shared_ptr<ControlPacket> const scan = storage->NextControl();
  ASSERT_TRUE(scan);
  // The mask 5 is byte 1 of the scan packet.
  EXPECT_EQ(5, scan->Packet().As<ScanControlPacket>().scanControlBitMask());
  boost::shared_ptr<ControlPacket> const hyper = storage->NextControl();
  EXPECT_EQ(3, hyper->Packet().As<HyperFrameControlPacket>().sliceNumber());
  EXPECT_EQ(2, hyper->Packet().As<HyperFrameControlPacket>().frameCount());
  boost::shared_ptr<ControlPacket> const diffusion = storage->NextControl();
  // Byte 31 is the packet's last byte, so reading it back shows that all 32 bytes are stored.
  EXPECT_EQ(0xAB, diffusion->Packet().Byte(31));
  // 44-byte control elements back to back; the second segment starts again at offset 0.
  EXPECT_EQ("Block0Segment0Buffer0", scan->Element()->Location().AsString());
  EXPECT_EQ("Block0Segment0Buffer44", hyper->Element()->Location().AsString());
  EXPECT_EQ("Block0Segment1Buffer0", diffusion->Element()->Location().AsString());

  // NextFrame walks the frame block independently of the controls, so it starts at frame 100.
  boost::shared_ptr<Frame> const first = storage->NextFrame();
  ASSERT_TRUE(first);
  EXPECT_EQ(100u, first->FrameNumber());
  EXPECT_EQ(VoRecon::DataSampleType::Sample16, first->SampleType());
  EXPECT_EQ(1u, first->Field(Frame::RouteIndex));
  EXPECT_EQ(2u, first->Field(Frame::FilterIndex));
  EXPECT_EQ(3u, first->Field(Frame::HubIndex));
  EXPECT_EQ(0x12345678u, first->Field(Frame::CenterFrequency));
  EXPECT_EQ(0xBEEFu, first->Field(Frame::TransmitAttenIHw));
  EXPECT_EQ(7u, first->Field(Frame::TransmitAttenQHw));
  EXPECT_EQ(9u, first->Field(Frame::R1Index));
  EXPECT_EQ(1u, first->Field(Frame::TnsEvent));
  // Only the first frame sets header values; the second, with none, reports invalid metadata.
  EXPECT_TRUE(first->IsMetaDataValid());
  // Channel 1 of a counting frame has the footer mean 1, peak -1 and flags 1, because the channel
  // is odd.
  Frame::Footer const footer = first->ChannelFooter(1);
  EXPECT_EQ(1, footer.adcMean);
  EXPECT_EQ(-1, footer.adcPeak);
  EXPECT_EQ(1, footer.flags);

  boost::shared_ptr<Frame> const second = storage->NextFrame();
  EXPECT_FALSE(second->IsMetaDataValid());
  // A frame of 2 channels of 3 16-bit samples: 8 + 40 + 2 * (12 + 6) = 84 bytes.
  EXPECT_EQ("Block1Segment0Buffer84", second->Element()->Location().AsString());
  boost::shared_ptr<Frame> const third = storage->NextFrame();
  EXPECT_EQ(VoRecon::DataSampleType::Sample32, third->SampleType());
  // 70201 does not fit 16 bits, which is why this frame is type 2. data(1, 2) is sample 1 of
  // channel 2.
  EXPECT_EQ(CountingSample(70000, 2, 1), third->Data()(1, 2));
}

TEST_F(ArchiveStorageTest, PeekReturnsTheNextElementWithoutConsumingIt)
{
  boost::shared_ptr<ArchiveStorage> const storage = Open(MainStream());
  // A peek returns the same object until a Next call consumes it, and Next then returns that very
  // object.
  boost::shared_ptr<ControlPacket> const peeked = storage->PeekControl();
  ASSERT_TRUE(peeked);
  EXPECT_EQ(peeked, storage->PeekControl());
  EXPECT_EQ(peeked, storage->NextControl());
  EXPECT_EQ(11u, storage->NextControl()->SequenceNumber());
  EXPECT_EQ(100u, storage->PeekFrame()->FrameNumber());
  EXPECT_EQ(100u, storage->NextFrame()->FrameNumber());
  // MainStream has no updates, so the peek finds nothing.
  EXPECT_FALSE(storage->PeekAcquisitionUpdate());
}

// A segment between two filled ones that holds no element makes one read come back empty; the
// next read goes on with the following segment.
TEST_F(ArchiveStorageTest, AnEmptySegmentBetweenFilledOnesGivesOneEmptyRead)
{
  StreamSpec spec;
  // Controls 1 and 2 go to Segment0. The two NewSegment calls make Segment1, which stays empty,
  // and Segment2, which takes controls 3 to 5.
  spec.Control(Packet(0), 1).Control(Packet(0), 2).NewSegment(0).NewSegment(0);
  spec.Control(Packet(0), 3).Control(Packet(0), 4).Control(Packet(0), 5);
  boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
  EXPECT_EQ(5u, storage->AvailableControlCount());
  std::vector<std::uint32_t> sequence;
  // Eight reads for five packets: the empty segment gives one null, and the two reads past the end
  // give nulls as well.
  for (int i = 0; i < 8; ++i)
  {
    boost::shared_ptr<ControlPacket> const packet = storage->NextControl();
    sequence.push_back(packet ? packet->SequenceNumber() : 0);
  }
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 0, 3, 4, 5, 0, 0}), sequence);
  // Each entry is loaded once; the empty segment never is.
  EXPECT_EQ(2, myArchive->SegmentLoads());
}

TEST_F(ArchiveStorageTest, ABlockWithoutSegmentsFailsAndOneWithAnEmptySegmentEndsAtOnce)
{
  StreamSpec spec;
  spec.NewSegment(1);
  boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
  // Block 0 was never given a segment, so there is no control to count and the first NextControl
  // throws. Block 1's only segment is empty, so NextFrame just returns null.
  EXPECT_EQ(0u, storage->AvailableControlCount());
  EXPECT_EQ("Acquisition Error:  SegmentHandle 0 is invalid; segment count 0.",
            VoTest::MessageOf<AcquisitionException>([&] { storage->NextControl(); }));
  EXPECT_FALSE(storage->NextFrame());
  EXPECT_FALSE(storage->NextFrame());
}

TEST_F(ArchiveStorageTest, AFrameControlWhoseFramesRunOutHoldsEmptyEntries)
{
  StreamSpec spec;
  // Bytes 11-12 ask for 3 frames, but only two are written.
  spec.Control(Packet(6, {{11, 0}, {12, 3}}), 1);
  spec.Frame(FrameSpec::Counting(1, 1, 2, 0, 0)).Frame(FrameSpec::Counting(1, 1, 2, 1, 0));
  boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
  boost::shared_ptr<FrameControl> const control = storage->NextFrameControl();
  ASSERT_EQ(3u, control->FrameList().size());
  EXPECT_TRUE(control->FrameList()[0]);
  EXPECT_TRUE(control->FrameList()[1]);
  // The missing third entry is null, and Data refuses it by its zero-based index 2.
  EXPECT_FALSE(control->FrameList()[2]);
  EXPECT_EQ(
      "Acquisition Error:  Frame 2 of the 3 frames of the control packet with sequence number 1 "
      "is missing: the frame stream ended early.",
      VoTest::MessageOf<AcquisitionException>([&] { control->Data(); }));
}

TEST_F(ArchiveStorageTest, FramesOfOneControlWithDifferentShapesAreRefused)
{
  StreamSpec spec;
  spec.Control(Packet(6, {{11, 0}, {12, 2}}), 4);
  // Both frames have 2 channels, but they hold 3 and 4 samples; Data requires every frame to have
  // its first frame's shape.
  spec.Frame(FrameSpec::Counting(1, 2, 3, 0, 0)).Frame(FrameSpec::Counting(1, 2, 4, 1, 0));
  boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
  boost::shared_ptr<FrameControl> const control = storage->NextFrameControl();
  EXPECT_EQ(
      "Acquisition Error:  Frame 1 of the control packet with sequence number 4 holds 4 samples "
      "of 2 channels; its first frame 3 samples of 2.",
      VoTest::MessageOf<AcquisitionException>([&] { control->Data(); }));
}

TEST_F(ArchiveStorageTest, AcquisitionUpdatesDeserializeToTheirMaps)
{
  VoRecon::AcquisitionUpdateMap map;
  map.Entries()[VoSystem::StringHashKey("Gain")] = "3.5";
  map.Entries()[VoSystem::StringHashKey("Shim")] = "x=1";
  std::ostringstream text;
  {
    // The inner scope ends the archive so that it writes its closing tags before the text is read.
    boost::archive::xml_oarchive archive(text);
    archive << boost::serialization::make_nvp("Update", map);
  }
  StreamSpec spec;
  // The payload runs on after the text: the reader must not require the archive to end it.
  spec.Update(text.str(), static_cast<int>(text.str().size()) + 17);
  boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
  ASSERT_EQ(1u, storage->AvailableAcquisitionUpdateCount());
  boost::shared_ptr<VoRecon::Acquisition::SerializedUpdate> const update =
      storage->NextAcquisitionUpdate();
  ASSERT_TRUE(update);
  // Deserialize rebuilds the map from the stored XML, keys included.
  VoRecon::AcquisitionUpdateMap const loaded = update->Deserialize();
  ASSERT_EQ(2u, loaded.Entries().size());
  EXPECT_EQ("3.5", loaded.Entries().at(VoSystem::StringHashKey("Gain")));
  EXPECT_EQ("x=1", loaded.Entries().at(VoSystem::StringHashKey("Shim")));
  EXPECT_FALSE(storage->NextAcquisitionUpdate());
}

// Opcode 3 counts differently under the three encoders; opcode 6 reads a 16-bit count.
TEST_F(ArchiveStorageTest, TheEncodersCountTheFramesOfEachOpcode)
{
  // In opcode 3, bytes 5 to 8 hold 1, 2, 3, 4. The default encoder yields their sum, 10; fast cine
  // yields 258, that is 1 * 256 + 2 from bytes 5 and 6; cine 3D yields 0. In opcode 6, bytes 11-12
  // hold 0x01, 0x00, which reads as 256 with byte 11 as the high byte.
  std::vector<int> const three = Packet(3, {{5, 1}, {6, 2}, {7, 3}, {8, 4}});
  std::vector<int> const six = Packet(6, {{11, 0x01}, {12, 0x00}});
  // BaseControlPacket is built from raw bytes, so the int values (all below 256) are copied into
  // unsigned chars.
  std::vector<unsigned char> threeBytes(three.begin(), three.end());
  std::vector<unsigned char> sixBytes(six.begin(), six.end());
  VoRecon::Acquisition::BaseControlPacket const threePacket(threeBytes.data());
  VoRecon::Acquisition::BaseControlPacket const sixPacket(sixBytes.data());

  struct Row
  {
    char const* name;
    boost::shared_ptr<VoRecon::Acquisition::FrameControlEncoder> encoder;
    std::uint32_t opcode3;
  };
  Row const rows[] = {{"default", ArchiveStorage::DefaultEncoder(), 10},
                      {"fast cine", ArchiveStorage::FastCineEncoder(), 258},
                      {"cine 3D", ArchiveStorage::Cine3DEncoder(), 0}};
  for (Row const& row : rows)
  {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.opcode3, row.encoder->Count(threePacket));
    EXPECT_EQ(256u, row.encoder->Count(sixPacket));
  }
}

// A metadata document whose parameter array has extents and size that agree but ask for more
// bytes than the value's document holds: the array is refused before anything is allocated,
// and the parameter store drops the value with a trace line, as it does any unreadable value.
TEST_F(ArchiveStorageTest, AHugeArrayInTheMetadataIsRefusedBeforeItIsAllocated)
{
  // The array holders must be registered before a parameter's array can be written into the
  // document.
  ASSERT_TRUE(MDArray::RegisterArrayHolders());
  VoRecon::Acquisition::Storage::EntryPoints entryPoints;
  entryPoints.first.push_back("scan");
  boost::shared_ptr<VoRecon::Control::ProcessingControl> const update =
      VoRecon::Control::ProcessingControl::Create();
  MDArray::FloatVector weights(4);
  weights = 1.0f;
  update->Add(boost::make_shared<VoRecon::Control::Param>("Weights", weights));
  entryPoints.second.push_back(update);
  boost::shared_ptr<VoRecon::Acquisition::Storage> const described =
      boost::make_shared<VoRecon::Acquisition::Storage>("scan", 1, 1, 1, 1, entryPoints,
                                                        VoRecon::Acquisition::Trace::Storage());
  // The edit works on the written document, so the storage itself stays valid and only the array's
  // numbers change.
  std::string text = VoRecon::AcquisitionStorage::WriteDocument(described->Clone());
  // The array sits in the value's own document, escaped inside the parameter's buffer.
  for (std::string const& from :
       {std::string("&lt;Ext0&gt;4&lt;"), std::string("&lt;Size&gt;4&lt;")})
  {
    std::size_t const at = text.find(from);
    ASSERT_NE(std::string::npos, at) << text;
    std::string to = from;
    // Both the extent and the size become 268435456, so the two still agree. At 4 bytes a float
    // that is 1073741824 bytes, the figure named in the refusal below.
    to.replace(to.find('4'), 1, "268435456");
    text.replace(at, from.size(), to);
  }
  StreamSpec spec;
  // The script stores this text as the storage metadata in place of the document it would write
  // itself.
  spec.Root()["metadataText"] = text;

  VoTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
  VoTest::TraceCapture const exceptions(*VoSystem::ExceptionTrace::Instance());
  boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
  ASSERT_EQ(1u, storage->EntryPointLists().second.size());
  // The parameter is still there, but its value was dropped and is empty.
  EXPECT_TRUE(storage->EntryPointLists().second[0]->Get("Weights")->RawValue().IsEmpty());
  std::vector<std::string> const lines = trace.Bodies();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("could not be loaded and is left empty")) << lines[0];
  std::vector<std::string> const thrown = exceptions.Bodies();
  // Open succeeds, so the refusal is seen only through the exception trace.
  ASSERT_FALSE(thrown.empty());
  EXPECT_NE(std::string::npos,
            thrown.back().find("archived array of 1073741824 bytes is larger than its document of"))
      << thrown.back();
}

TEST_F(ArchiveStorageTest, ASegmentLoadedAfterItsArchiveWentFails)
{
  boost::shared_ptr<ArchiveStorage> storage = Open(MainStream());
  boost::weak_ptr<VoRecon::AcquisitionArchive> const archive = myArchive;
  // The block is built from a weak pointer to the archive, with no storage, over the storage's
  // block 0.
  boost::shared_ptr<VoRecon::Acquisition::ArchiveBlock> const block =
      VoRecon::Acquisition::ArchiveBlock::Create(
          archive, boost::weak_ptr<VoRecon::Acquisition::Storage>(), storage->Block(0),
          VoRecon::Acquisition::Trace::ArchiveStorage());
  // Dropping the storage and the fixture's pointer leaves the archive without owners; the ASSERT
  // checks that the weak pointer really expired.
  storage.reset();
  myArchive.reset();
  ASSERT_TRUE(archive.expired());
  // The block now finds no archive when it opens its next element.
  EXPECT_EQ("Acquisition Error:  ScanArchive is NULL",
            VoTest::MessageOf<AcquisitionException>([&] { block->OpenElement(1); }));
}

// One damaged stream per row: the change to the main stream, the read that meets the damage
// and the words its error must hold.
struct Damage
{
  char const* name;
  std::function<void(StreamSpec&)> damage;
  std::function<void(ArchiveStorage&)> read;
  std::string message;
};

// Data is called only for controls with frames, since the frame payloads are read there. Opcode 0
// has no frames.
void ReadAllFrameControls(ArchiveStorage& storage)
{
  while (boost::shared_ptr<FrameControl> const control = storage.NextFrameControl())
  {
    if (!control->FrameList().empty())
    {
      control->Data();
    }
  }
}

void ReadAllFrames(ArchiveStorage& storage)
{
  while (boost::shared_ptr<Frame> const frame = storage.NextFrame())
  {
    frame->Data();
  }
}

// The rows use MainStream's numbers. Segment1 of block 0 holds three 44-byte controls at offsets
// 0, 44 and 88, ending at 132. A size of 45 at offset 88 overruns 132, a cut at 60 falls inside
// element 1, and a cut at 92 falls inside element 2's 8-byte header. Block 1's last segment holds
// two 62-byte frames (8 + 40 + 8 + 6), ending at 124. The raw control is 28 bytes with a 20-byte
// payload against 36. A frame with 1000 channels needs 40 + 1000 * 10 = 10040 bytes but holds 50.
// Each versions row sets one of four entries to a value other than 1.
std::vector<Damage> Damages()
{
  return {
      {"element size below the header", [](StreamSpec& s) { s.SizeField(0, 4); },
       ReadAllFrameControls,
       "Acquisition Error:  Element 2 at offset 88 of acquisition segment scan_Block0_Segment1 "
       "has size 4, less than its 8-byte header."},
      {"element size past the entry", [](StreamSpec& s) { s.SizeField(0, 45); },
       ReadAllFrameControls,
       "Acquisition Error:  Element 2 at offset 88 of acquisition segment scan_Block0_Segment1 "
       "has size 45, past the segment's end at byte 132."},
      {"segment entry cut inside an element",
       [](StreamSpec& s) { s.SegmentValue(0, "truncate", 60); }, ReadAllFrameControls,
       "Acquisition Error:  Element 1 at offset 44 of acquisition segment scan_Block0_Segment1 "
       "has size 44, past the segment's end at byte 60."},
      {"segment entry cut inside an element header",
       [](StreamSpec& s) { s.SegmentValue(0, "truncate", 92); }, ReadAllFrameControls,
       "Acquisition Error:  Acquisition segment scan_Block0_Segment1 ends at byte 92, before the "
       "header of its element 2 at offset 88 (the storage records 3 elements)."},
      {"more elements recorded than stored",
       [](StreamSpec& s) { s.SegmentValue(1, "elementCount", 3); }, ReadAllFrames,
       "Acquisition Error:  Acquisition segment scan_Block1_Segment2 ends at byte 124, before the "
       "header of its element 2 at offset 124 (the storage records 3 elements)."},
      {"empty entry of a segment with elements",
       [](StreamSpec& s) { s.SegmentValue(0, "entry", "empty"); }, ReadAllFrameControls,
       "Acquisition Error:  Acquisition segment entry scan_Block0_Segment1 holds no bytes; its "
       "elements cannot be read."},
      {"control payload shorter than a packet",
       [](StreamSpec& s) { s.NewSegment(0).Raw("1c00000000000000" + std::string(40, '0'), 0); },
       ReadAllFrameControls,
       "Acquisition Error:  Control packet Block0Segment2Buffer0 has a payload of 20 bytes; a "
       "control packet needs 36."},
      {"frame header claiming more channels than stored",
       [](StreamSpec& s)
       {
         FrameSpec frame = FrameSpec::Counting(1, 1, 1, 7, 0);
         frame.header["channelsField"] = 1000;
         s.NewSegment(1).Frame(frame);
       },
       ReadAllFrames,
       "Acquisition Error:  Frame Block1Segment3Buffer0 of 1000 channels of 1 samples needs "
       "10040 payload bytes; the element holds 50."},
      {"frame payload shorter than its header",
       [](StreamSpec& s) { s.NewSegment(1).Raw("10000000000000000102030405060708", 1); },
       ReadAllFrames,
       "Acquisition Error:  Frame Block1Segment3Buffer0 has a payload of 8 bytes, less than its "
       "40-byte header."},
      {"element version other than 1",
       [](StreamSpec& s)
       {
         Json::Value versions(Json::arrayValue);
         for (int v : {2, 1, 1, 1})
         {
           versions.append(v);
         }
         s.Root()["versions"] = versions;
       },
       ReadAllFrameControls,
       "Acquisition Error:  Version support is not implemented for this class."},
      {"control version other than 1",
       [](StreamSpec& s)
       {
         Json::Value versions(Json::arrayValue);
         for (int v : {1, 0, 1, 1})
         {
           versions.append(v);
         }
         s.Root()["versions"] = versions;
       },
       ReadAllFrameControls,
       "Acquisition Error:  Version support is not implemented for this class."},
      {"no control block", [](StreamSpec& s) { s.Root()["blocks"][0] = Json::Value(); },
       ReadAllFrameControls,
       "Acquisition Error:  Acquisition storage scan holds no block 0 of control packets."},
  };
}

TEST_F(ArchiveStorageTest, DamagedStreamsEndInAClearAcquisitionError)
{
  // Each row starts from a fresh MainStream and writes its own file, so no row sees another's
  // damage.
  for (Damage const& row : Damages())
  {
    SCOPED_TRACE(row.name);
    StreamSpec spec = MainStream();
    row.damage(spec);
    boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
    EXPECT_EQ(row.message, VoTest::MessageOf<AcquisitionException>([&] { row.read(*storage); }));
  }
}

// A segment entry that declares 32 GiB in a file of a few kilobytes is refused against the
// segment's size before anything is allocated for it, when the scan archive of the program
// reads it. In a child process whose address space could not hold the entry; the child checks
// that the message names its own archive.
TEST_F(ArchiveStorageTest, ASegmentEntryLargerThanItsSegmentIsRefusedBeforeItIsLoaded)
{
  // The child limits its address space, so allocating the declared 34359738368 bytes (32 GiB)
  // could not succeed; the child passes only if the refusal comes before any allocation.
  VoTest::PrepareChildProcess();
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  StreamSpec spec = MainStream();
  spec.SegmentValue(0, "entry", "huge");
  boost::filesystem::path const file = myDirectory / "ScanArchive.h5";
  spec.Write(file);
  // The file stays small, so the entry holds far less than it declares.
  ASSERT_LT(boost::filesystem::file_size(file), 200000u);
  std::string const refusal =
      " declares extents (34359738368) of 34359738368 bytes, more than the 65536 bytes expected "
      "for it.";
  EXPECT_EXIT(VoTest::RunInChild(
                  {},
                  [&]
                  {
                    VoTest::LimitAddressSpace();
                    boost::shared_ptr<VoRecon::ScanArchive> const archive =
                        VoRecon::ScanArchive::Create(file, VoSystem::Archive::Mode::Load);
                    boost::shared_ptr<ArchiveStorage> const storage =
                        ArchiveStorage::Create(archive);
                    // The first two reads come from Segment0; the third loads Segment1, the
                    // damaged entry.
                    storage->NextControl();
                    storage->NextControl();
                    std::string const message = VoTest::ErrorOf([&] { storage->NextControl(); });
                    std::string const expected =
                        "Archive entry Acquisition/scan_Block0_Segment1 of archive " +
                        file.string() + refusal;
                    if (message.find(expected) == std::string::npos)
                    {
                      // Throwing makes the child exit with a nonzero code, which fails
                      // ExitedWithCode(0).
                      throw std::runtime_error("unexpected: " + message);
                    }
                    // The expected text is printed so that the parent's matcher finds the refusal
                    // followed by a newline on the child's stderr.
                    std::fprintf(stderr, "%s\n", expected.c_str());
                  }),
              ::testing::ExitedWithCode(0), testing::HasSubstr(refusal + "\n"));
}

TEST_F(ArchiveStorageTest, DamagedDocumentsAndEntriesFailWithTheirReadersErrors)
{
  {
    SCOPED_TRACE("missing segment entry");
    StreamSpec spec = MainStream();
    spec.SegmentValue(0, "entry", "missing");
    boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
    // Segment0 reads fine; the missing Segment1 is met only on the third read.
    storage->NextControl();
    storage->NextControl();
    std::string const error =
        VoTest::ErrorOf<VoTest::DefaultException>([&] { storage->NextControl(); });
    EXPECT_NE(std::string::npos,
              error.find("Archive entry Acquisition/scan_Block0_Segment1 does not exist"))
        << error;
  }
  {
    SCOPED_TRACE("block handle beyond the three blocks");
    StreamSpec spec = MainStream();
    // Handle 3 is beyond the three blocks and is refused while the storage is created, inside
    // Open.
    spec.Block(2)["handle"] = 3;
    EXPECT_EQ("Acquisition Error:  Invalid block handle 3, max block handle is 2.",
              VoTest::MessageOf<AcquisitionException>([&] { Open(spec); }));
  }
  {
    SCOPED_TRACE("segment sample type outside 1 and 2");
    StreamSpec spec;
    FrameSpec frame = FrameSpec::Counting(1, 1, 1, 7, 0);
    // The frame's type field is written as 3; the frame opens, and the type is refused only when
    // Data reads the samples.
    frame.header["typeField"] = 3;
    spec.Frame(frame);
    boost::shared_ptr<ArchiveStorage> const storage = Open(spec);
    boost::shared_ptr<Frame> const read = storage->NextFrame();
    EXPECT_EQ("Recon error occurred: Unknown acquisition sample type: 3",
              VoTest::MessageOf<VoTest::ReconException>([&] { read->Data(); }));
  }
  {
    SCOPED_TRACE("document without a storage");
    StreamSpec spec = MainStream();
    // A well-formed serialization archive whose storage pointer is null, refused with the
    // storage's own message.
    spec.Root()["metadataText"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
        "<!DOCTYPE boost_serialization>\n"
        "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
        "<AcquisitionStorage class_id=\"0\" tracking_level=\"0\" version=\"1\">\n"
        "<px class_id=\"-1\"></px>\n</AcquisitionStorage>\n</boost_serialization>\n";
    EXPECT_EQ(
        "Acquisition Error:  The storage metadata of the archive holds no acquisition "
        "storage.",
        VoTest::MessageOf<AcquisitionException>([&] { Open(spec); }));
  }
  // Documents cut short or not archives at all: the archive library's error, never a crash.
  for (std::string const& text :
       {std::string("<?xml version=\"1.0\"?>\n<boost_serialization signature=\"serial"),
        std::string("not a document"), std::string("")})
  {
    SCOPED_TRACE(text);
    StreamSpec spec = MainStream();
    spec.Root()["metadataText"] = text;
    EXPECT_THROW(Open(spec), std::exception);
  }
  {
    SCOPED_TRACE("document cut inside the storage");
    StreamSpec spec = MainStream();
    boost::filesystem::path const whole = myDirectory / "whole.h5";
    // The whole archive is written once so that the script's real document can be cut. The cut
    // comes before the first "<BlockHandle>1", inside the storage.
    spec.Write(whole);
    VoSystem::H5Archive archive(whole, VoSystem::Archive::Mode::Load, 0, true);
    VoSystem::ByteBuffer bytes;
    archive.Load("Acquisition/StorageMetaData.xml", bytes);
    std::string const document(reinterpret_cast<char const*>(bytes.Data()), bytes.Size());
    spec.Root()["metadataText"] = document.substr(0, document.find("<BlockHandle>1"));
    EXPECT_THROW(Open(spec), std::exception);
  }
}

}  // namespace
