// Acquisition streams written through the archive storage into a scan archive, with the
// segment workers on threads: the segment entries are compared byte by byte (with h5py) with
// the same stream laid out by the independent Python writer, and the stream is read back
// packet by packet and frame by frame by the reading side. Then the rules of writing (sizes,
// segment cycling, when the description is saved) and its failures: refused values, failed
// copies, failed saves and syncs, a full disk, and a bounded stress run without deadlock.
#include <cerrno>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/ArchiveStorage.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/ArchiveBlock.h"
#include "Acquisition/Core/FailingSyncs.h"
#include "Acquisition/Core/RecordingArchive.h"
#include "Acquisition/Core/StorageElement.h"
#include "Acquisition/Core/Trace.h"
#include "Acquisition/Frame.h"
#include "Acquisition/FrameControl.h"
#include "Acquisition/StreamSources.h"
#include "Common/ScanArchive.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/ThreadedServices.h"
#include "support/TraceCapture.h"
#include "System/Utilities/ByteBuffer.h"

namespace
{

namespace fs = boost::filesystem;

using VoRecon::DataSampleType;
using VoRecon::ScanArchive;
using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::ArchiveBlock;
using VoRecon::Acquisition::ArchiveStorage;
using VoRecon::Acquisition::ControlPacket;
using VoRecon::Acquisition::Frame;
using VoRecon::Acquisition::FrameControl;
using VoRecon::Acquisition::StorageElement;
using VoTest::FrameSource;
using VoTest::FrameSpec;
using VoTest::MessageOf;
using VoTest::Packet;
using VoTest::PacketSource;
using VoTest::StreamSpec;

// One item of a stream in write order: a packet, or a frame.
struct Item
{
  std::vector<int> packet;
  std::uint32_t sequence;
  FrameSpec frame;
  bool isFrame;
};

Item Control(std::vector<int> const& packet, std::uint32_t sequence)
{
  return Item{packet, sequence, FrameSpec(), false};
}

Item FrameItem(FrameSpec const& frame)
{
  return Item{{}, 0, frame, true};
}

// The stream of the reading tests, in the order a scanner produces it: each packet, then its
// frames.
std::vector<Item> MainItems()
{
  FrameSpec first = FrameSpec::Counting(1, 2, 3, 100, 1000);
  first.header["route"] = 1;
  first.header["filter"] = 2;
  first.header["hub"] = 3;
  first.header["centerFrequency"] = 0xC8;
  first.header["attenI"] = 0xBEEF;
  first.header["attenQ"] = 7;
  first.header["r1"] = 9;
  first.header["tns"] = 1;
  first.footers[1] = {1, -1, 0x7F};
  return {Control(Packet(0, {{1, 5}}), 10),
          Control(Packet(6, {{5, 0}, {6, 3}, {11, 0}, {12, 2}}), 11),
          FrameItem(first),
          FrameItem(FrameSpec::Counting(1, 2, 3, 101, 2000)),
          Control(Packet(14, {{5, 0}, {6, 1}, {11, 0}, {12, 1}, {31, 0xAB}}), 12),
          FrameItem(FrameSpec::Counting(2, 3, 2, 102, 70000)),
          Control(Packet(1), 13),
          FrameItem(FrameSpec::Counting(1, 1, 4, 103, -500)),
          Control(Packet(3, {{5, 1}, {6, 0}, {7, 1}, {8, 0}}), 14),
          FrameItem(FrameSpec::Counting(2, 1, 1, 104, -2000000000)),
          FrameItem(FrameSpec::Counting(2, 1, 1, 105, 5))};
}

// Writes the items; the same stream, segment for segment as the storage placed it, goes into
// the description for the Python writer.
void Write(ArchiveStorage& storage, std::vector<Item> const& items, StreamSpec& spec)
{
  // Indexed by block handle, 0 for controls and 1 for frames: the segment of that block's previous
  // element, and whether the block has had an element yet. The first element of a block needs no
  // NewSegment because the spec starts each block in its first segment.
  std::uint32_t lastSegment[2] = {0, 0};
  bool any[2] = {false, false};
  for (Item const& item : items)
  {
    // The handle matches the storage's block numbering: controls go to block 0 and frames to block
    // 1, as the segment names scan_Block0 and scan_Block1 in the tests show.
    int const handle = item.isFrame ? 1 : 0;
    boost::shared_ptr<StorageElement> element;
    if (item.isFrame)
    {
      FrameSource source(item.frame);
      element = storage.SaveFrame(source)->Element();
    }
    else
    {
      PacketSource source(item.packet, item.sequence);
      element = storage.SaveControl(source)->Element();
    }
    // Example: with two 44-byte control elements to a 100-byte segment, the third control reports
    // segment 1 while lastSegment[0] is 0, so spec.NewSegment(0) is called before that control is
    // added to the spec.
    std::uint32_t const segment = element->Location().SegmentHandle();
    if (any[handle] && segment != lastSegment[handle])
    {
      spec.NewSegment(handle);
    }
    any[handle] = true;
    lastSegment[handle] = segment;
    if (item.isFrame)
    {
      spec.Frame(item.frame);
    }
    else
    {
      spec.Control(item.packet, item.sequence);
    }
  }
}

// Every control of the archive read back by the reading side, compared with the items.
void ExpectReadBack(fs::path const& file, std::vector<Item> const& items)
{
  // The file is reopened in Load mode with a fresh storage, so everything checked below comes from
  // what was written to disk and not from the writer's memory.
  boost::shared_ptr<ScanArchive> const archive =
      ScanArchive::Create(file, VoSystem::Archive::Mode::Load);
  boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::Create(archive);
  std::size_t controls = 0;
  std::size_t frames = 0;
  for (Item const& item : items)
  {
    (item.isFrame ? frames : controls) += 1;
  }
  // Both counts are checked before reading, so a missing or extra element shows up even if the
  // grouped walk below stops early.
  EXPECT_EQ(controls, storage->AvailableControlCount());
  EXPECT_EQ(frames, storage->AvailableFrameCount());
  std::size_t next = 0;
  // Walks the items as groups, each a control followed by the frames up to the next control. The
  // ASSERT_FALSE requires every group to start with a control, so a stream that begins with a
  // frame fails here.
  while (next < items.size())
  {
    Item const& control = items[next++];
    ASSERT_FALSE(control.isFrame);
    SCOPED_TRACE(testing::Message() << "sequence " << control.sequence);
    boost::shared_ptr<FrameControl> const read = storage->NextFrameControl();
    ASSERT_TRUE(read);
    // Every one of the 32 packet bytes is compared, so a control item's packet must hold at least
    // 32 values.
    for (int b = 0; b < 32; ++b)
    {
      ASSERT_EQ(control.packet[b], read->Control().Packet().Byte(b)) << "byte " << b;
    }
    EXPECT_EQ(control.sequence, read->Control().SequenceNumber());
    std::vector<FrameSpec> expected;
    while (next < items.size() && items[next].isFrame)
    {
      expected.push_back(items[next++].frame);
    }
    ASSERT_EQ(expected.size(), read->FrameList().size());
    for (std::size_t f = 0; f < expected.size(); ++f)
    {
      FrameSpec const& spec = expected[f];
      Frame const& frame = *read->FrameList()[f];
      EXPECT_EQ(spec.number, frame.FrameNumber());
      EXPECT_EQ(spec.type, static_cast<int>(frame.SampleType()));
      // Header fields the spec leaves out default to 0, so frames built without explicit header
      // values are expected to read back with zero fields.
      EXPECT_EQ(spec.header.get("route", 0).asUInt(), frame.Field(Frame::RouteIndex));
      EXPECT_EQ(spec.header.get("filter", 0).asUInt(), frame.Field(Frame::FilterIndex));
      EXPECT_EQ(spec.header.get("hub", 0).asUInt(), frame.Field(Frame::HubIndex));
      EXPECT_EQ(spec.header.get("centerFrequency", 0).asUInt(),
                frame.Field(Frame::CenterFrequency));
      EXPECT_EQ(spec.header.get("attenI", 0).asUInt(), frame.Field(Frame::TransmitAttenIHw));
      EXPECT_EQ(spec.header.get("attenQ", 0).asUInt(), frame.Field(Frame::TransmitAttenQHw));
      EXPECT_EQ(spec.header.get("r1", 0).asUInt(), frame.Field(Frame::R1Index));
      EXPECT_EQ(spec.header.get("tns", 0).asUInt(), frame.Field(Frame::TnsEvent));
      // Data is indexed (sample, channel). Each spec.data[c] holds interleaved real and imaginary
      // values, so sample s is spec.data[c][2 * s] and spec.data[c][2 * s + 1].
      blitz::Array<std::complex<float>, 2> const data = frame.Data();
      for (int c = 0; c < spec.channels; ++c)
      {
        Frame::Footer const footer = frame.ChannelFooter(c);
        EXPECT_EQ(spec.footers[c][0], footer.adcMean);
        EXPECT_EQ(spec.footers[c][1], footer.adcPeak);
        EXPECT_EQ(spec.footers[c][2], footer.flags);
        for (int s = 0; s < spec.samples; ++s)
        {
          ASSERT_EQ(std::complex<float>(static_cast<float>(spec.data[c][2 * s]),
                                        static_cast<float>(spec.data[c][2 * s + 1])),
                    data(s, c))
              << "frame " << spec.number << " channel " << c << " sample " << s;
        }
      }
    }
  }
  // Once all the groups have been consumed, the storage must report no further frame control.
  EXPECT_FALSE(storage->NextFrameControl());
}

class ArchiveWriterTest : public testing::Test
{
protected:
  // A scan archive being created in the test's directory, taking saves.
  boost::shared_ptr<ScanArchive> NewArchive(std::string const& name = "ScanArchive.h5")
  {
    // Opened in Create mode and enabled so that it accepts the segment and description saves of a
    // writer.
    boost::shared_ptr<ScanArchive> const archive =
        boost::make_shared<ScanArchive>(myDirectory / name, VoSystem::Archive::Mode::Create);
    archive->Enable();
    return archive;
  }

