// The storage: block slots, the finish-then-close life cycle, storage directories, copies and
// the storage metadata document (read by an outside XML parser, and written by the Python
// writer in its older versions).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/MemoryStore.h"
#include "Acquisition/Core/Storage.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageSegment.h"
#include "Acquisition/Core/Trace.h"
#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TraceCapture.h"

namespace
{

namespace fs = boost::filesystem;

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::Storage;
using VoRecon::Acquisition::StorageBlock;
using VoRecon::Acquisition::StorageSegment;
using VoRecon::Control::ProcessingControl;
using VoTest::MemorySegment;

// Records the hook calls.
class HookedStorage : public Storage
{
public:
  // Tests the acquisition storage: a fixed set of block slots, each holding at most one block of
  // segments. HookedStorage records the finish and close hooks, and AddBlock builds blocks of
  // opened in-memory segments and puts each in its slot. The tests cover several things. They
  // cover slot rules, the order of finish and close, and directory creation and removal. They
  // cover Size and deep copies, and the default storage. They cover the metadata XML document from
  // WriteDocument, both as a standard Python XML parser reads it and as ReadDocument rebuilds it,
  // including damaged documents and pointers to the wrong object. Older archives written by the
  // Python writer apply entry point defaults by document version.
  HookedStorage()
      : Storage("Hooked", 1, 1, 1, 1, EntryPoints(), VoRecon::Acquisition::Trace::Storage())
  {
  }
  // Names of the hooks in the order the storage called them.
  std::vector<std::string> calls;

protected:
  void OnFinished() override { calls.push_back("finished"); }
  void OnClosed() override { calls.push_back("closed"); }
};

// A block of the storage in the slot of the handle, with segments of 16 bytes recording the
// element counts.
boost::shared_ptr<StorageBlock> AddBlock(boost::shared_ptr<Storage> const& storage,
                                         std::uint32_t handle,
                                         std::vector<std::uint32_t> const& counts,
                                         std::uint64_t segmentSize = 256)
{
  // The block's declared segment size is separate from the 16 bytes each memory segment holds;
  // Size uses the declared value.
  boost::shared_ptr<StorageBlock> const block = boost::make_shared<StorageBlock>(
      storage, handle, segmentSize, VoRecon::Acquisition::Trace::Storage());
  for (std::uint32_t i = 0; i < counts.size(); ++i)
  {
    boost::shared_ptr<MemorySegment> const segment =
        boost::make_shared<MemorySegment>(block, i, std::vector<unsigned char>(16), counts[i]);
    // Each segment is opened before it is added, so closing the storage reaches an open segment.
    segment->Open();
    block->AddSegment(segment);
  }
  // Storing into the slot throws when the handle is out of range, the slot is taken or the block
  // is null.
  storage->Block(handle, block);
  return block;
}

TEST(Storage, BlockSlotsByHandle)
{
  boost::shared_ptr<HookedStorage> const storage = boost::make_shared<HookedStorage>();
  // An empty slot reads as null, while handle 3 is past the largest handle, 2, and throws.
  EXPECT_FALSE(storage->Block(2));
  EXPECT_EQ("Acquisition Error:  Invalid block handle 3, max block handle is 2.",
            VoTest::MessageOf<AcquisitionException>([&] { storage->Block(3); }));
  boost::shared_ptr<StorageBlock> const block = AddBlock(storage, 2, {});
  // The block's name is the storage name followed by _Block and the handle.
  EXPECT_EQ("Hooked_Block2", block->Name());
  EXPECT_EQ(block, storage->Block(2));
  EXPECT_EQ("Acquisition Error:  Invalid block handle 3, max block handle is 2.",
            VoTest::MessageOf<AcquisitionException>([&] { storage->Block(3, block); }));
  // The range check comes first: handle 3 fails on range even though a block is given, and
  // occupied slot 2 fails before anything else.
  EXPECT_EQ("Acquisition Error:  Invalid block handle 2, the slot already holds Hooked_Block2.",
            VoTest::MessageOf<AcquisitionException>([&] { storage->Block(2, block); }));
  EXPECT_EQ("Acquisition Error:  Invalid block handle 1, block is NULL.",
            VoTest::MessageOf<AcquisitionException>(
                [&] { storage->Block(1, boost::shared_ptr<StorageBlock>()); }));
  // The refused stores leave slot 2 as it was.
  EXPECT_EQ(block, storage->Block(2));
}

TEST(Storage, FinishOnceThenCloseOnceInHookOrder)
{
  boost::shared_ptr<HookedStorage> const storage = boost::make_shared<HookedStorage>();
  boost::shared_ptr<StorageBlock> const block = AddBlock(storage, 0, {1});
  boost::shared_ptr<StorageSegment> const segment = block->Segment(0);
  // An element lock keeps the segment from being done when it is finished.
  boost::shared_ptr<VoRecon::Acquisition::StorageSegmentLock> lock =
      segment->CreateStorageSegmentLock(0, true);

  VoTest::TraceCapture const trace(VoRecon::Acquisition::Trace::Storage()->Buffer());
  // Close on an open storage finishes it first and then closes it; the second Close and the later
  // Finish do nothing, as the single notices and hook calls show.
  storage->Close();
  storage->Close();
  storage->Finish();
  std::vector<std::string> notices;
  for (std::string const& line : trace.Bodies())
  {
    // Only the storage-level notices are kept; segment and block lines in the trace are ignored.
    if (line.find(" Storage Hooked") != std::string::npos)
    {
      notices.push_back(line);
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Finish Storage Hooked", "Close Storage Hooked"}), notices);
  EXPECT_EQ((std::vector<std::string>{"finished", "closed"}), storage->calls);
  EXPECT_TRUE(segment->IsFinished());
  // Closing the storage closes the segment even while the lock is still held.
  EXPECT_TRUE(segment->IsClosed());
  EXPECT_FALSE(storage->IsOpen());
  lock.reset();
}

TEST(Storage, DirectoriesAreCreatedOrOpenedAndACreatedOneGoesWithItsStorage)
{
  VoTest::TempDirectory directory;
  fs::path const file = directory / "file";
  VoTest::WriteFile(file, "x");
  // Create refuses any existing path, even a plain file.
  EXPECT_EQ(
      "Acquisition Error:  Cannot create Storage at " + file.string() +
          ", directory already exists.",
      VoTest::MessageOf<AcquisitionException>(
          [&] { Storage(file, Storage::Mode::Create, VoRecon::Acquisition::Trace::Storage()); }));
  fs::path const missing = directory / "missing";
  EXPECT_EQ(
      "Acquisition Error:  Cannot open Storage at " + missing.string() +
          ", directory does not exist.",
      VoTest::MessageOf<AcquisitionException>(
          [&] { Storage(missing, Storage::Mode::Open, VoRecon::Acquisition::Trace::Storage()); }));
  // An unknown mode is reported with its number.
  EXPECT_EQ("Acquisition Error:  Unknown mode 7 for Storage " + file.string() + ".",
            VoTest::MessageOf<AcquisitionException>(
                [&] {
                  Storage(file, static_cast<Storage::Mode>(7),
                          VoRecon::Acquisition::Trace::Storage());
                }));

  // Create also makes the missing parents a and b.
  fs::path const nested = directory / "a" / "b" / "Scan7";
  {
    boost::shared_ptr<Storage> const created = boost::make_shared<Storage>(
        nested, Storage::Mode::Create, VoRecon::Acquisition::Trace::Storage());
    // The storage's name is the last element of its path.
    EXPECT_EQ("Scan7", created->Name());
    EXPECT_TRUE(fs::is_directory(nested));
    // A file inside shows whether removing the directory takes its contents too.
    VoTest::WriteFile(nested / "segment", "bytes");
    {
      boost::shared_ptr<Storage> const opened = boost::make_shared<Storage>(
          nested, Storage::Mode::Open, VoRecon::Acquisition::Trace::Storage());
      // Neither an opened storage nor a copy removes the directory.
      created->Clone();
    }
    EXPECT_TRUE(fs::exists(nested / "segment"));
  }
  // Destroying the created storage removed the directory and its file but left the parents.
  EXPECT_FALSE(fs::exists(nested));
  EXPECT_TRUE(fs::is_directory(directory / "a" / "b"));
}

TEST(Storage, SizeCountsSegmentsTimesSegmentSizeOfThePresentBlocks)
{
  boost::shared_ptr<HookedStorage> const storage = boost::make_shared<HookedStorage>();
  EXPECT_EQ(0u, storage->Size());
  // Four segments of 256 bytes give 1024; block 2 has no segments, so its segment size of 1000
  // adds nothing.
  AddBlock(storage, 1, {0, 0, 0, 0}, 256);
  AddBlock(storage, 2, {}, 1000);
  EXPECT_EQ(1024u, storage->Size());
}

TEST(Storage, AClonePutsCopiesOfThePresentBlocksInTheirSlots)
{
  boost::shared_ptr<HookedStorage> const storage = boost::make_shared<HookedStorage>();
  AddBlock(storage, 0, {3, 4});
  AddBlock(storage, 2, {5});
  // The copy holds new blocks in the same slots, and slot 1 stays empty.
  boost::shared_ptr<Storage> const copy = storage->Clone();
  EXPECT_FALSE(copy->IsOpen());
  EXPECT_EQ("Hooked", copy->Name());
  ASSERT_TRUE(copy->Block(0));
  EXPECT_FALSE(copy->Block(1));
  ASSERT_TRUE(copy->Block(2));
  EXPECT_NE(storage->Block(0), copy->Block(0));
  // The copied block keeps the element counts 3 + 4 = 7.
  EXPECT_EQ(7u, copy->Block(0)->ElementCount());
  // The copied block points back to the copy as its owner, and its segments point to the copied
  // block.
  EXPECT_EQ(copy, copy->Block(2)->OwningStorage().lock());
  EXPECT_EQ(copy->Block(2), copy->Block(2)->Segment(0)->Block().lock());
  // A copy is not open: closing it reaches no block.
  copy->Close();
  // Closing the copy reached no block, so its first segment stays open.
  EXPECT_FALSE(copy->Block(0)->Segment(0)->IsClosed());
}

TEST(Storage, TheDefaultStorageIsTheOneADocumentFills)
{
  // The default storage is named Storage, has every version 1, three empty slots and the storage
  // trace.
  Storage const storage;
  EXPECT_EQ("Storage", storage.Name());
  EXPECT_EQ(1u, storage.StorageElementVersion());
  EXPECT_EQ(1u, storage.ControlVersion());
  EXPECT_EQ(1u, storage.FrameVersion());
  EXPECT_EQ(1u, storage.AcquisitionUpdateVersion());
  EXPECT_EQ(3u, storage.Blocks().size());
  EXPECT_FALSE(storage.IsOpen());
  EXPECT_EQ(VoRecon::Acquisition::Trace::Storage(), storage.TraceHandle());
}

// The document as an outside XML parser sees it: the elements of each level in order.
TEST(Storage, TheMetadataDocumentHoldsEachLevelsElementsInOrder)
{
  // The first list holds entry point names; the second would hold their updates and is left empty
  // here.
  Storage::EntryPoints entryPoints;
  entryPoints.first = {"first", "second"};
  boost::shared_ptr<Storage> const storage = boost::make_shared<Storage>(
      "scan", 1, 1, 1, 1, entryPoints, VoRecon::Acquisition::Trace::Storage());
  AddBlock(storage, 0, {2, 3}, 4096);
  AddBlock(storage, 1, {});
  VoTest::TempDirectory directory;
  fs::path const file = directory / "StorageMetaData.xml";
  VoTest::WriteFile(file, VoRecon::AcquisitionStorage::WriteDocument(storage->Clone()));

  // The script starts from the px element under AcquisitionStorage. It prints the storage's class
  // and version and its child tags, then the block count and the class_id of the empty third slot.
  // It then prints block 0's fields, then segment 1's fields. It also checks whether the segment's
  // weak pointer names the block's object id, and prints the entry point names.
  VoTest::ProcessResult const result = VoTest::RunPython(
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "storage = root.find('AcquisitionStorage').find('px')\n"
      "print(storage.get('class_name'), storage.get('version'))\n"
      "print(' '.join(child.tag for child in storage))\n"
      "blocks = storage.find('Blocks').findall('item')\n"
      "print(len(blocks), blocks[2].find('px').get('class_id'))\n"
      "block = blocks[0].find('px')\n"
      "print(' '.join(child.tag for child in block))\n"
      "print(block.find('BlockHandle').text, block.find('Name').text, "
      "block.find('SegmentSize').text)\n"
      "segment = block.find('Segments').findall('item')[1].find('px')\n"
      "print(' '.join(child.tag for child in segment))\n"
      "print(segment.find('Block').find('weak_ptr').find('px').get('object_id_reference') == "
      "block.get('object_id'))\n"
      "print(segment.find('SegmentHandle').text, segment.find('Name').text, "
      "segment.find('Path').find('Path').text, segment.find('Size').text, "
      "segment.find('ElementCount').text)\n"
      "print(' '.join(item.text for item in storage.find('EntryPointList').findall('item')))\n",
      {file.string()});
  ASSERT_EQ(0, result.exitCode) << result.output;
  // An empty slot shows class_id -1, and a memory segment's path equals its name. The segment's
  // Size is its 16 bytes, while the block's SegmentSize is 4096.
  EXPECT_EQ(
      "VoRecon::Acquisition::Storage 2\n"
      "StorageBase Path Name Blocks StorageElementVersion ControlVersion FrameVersion "
      "AcquisitionUpdateVersion EntryPointList EntryPointUpdates\n"
      "3 -1\n"
      "Storage BlockHandle Name SegmentSize Segments\n"
      "0 scan_Block0 4096\n"
      "Block BlockHandle SegmentHandle Name Path Size ElementCount\n"
      "True\n"
      "1 scan_Block0_Segment1 scan_Block0_Segment1 16 3\n"
      "first second\n",
      result.output);
}

TEST(Storage, ADocumentReadsBackBlocksSegmentsAndEntryPoints)
{
  Storage::EntryPoints entryPoints;
  entryPoints.first = {"first", "second"};
  for (int i = 0; i < 2; ++i)
  {
    // Each update carries an Index equal to its position, so the read-back order can be checked.
    boost::shared_ptr<ProcessingControl> const update = ProcessingControl::Create();
    update->Add(boost::make_shared<VoRecon::Control::Param>("Index", i));
    entryPoints.second.push_back(update);
  }
  boost::shared_ptr<Storage> const storage = boost::make_shared<Storage>(
      "scan", 1, 2, 3, 4, entryPoints, VoRecon::Acquisition::Trace::Storage());
  AddBlock(storage, 1, {2, 0, 3}, 512);

  boost::shared_ptr<Storage> const read =
      boost::dynamic_pointer_cast<Storage>(VoRecon::AcquisitionStorage::ReadDocument(
          VoRecon::AcquisitionStorage::WriteDocument(storage->Clone())));
  ASSERT_TRUE(read);
  EXPECT_EQ("scan", read->Name());
  EXPECT_EQ(2u, read->ControlVersion());
  EXPECT_EQ(3u, read->FrameVersion());
  EXPECT_EQ(4u, read->AcquisitionUpdateVersion());
  EXPECT_FALSE(read->IsOpen());
  ASSERT_EQ(3u, read->Blocks().size());
  // Slot 0 was empty and reads back empty, though the list still has three slots.
  EXPECT_FALSE(read->Block(0));
  boost::shared_ptr<StorageBlock> const block = read->Block(1);
  ASSERT_TRUE(block);
  EXPECT_EQ(read, block->OwningStorage().lock());
  EXPECT_EQ("scan_Block1", block->Name());
  EXPECT_EQ(512u, block->SegmentSize());
  // The element counts 2 + 0 + 3 give 5.
  EXPECT_EQ(5u, block->ElementCount());
  ASSERT_EQ(3u, block->SegmentCount());
  EXPECT_EQ(block, block->Segment(2)->Block().lock());
  EXPECT_EQ("scan_Block1_Segment2", block->Segment(2)->Path().string());
  EXPECT_EQ(2u, block->Segment(2)->SegmentHandle());
  ASSERT_EQ(2u, read->EntryPointLists().second.size());
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), read->EntryPointLists().first);
  EXPECT_EQ(0, read->EntryPointLists().second[0]->Value<int>("Index"));
  EXPECT_EQ(1, read->EntryPointLists().second[1]->Value<int>("Index"));
}

// A document damaged after the last field of a segment, a block or the storage, before the
// end of the pointer's element that holds it: the object made for that pointer has finished
// its own load and is nobody's yet. The read fails with the archive's error, and nothing it
// made is left behind (which the sanitizer tree's leak check sees).
TEST(Storage, ADocumentDamagedBeforeAnObjectIsHandedOverFailsWithoutLeavingIt)
{
  boost::shared_ptr<Storage> const storage = boost::make_shared<Storage>(
      "scan", 1, 1, 1, 1, Storage::EntryPoints(), VoRecon::Acquisition::Trace::Storage());
  AddBlock(storage, 0, {2, 3});
  AddBlock(storage, 2, {1});
  // There are three segments and two blocks, so one marker may match fewer than twice; the missing
  // occurrence is skipped.
  std::string const text = VoRecon::AcquisitionStorage::WriteDocument(storage->Clone());
  // ElementCount closes a segment's last field, Segments a block's, and EntryPointUpdates the
  // storage's.
  for (char const* last : {"</ElementCount>", "</Segments>", "</EntryPointUpdates>"})
  {
    SCOPED_TRACE(last);
    for (int occurrence = 0; occurrence < 2; ++occurrence)
    {
      std::size_t at = text.find(last);
      // Moves to the occurrence-th match of the marker, stopping if there is none.
      for (int skip = 0; skip < occurrence && at != std::string::npos; ++skip)
      {
        at = text.find(last, at + 1);
      }
      if (at == std::string::npos)
      {
        continue;
      }
      std::string damaged = text;
      // A control character, which XML does not allow, goes right after the closing tag.
      damaged.insert(at + std::string(last).size(), "\x01");
      EXPECT_THROW(VoRecon::AcquisitionStorage::ReadDocument(damaged), std::exception);
    }
  }
}

// The archive library resolves a pointer that refers to an object read earlier by the
// object's number alone: a segment's pointer to its block that names the segment itself (or
// the storage) is refused instead of handing over an object of another class.
TEST(Storage, APointerToAnObjectOfAnotherClassIsRefused)
{
  boost::shared_ptr<Storage> const storage = boost::make_shared<Storage>(
      "scan", 1, 1, 1, 1, Storage::EntryPoints(), VoRecon::Acquisition::Trace::Storage());
  AddBlock(storage, 0, {2});
  std::string const text = VoRecon::AcquisitionStorage::WriteDocument(storage->Clone());
  // Object 0 is the storage, 1 the block, 2 the segment.
  std::string const toBlock = "object_id_reference=\"_1\"";
  std::size_t const at = text.find(toBlock);
  ASSERT_NE(std::string::npos, at) << text;
  // The block pointer is redirected to the segment itself (_2) or to the storage (_0).
  for (char const* other : {"object_id_reference=\"_2\"", "object_id_reference=\"_0\""})
  {
    SCOPED_TRACE(other);
    std::string damaged = text;
    damaged.replace(at, toBlock.size(), other);
    EXPECT_THAT(VoTest::MessageOf<std::exception>(
                    [&] { VoRecon::AcquisitionStorage::ReadDocument(damaged); }),
                testing::HasSubstr("A pointer to VoRecon::Acquisition::StorageBlock in the "
                                   "document refers to an object that the document made as "
                                   "another class."));
  }
}

TEST(Storage, EntryPointDefaultsApplyWhenWritingAndWhenReadingOlderDocuments)
{
  // Written with empty lists: the document holds empty lists, the storage the defaults.
  boost::shared_ptr<Storage> const storage = boost::make_shared<Storage>(
      "scan", 1, 1, 1, 1, Storage::EntryPoints(), VoRecon::Acquisition::Trace::Storage());
  // Written without a clone, so the storage's own lists are what the writer filled in.
  std::string const text = VoRecon::AcquisitionStorage::WriteDocument(storage);
  for (std::string const list : {"EntryPointList", "EntryPointUpdates"})
  {
    std::size_t const at = text.find("<" + list);
    ASSERT_NE(std::string::npos, at) << text;
    // The first count after the list's element must be 0, so the document holds an empty list.
    EXPECT_EQ(text.find("<count>", at), text.find("<count>0</count>", at)) << list;
  }
  // The storage itself now holds its name as the only entry point, with one update.
  EXPECT_EQ(std::vector<std::string>{"scan"}, storage->EntryPointLists().first);
  ASSERT_EQ(1u, storage->EntryPointLists().second.size());

  // Older documents written by the Python writer.
  VoTest::TempDirectory directory;
  struct Row
  {
    int version;
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // Version 0 ignores the names and uses the storage name. Version 1 uses the names, or the
  // storage name when there are none. Version 2 uses the names.
  for (Row const& row : {Row{0, {"ignored"}, {"scan"}}, Row{1, {"a", "b"}, {"a", "b"}},
                         Row{1, {}, {"scan"}}, Row{2, {"c"}, {"c"}}})
  {
    SCOPED_TRACE(row.version);
    VoTest::StreamSpec spec;
    spec.Root()["documentVersion"] = row.version;
    spec.Root()["entryPoints"] = Json::Value(Json::arrayValue);
    for (std::string const& name : row.names)
    {
      spec.Root()["entryPoints"].append(name);
    }
    fs::path const file = directory / ("v" + std::to_string(row.version) + ".h5");
    // Version 1 appears in two rows, so an earlier file of the same name is removed before
    // writing.
    fs::remove(file);
    spec.Write(file);
    VoTest::H5AcquisitionArchive archive(file);
    boost::shared_ptr<Storage> const read =
        boost::dynamic_pointer_cast<Storage>(archive.LoadAcquisitionStorage());
    ASSERT_TRUE(read);
    EXPECT_EQ(row.expected, read->EntryPointLists().first);
    std::vector<boost::shared_ptr<ProcessingControl>> const& updates =
        read->EntryPointLists().second;
    // Each entry point name gets one update.
    ASSERT_EQ(row.expected.size(), updates.size());
    for (boost::shared_ptr<ProcessingControl> const& update : updates)
    {
      EXPECT_EQ(updates.front(), update);  // one shared empty update
      EXPECT_TRUE(update->Collection().Entries().empty());
    }
  }
}

}  // namespace