  boost::shared_ptr<ArchiveStorage> NewStorage(
      boost::shared_ptr<VoRecon::AcquisitionArchive> const& archive,
      std::vector<std::uint64_t> const& sizes)
  {
    // Segment files are placed in the test directory under the base name "scan". As the tests use
    // it, the first size is the segment size of block 0 and the second that of block 1.
    return ArchiveStorage::CreateWriter(archive, "scan", myDirectory.Path(), sizes);
  }

  // The segment files left in the directory.
  std::vector<std::string> SegmentFiles() const
  {
    std::vector<std::string> files;
    for (fs::directory_iterator it(myDirectory.Path()); it != fs::directory_iterator(); ++it)
    {
      // Matches on the "_Segment" substring. The tests expect an empty list once a writer has
      // finished, so segment files must not outlive their save into the archive.
      if (it->path().filename().string().find("_Segment") != std::string::npos)
      {
        files.push_back(it->path().filename().string());
      }
    }
    return files;
  }

  VoTest::ThreadedServices myServices;
  VoTest::TempDirectory myDirectory;
};

TEST_F(ArchiveWriterTest, AWrittenStreamHasTheIndependentLayoutAndReadsBackFrameByFrame)
{
  std::vector<Item> const items = MainItems();
  StreamSpec spec;
  {
    // This scope destroys the archive and storage before the Python comparison and the read-back
    // open the same file.
    boost::shared_ptr<ScanArchive> const archive = NewArchive();
    // Two control elements (44 bytes) per segment, two frames (70 to 114 bytes) per segment.
    boost::shared_ptr<ArchiveStorage> const storage = NewStorage(archive, {100, 200, 64});
    Write(*storage, items, spec);
    storage->Close();
    EXPECT_EQ(std::vector<std::string>(), SegmentFiles());
  }
  // The reference writer needs the segment sizes because each written segment entry is a full
  // segment. The script checks that the bytes beyond the reference data are all zero.
  spec.Block(0)["segmentSize"] = 100;
  spec.Block(1)["segmentSize"] = 200;
  fs::path const reference = myDirectory / "Reference.h5";
  spec.Write(reference);

  // The script compares the entry names of both files' Acquisition groups, apart from
  // StorageMetaData.xml, which only the written archive must have. It then checks that each entry
  // is a uint8 array of its block's segment size, that it starts with the reference bytes and is
  // zero after them, and prints the sorted names.
  VoTest::ProcessResult const compared = VoTest::RunPython(
      "import sys, h5py, numpy as np\n"
      "a = h5py.File(sys.argv[1], 'r')['Acquisition']\n"
      "b = h5py.File(sys.argv[2], 'r')['Acquisition']\n"
      "sizes = {'scan_Block0': 100, 'scan_Block1': 200}\n"
      "names = sorted(n for n in b if n != 'StorageMetaData.xml')\n"
      "assert 'StorageMetaData.xml' in a\n"
      "assert sorted(n for n in a if n != 'StorageMetaData.xml') == names, (list(a), names)\n"
      "for n in names:\n"
      "    x = a[n][()]\n"
      "    y = b[n][()]\n"
      "    assert x.dtype == np.uint8 and len(x) == sizes[n.rsplit('_', 1)[0]], (n, len(x))\n"
      "    assert bytes(x[:len(y)]) == bytes(y), (n, bytes(x).hex(), bytes(y).hex())\n"
      "    assert not x[len(y):].any(), n\n"
      "print(' '.join(names))\n",
      {(myDirectory / "ScanArchive.h5").string(), reference.string()});
  ASSERT_EQ(0, compared.exitCode) << compared.output;
  // There are three segments per block: five controls at two per segment fill segments of 2, 2 and
  // 1 controls, and six frames at two per segment fill three segments.
  EXPECT_EQ(
      "scan_Block0_Segment0 scan_Block0_Segment1 scan_Block0_Segment2 "
      "scan_Block1_Segment0 scan_Block1_Segment1 scan_Block1_Segment2\n",
      compared.output);

  ExpectReadBack(myDirectory / "ScanArchive.h5", items);
}

TEST_F(ArchiveWriterTest, FramesTakeTheirLayoutsSizeAndSegmentsCycleWhenFull)
{
  boost::shared_ptr<VoTest::RecordingArchive> const archive =
      boost::make_shared<VoTest::RecordingArchive>();
  // Block 0 gets 250-byte segments, used directly by the element allocations below.
  boost::shared_ptr<ArchiveStorage> const storage = NewStorage(archive, {250, 1000, 64});
  // A storage counts as written only once something has been allocated in it.
  EXPECT_FALSE(storage->IsWritten());
  // Arguments are channels, sample type, samples and frame number, as the checks below confirm.
  boost::shared_ptr<Frame> const frame =
      storage->AllocateFrame(2, DataSampleType::Sample16, 100, 7);
  EXPECT_TRUE(storage->IsWritten());
  EXPECT_EQ(852u, frame->PayloadSize());  // 2 * (100 * 4 + 6) + 40
  EXPECT_EQ(2u, frame->ChannelCount());
  EXPECT_EQ(100u, frame->SampleCount());
  EXPECT_EQ(7u, frame->FrameNumber());

  // Elements of 100 payload bytes in segments of 250: two per segment.
  VoTest::TraceCapture const trace(VoRecon::Acquisition::Trace::ArchiveStorage()->Buffer());
  ArchiveBlock& block = storage->Block(0)->As<ArchiveBlock>();
  std::vector<std::string> locations;
  for (int i = 0; i < 5; ++i)
  {
    // The second element starts at offset 108, so a 100-byte payload takes 108 bytes. Two elements
    // need 216 of the 250 bytes, but a third would need 324, so every third allocation moves on to
    // a new segment.
    locations.push_back(block.AllocateElement(100)->Location().AsString());
  }
  EXPECT_EQ((std::vector<std::string>{"Block0Segment0Buffer0", "Block0Segment0Buffer108",
                                      "Block0Segment1Buffer0", "Block0Segment1Buffer108",
                                      "Block0Segment2Buffer0"}),
            locations);
  // Keeps only the segment messages, in order. Segment 0 is created at the first allocation, and
  // each later creation follows the cycling message that names it.
  std::vector<std::string> cycling;
  for (std::string const& body : trace.Bodies())
  {
    if (body.find("Cycling") != std::string::npos || body.find("Created new") != std::string::npos)
    {
      cycling.push_back(body);
    }
  }
  EXPECT_EQ((std::vector<std::string>{
                "scan_Block0: Created new Segment scan_Block0_Segment0",
                "scan_Block0: Cycling to next segment, Current scan_Block0_Segment0, Next "
                "scan_Block0_Segment1",
                "scan_Block0: Created new Segment scan_Block0_Segment1",
                "scan_Block0: Cycling to next segment, Current scan_Block0_Segment1, Next "
                "scan_Block0_Segment2",
                "scan_Block0: Created new Segment scan_Block0_Segment2"}),
            cycling);
}

TEST_F(ArchiveWriterTest, RefusedValuesAndFailedCopiesAreReported)
{
  boost::shared_ptr<VoTest::RecordingArchive> const archive =
      boost::make_shared<VoTest::RecordingArchive>();
  boost::shared_ptr<ArchiveStorage> const storage = NewStorage(archive, {64, 1000, 64});

  // Sample type 3 is refused with a ReconException before any allocation, so the frame block still
  // has no segment.
  EXPECT_EQ("Recon error occurred: Unknown acquisition sample type: 3",
            MessageOf<VoTest::ReconException>(
                [&] { storage->AllocateFrame(1, static_cast<DataSampleType>(3), 1, 0); }));
  EXPECT_EQ(0u, storage->Block(1)->SegmentCount()) << "nothing allocated";
  // 2^32 is one above the largest 32-bit value. Converting channels, samples or frame number to 32
  // bits therefore overflows, which throws positive_overflow.
  std::uint64_t const tooLarge = 4294967296ull;
  EXPECT_THROW(storage->AllocateFrame(tooLarge, DataSampleType::Sample16, 1, 0),
               boost::numeric::positive_overflow);
  EXPECT_THROW(storage->AllocateFrame(1, DataSampleType::Sample16, tooLarge, 0),
               boost::numeric::positive_overflow);
  EXPECT_THROW(storage->AllocateFrame(1, DataSampleType::Sample16, 1, tooLarge),
               boost::numeric::positive_overflow);
  // By the formula above, 10 * (1000 * 4 + 6) + 40 = 40100 payload bytes. With the 8 extra bytes
  // the element takes 40108, more than the 1000-byte segment of block 1.
  EXPECT_EQ(
      "Acquisition Error:  Block scan_Block1 cannot hold an element of 40100 payload "
      "bytes: an element takes 40108 bytes, a segment holds 1000.",
      MessageOf<AcquisitionException>(
          [&] { storage->AllocateFrame(10, DataSampleType::Sample16, 1000, 0); }));

  // A source built with false fails its copy. Its offered field records the bytes it was asked
  // for: 36, the control payload, which is 44 bytes less the 8 bytes of element overhead.
  PacketSource failingPacket(Packet(0), 1, false);
  EXPECT_EQ("Acquisition Error:  Failed to copy control!",
            MessageOf<AcquisitionException>([&] { storage->SaveControl(failingPacket); }));
  EXPECT_EQ(36u, failingPacket.offered);
  // The failed copy still leaves its allocated element in the segment.
  EXPECT_EQ(1u, storage->Block(0)->Segment(0)->ElementCount()) << "the element stays";

  FrameSource failingFrame(FrameSpec::Counting(2, 2, 5, 1, 0), false);
  EXPECT_EQ("Acquisition Error:  Failed to copy frame data.",
            MessageOf<AcquisitionException>([&] { storage->SaveFrame(failingFrame); }));
  EXPECT_EQ(40u, failingFrame.offered);  // 5 samples of 8 bytes
}

TEST_F(ArchiveWriterTest, TheDescriptionIsSavedOnceEverySegmentIsInTheArchive)
{
  struct Case
  {
    char const* what;
    std::function<void(ArchiveStorage&)> run;
    // The number of descriptions the archive is expected to hold once the storage has been
    // destroyed.
    std::size_t documents;
  };
  // The first case allocates controls without saving any, so there is no description. Yet every
  // case, including this one, expects exactly one segment saved.
  Case const cases[] = {
      {"controls only allocated, then finished",
       [](ArchiveStorage& storage)
       {
         storage.AllocateControl();
         storage.Finish();
       },
       0},
      {"a packet saved, then finished",
       [](ArchiveStorage& storage)
       {
         PacketSource source(Packet(0), 1);
         storage.SaveControl(source);
         storage.Finish();
       },
       1},
      {"a frame saved, never finished nor closed",
       [](ArchiveStorage& storage)
       {
         FrameSource source(FrameSpec::Counting(1, 1, 2, 9, 0));
         storage.SaveFrame(source);
       },
       1},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    boost::shared_ptr<VoTest::RecordingArchive> const archive =
        boost::make_shared<VoTest::RecordingArchive>();
    {
      boost::shared_ptr<ArchiveStorage> const storage = NewStorage(archive, {64, 200, 64});
      c.run(*storage);
    }
    EXPECT_EQ(c.documents, archive->Documents().size());
    EXPECT_EQ(1u, archive->Segments().size());
    EXPECT_EQ(std::vector<std::string>(), SegmentFiles());
  }
}

TEST_F(ArchiveWriterTest, AnElementHeldAtTheFinishDefersTheDescriptionToTheClose)
{
  boost::shared_ptr<VoTest::RecordingArchive> const archive =
      boost::make_shared<VoTest::RecordingArchive>();
  boost::shared_ptr<ArchiveStorage> const storage = NewStorage(archive, {64, 200, 64});
  FrameSource source(FrameSpec::Counting(1, 1, 2, 9, 0));
  // Keeping the frame alive holds its element. While it is held, Finish saves neither the segment
  // nor the description.
  boost::shared_ptr<Frame> held = storage->SaveFrame(source);
  storage->Finish();
  EXPECT_EQ(0u, archive->Documents().size());
  EXPECT_EQ(0u, archive->Segments().size());
  // Close saves the held segment and then the description, even though the frame is still
  // referenced until the reset below.
  storage->Close();
  EXPECT_EQ(1u, archive->Segments().size());
  ASSERT_EQ(1u, archive->Documents().size());
  held.reset();
  // The description read back names the segment and its element.
  boost::shared_ptr<ArchiveStorage> const read = ArchiveStorage::Create(archive);
  EXPECT_EQ(1u, read->AvailableFrameCount());
  EXPECT_EQ(9u, read->NextFrame()->FrameNumber());
}

TEST_F(ArchiveWriterTest, AFailedSaveOrSyncIsReportedAndNoDescriptionFollows)
{
  struct Case
  {
    char const* what;
    bool failSaves;
    bool failSyncs;
    std::string message;
  };
  Case const cases[] = {
      {"the archive fails its saves", true, false,
       "Segment scan_Block1_Segment0 could not be saved into the archive, which is now disabled; "
       "its 1 elements are lost."},
      {"the segment file fails its sync", false, true, "fsync failed: Input/output error (5)."},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    boost::shared_ptr<VoTest::RecordingArchive> const archive =
        boost::make_shared<VoTest::RecordingArchive>();
    // Saves are made to fail before the storage exists, so the frame segment's save fails at
    // Finish.
    if (c.failSaves)
    {
      archive->FailSaves();
    }
    boost::shared_ptr<ArchiveStorage> const storage = NewStorage(archive, {64, 200, 64});
    FrameSource source(FrameSpec::Counting(1, 1, 2, 9, 0));
    storage->SaveFrame(source);
    {
      // fsync fails with EIO only while this object lives, so the Close below syncs normally.
      std::unique_ptr<VoTest::FailingSyncs> const failing(
          c.failSyncs ? new VoTest::FailingSyncs(VoTest::FailingSyncs::Call::Fsync, EIO) : nullptr);
      std::string const message = MessageOf<AcquisitionException>([&] { storage->Finish(); });
      // Only a substring is checked, since the reported message may carry more text around the
      // expected part.
      EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    }
    // Reported once; the close then completes without a description.
    storage->Close();
    EXPECT_EQ(0u, archive->Documents().size());
    EXPECT_EQ(std::vector<std::string>(), SegmentFiles());
  }
}

// The file-size limit stands for a full disk: first the segment file cannot be made, then
// the archive cannot grow. Both reach the writer; neither ends the process.
TEST(ArchiveWriterFullDisk, ASegmentFileThatCannotBeMadeFailsTheSaveThatNeedsIt)
{
  // The scenario gives the child a directory of its own, and the death test runs the body in a
  // child process.
  VoTest::ChildScenario const child("VO_ARCHIVE_WRITER_TEST_DIRECTORY");
  fs::path const directory = child.Path();
  // The second argument is the child's file-size limit, 256 KiB. The 4096-byte control segment
  // fits, but sizing the frame segment file to 1048576 bytes fails with EFBIG (27).
  EXPECT_EXIT(VoTest::ChildScenario::Run(
                  [&]
                  {
                    VoTest::ThreadedServices const services;
                    boost::shared_ptr<ScanArchive> const archive = boost::make_shared<ScanArchive>(
                        directory / "ScanArchive.h5", VoSystem::Archive::Mode::Create);
                    archive->Enable();
                    boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::CreateWriter(
                        archive, "scan", directory, {4096, 1 << 20, 4096});
                    PacketSource packet(Packet(1), 1);
                    storage->SaveControl(packet);
                    FrameSource frame(FrameSpec::Counting(1, 1, 2, 9, 0));
                    std::string const message =
                        MessageOf<AcquisitionException>([&] { storage->SaveFrame(frame); });
                    // The message is printed in brackets on stderr so the death-test pattern can
                    // match it exactly.
                    std::fprintf(stderr, "[%s]\n", message.c_str());
                    // Close must still return after the failed save, so that the child exits with
                    // code 0.
                    storage->Close();
                  },
                  256 * 1024),
              testing::ExitedWithCode(0),
              "\\[Acquisition Error:  Error creating SharedResource .*/scan_Block1_Segment0, "
              "setting its size to 1048576 bytes failed: File too large \\(27\\)\\.\\]");
}

TEST(ArchiveWriterFullDisk, AnArchiveThatCannotGrowFailsTheFinishAndGetsNoDescription)
{
  VoTest::ChildScenario const child("VO_ARCHIVE_WRITER_TEST_DIRECTORY");
  fs::path const directory = child.Path();
  EXPECT_EXIT(VoTest::ChildScenario::Run(
                  [&]
                  {
                    VoTest::ThreadedServices const services;
                    boost::shared_ptr<ScanArchive> const archive = boost::make_shared<ScanArchive>(
                        directory / "ScanArchive.h5", VoSystem::Archive::Mode::Create);
                    // With compression off, each segment entry takes its full size in the archive
                    // file, so the archive grows past the 512 KiB limit.
                    archive->Compression(0);
                    archive->Enable();
                    boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::CreateWriter(
                        archive, "scan", directory, {4096, 16384, 4096});
                    // 100 frames of 8046 payload bytes: 50 segments, 800 KiB.
                    for (std::uint32_t f = 0; f < 100; ++f)
                    {
                      // Each element takes 8046 + 8 = 8054 bytes. Two need 16108 of the 16384
                      // bytes, and three do not fit, hence 50 segments of 16 KiB.
                      FrameSource frame(FrameSpec::Counting(2, 1, 1000, f, f * 7919));
                      storage->SaveFrame(frame);
                    }
                    std::string const message =
                        MessageOf<AcquisitionException>([&] { storage->Finish(); });
                    // After the failed save, the archive is expected to be disabled.
                    std::fprintf(stderr, "[%s] enabled %d\n", message.c_str(),
                                 archive->IsEnabled() ? 1 : 0);
                    storage->Close();
                    // The description entry must be absent even after Close.
                    std::fprintf(stderr, "description %d\n",
                                 archive->HasEntry(ScanArchive::StorageMetaDataEntry()) ? 1 : 0);
                  },
                  512 * 1024),
              testing::ExitedWithCode(0),
              "\\[Acquisition Error:  Segment scan_Block1_Segment[0-9]+ could not be saved into "
              "the archive, which is now disabled; its 2 elements are lost\\.\\] enabled "
              "0\ndescription 0");
}

// Two writers, each into its own archive, share the segment workers while the main thread
// reads the first archive and other threads release the written frames. The child ends by
// alarm if anything deadlocks.
TEST(ArchiveWriterStress, TwoWritersAndAReaderFinishWithoutDeadlock)
{
  VoTest::ChildScenario const child("VO_ARCHIVE_WRITER_TEST_DIRECTORY");
  fs::path const directory = child.Path();
  // Each writer saves this many control and frame pairs, and the read-back expects exactly this
  // count per archive.
  int const frames = 1500;
  EXPECT_EXIT(
      VoTest::ChildScenario::Run(
          [&]
          {
            VoTest::ThreadedServices const services;
            std::vector<boost::shared_ptr<ScanArchive>> archives;
            for (char const* name : {"ScanArchiveA.h5", "ScanArchiveB.h5"})
            {
              archives.push_back(boost::make_shared<ScanArchive>(directory / name,
                                                                 VoSystem::Archive::Mode::Create));
              archives.back()->Compression(0);
              archives.back()->Enable();
            }
            // Saved before any writing and reread in the loop below, so concurrent segment saves
            // must leave an existing entry unchanged.
            std::string const probe = "probe bytes";
            archives[0]->Save(probe.data(), probe.size(), "Probe", VoSystem::Archive::Type::Binary,
                              false);

            // Frames are handed to a releaser, so that their segments become done elsewhere.
            boost::mutex mutex;
            boost::condition_variable changed;
            std::deque<boost::shared_ptr<Frame>> handed;
            // The number of writers still running. It is decremented under the mutex, and the
            // releaser and the reading loop stop once it reaches zero.
            int writing = 2;
            std::vector<std::string> failures;
            // Each writer uses its own subdirectory, so the two storages' "scan" segment files do
            // not collide. The sequence and frame number both equal f, which the read-back checks.
            auto writer = [&](int index)
            {
              try
              {
                fs::path const place = directory / ("w" + std::to_string(index));
                fs::create_directory(place);
                boost::shared_ptr<ArchiveStorage> const storage =
                    ArchiveStorage::CreateWriter(archives[index], "scan", place, {512, 2048, 512});
                for (int f = 0; f < frames; ++f)
                {
                  PacketSource packet(Packet(1), static_cast<std::uint32_t>(f));
                  storage->SaveControl(packet);
                  FrameSource source(
                      FrameSpec::Counting(1, 1, 50, static_cast<std::uint32_t>(f), f));
                  boost::shared_ptr<Frame> const frame = storage->SaveFrame(source);
                  boost::mutex::scoped_lock lock(mutex);
                  handed.push_back(frame);
                  changed.notify_all();
                }
                storage->Close();
              }
              catch (std::exception const& error)
              {
                boost::mutex::scoped_lock lock(mutex);
                failures.push_back(error.what());
              }
              // Runs whether or not the writer failed, so the releaser and the reader always see
              // the count drop.
              boost::mutex::scoped_lock lock(mutex);
              --writing;
              changed.notify_all();
            };
            boost::thread releaser(
                [&]
                {
                  boost::mutex::scoped_lock lock(mutex);
                  // The loop also drains frames handed over after the last writer finished, so
                  // every held frame is released before the join.
                  while (writing > 0 || !handed.empty())
                  {
                    changed.wait(lock, [&] { return writing == 0 || !handed.empty(); });
                    while (!handed.empty())
                    {
                      boost::shared_ptr<Frame> frame = handed.front();
                      handed.pop_front();
                      // The frame is dropped without the mutex held, so writers can keep handing
                      // over frames while its release runs.
                      lock.unlock();
                      frame.reset();
                      lock.lock();
                    }
                  }
                });
            boost::thread first(writer, 0);
            boost::thread second(writer, 1);
            // Counts the reader's passes. The expected output only requires that at least one
            // happened while writing.
            int reads = 0;
            while (true)
            {
              {
                boost::mutex::scoped_lock lock(mutex);
                if (writing == 0)
                {
                  break;
                }
              }
              VoSystem::ByteBuffer buffer;
              archives[0]->Load("Probe", buffer);
              if (std::string(reinterpret_cast<char const*>(buffer.Data()), buffer.Size()) != probe)
              {
                throw std::runtime_error("the probe entry changed");
              }
              // The result is ignored; the call exercises an entry lookup while segments are being
              // saved.
              archives[0]->HasEntry("Acquisition/scan_Block1_Segment0");
              ++reads;
            }
            first.join();
            second.join();
            releaser.join();
            if (!failures.empty())
            {
              throw std::runtime_error(failures.front());
            }
            // The archives opened for writing are dropped before the files are reopened in Load
            // mode.
            archives.clear();
            for (char const* name : {"ScanArchiveA.h5", "ScanArchiveB.h5"})
            {
              boost::shared_ptr<ArchiveStorage> const storage = ArchiveStorage::Create(
                  ScanArchive::Create(directory / name, VoSystem::Archive::Mode::Load));
              int count = 0;
              while (boost::shared_ptr<FrameControl> const control = storage->NextFrameControl())
              {
                // Each control must come in sequence order with exactly one frame whose number
                // matches its position.
                if (control->Control().SequenceNumber() != static_cast<std::uint32_t>(count) ||
                    control->FrameList().size() != 1 ||
                    control->FrameList()[0]->FrameNumber() != static_cast<std::uint32_t>(count))
                {
                  throw std::runtime_error("frame control " + std::to_string(count) + " of " +
                                           name + " is out of order");
                }
                ++count;
              }
              // The expected output requires both counts to be 1500, so every pair written must
              // read back.
              std::fprintf(stderr, "%s %d\n", name, count);
            }
            std::fprintf(stderr, "reads %s\n", reads > 0 ? "some" : "none");
          }),
      testing::ExitedWithCode(0), "ScanArchiveA.h5 1500\nScanArchiveB.h5 1500\nreads some");
}

}  // namespace
