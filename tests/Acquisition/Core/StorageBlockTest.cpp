// Blocks: names, the segment list and its counts, finish and removal passed on to the
// segments, and copies.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/MemoryStore.h"
#include "Acquisition/Core/StorageBlock.h"
#include "Acquisition/Core/StorageSegment.h"
#include "Acquisition/Core/Trace.h"
#include "support/TraceCapture.h"

namespace
{

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::StorageBlock;
using VoTest::MemorySegment;

boost::shared_ptr<StorageBlock> Block(std::string const& name)
{
  // The block has no storage (an empty weak pointer), handle 1 and segment size 256.
  return boost::make_shared<StorageBlock>(boost::weak_ptr<VoRecon::Acquisition::Storage>(), 1, name,
                                          256, VoRecon::Acquisition::Trace::Storage());
}

// Segments of 5, 0 and 7 elements.
std::vector<boost::shared_ptr<MemorySegment>> AddSegments(
    boost::shared_ptr<StorageBlock> const& block)
{
  // Each 16-byte memory segment is opened before being added. The counts sum to 12 elements.
  std::vector<boost::shared_ptr<MemorySegment>> segments;
  std::uint32_t const counts[] = {5, 0, 7};
  for (std::uint32_t handle = 0; handle < 3; ++handle)
  {
    segments.push_back(boost::make_shared<MemorySegment>(
        block, handle, std::vector<unsigned char>(16), counts[handle]));
    segments.back()->Open();
    block->AddSegment(segments.back());
  }
  return segments;
}

TEST(StorageBlock, NamesAndTheDefaultBlock)
{
  // BuildName appends "_Block" and the number to the prefix.
  EXPECT_EQ("Scan_Block2", StorageBlock::BuildName("Scan", 2));
  EXPECT_EQ("Scan_Block10", StorageBlock::BuildName("Scan", 10));
  // A default block has the name "Block", zeros throughout and no segments.
  StorageBlock const block;
  EXPECT_EQ("Block", block.Name());
  EXPECT_EQ(0u, block.Handle());
  EXPECT_EQ(0u, block.SegmentSize());
  EXPECT_EQ(0u, block.ElementCount());
  EXPECT_EQ(0u, block.LockedSegmentCount());
  EXPECT_FALSE(block.HasSegment(0));
}

TEST(StorageBlock, SegmentsByPositionAndTheirCounts)
{
  boost::shared_ptr<StorageBlock> const block = Block("B");
  std::vector<boost::shared_ptr<MemorySegment>> const segments = AddSegments(block);
  EXPECT_EQ(12u, block->ElementCount());
  EXPECT_EQ(segments[2], block->Segment(2));
  EXPECT_TRUE(block->HasSegment(2));
  EXPECT_FALSE(block->HasSegment(3));
  // Handles run from 0 to count - 1, so 3 is refused for a block of 3 segments.
  EXPECT_EQ("Acquisition Error:  SegmentHandle 3 is invalid; segment count 3.",
            VoTest::MessageOf<AcquisitionException>([&] { block->Segment(3); }));
  // Locking a segment's buffer counts it as locked until its release.
  segments[1]->LockBuffer(0);
  EXPECT_EQ(1u, block->LockedSegmentCount());
  segments[1]->Release(true, false);
  EXPECT_EQ(0u, block->LockedSegmentCount());
}

TEST(StorageBlock, RemoveSegmentsRemovesEachOnceInOrderAndEmptiesTheList)
{
  boost::shared_ptr<StorageBlock> const block = Block("B");
  std::vector<boost::shared_ptr<MemorySegment>> const segments = AddSegments(block);
  boost::shared_ptr<std::vector<std::string>> const removed =
      boost::make_shared<std::vector<std::string>>();
  for (boost::shared_ptr<MemorySegment> const& segment : segments)
  {
    // All three segments log into one shared list, so the order and number of removals can be
    // checked.
    segment->memory->removed = removed;
  }
  block->RemoveSegments();
  EXPECT_EQ(0u, block->SegmentCount());
  EXPECT_EQ((std::vector<std::string>{"memory", "memory", "memory"}), *removed);
  for (boost::shared_ptr<MemorySegment> const& segment : segments)
  {
    EXPECT_EQ(1, segment->memory->removes);
  }
  // After RemoveSegments the block can take segments again. Segment 0 alone brings the count back
  // to 5.
  block->AddSegment(segments[0]);
  EXPECT_EQ(5u, block->ElementCount());
}

TEST(StorageBlock, ACloneCopiesTheSegmentsAndIsIndependent)
{
  boost::shared_ptr<StorageBlock> const block = Block("B");
  AddSegments(block);
  // The capture starts just before Clone, so the only lines are the copy's three adds, in order.
  VoTest::TraceCapture const trace(VoRecon::Acquisition::Trace::Storage()->Buffer());
  boost::shared_ptr<StorageBlock> const copy =
      block->Clone(boost::weak_ptr<VoRecon::Acquisition::Storage>());
  EXPECT_EQ((std::vector<std::string>{"Adding B_Segment0 to B", "Adding B_Segment1 to B",
                                      "Adding B_Segment2 to B"}),
            trace.Bodies());
  EXPECT_EQ(1u, copy->Handle());
  EXPECT_EQ("B", copy->Name());
  EXPECT_EQ(256u, copy->SegmentSize());
  ASSERT_EQ(3u, copy->SegmentCount());
  for (std::uint32_t i = 0; i < 3; ++i)
  {
    // The copy holds new segment objects with the same names, each pointing back to the copy.
    EXPECT_NE(block->Segment(i), copy->Segment(i));
    EXPECT_EQ(block->Segment(i)->Name(), copy->Segment(i)->Name());
    EXPECT_EQ(copy, copy->Segment(i)->Block().lock());
  }
  // Emptying the copy leaves the original's list untouched.
  copy->RemoveSegments();
  EXPECT_EQ(3u, block->SegmentCount());
}

TEST(StorageBlock, FinishFinishesTheSegmentsAndADestructorSurvivesAFailingClose)
{
  VoTest::TraceCapture const trace(VoRecon::Acquisition::Trace::Storage()->Buffer());
  {
    boost::shared_ptr<StorageBlock> const block = Block("Failing");
    std::vector<boost::shared_ptr<MemorySegment>> const segments = AddSegments(block);
    block->Finish();
    for (boost::shared_ptr<MemorySegment> const& segment : segments)
    {
      EXPECT_TRUE(segment->IsFinished());
      // No element held any segment, so Finish made each one done exactly once.
      EXPECT_EQ(1, segment->doneCalls);  // nothing held them
    }
    // A fourth segment whose close fails is added after Finish. Destroying the block at the end of
    // this scope runs into that failure.
    boost::shared_ptr<MemorySegment> const failing =
        boost::make_shared<MemorySegment>(block, 3, std::vector<unsigned char>(8));
    failing->Open();
    failing->memory->failClose = true;
    block->AddSegment(failing);
  }
  // The block reports its failed close; the segment, released afterwards, reports its own.
  std::vector<std::string> const lines = trace.Bodies();
  std::vector<std::string>::const_iterator const block =
      std::find(lines.begin(), lines.end(), "Exception thrown trying to close Failing");
  ASSERT_NE(lines.end(), block);
  // This check keeps the dereference of the next line within the list.
  ASSERT_NE(lines.end(), block + 1);
  EXPECT_EQ("Exception: the memory cannot be closed", *(block + 1));
  // The search starts at the block's line, so the segment's own report must come after it.
  EXPECT_NE(lines.end(),
            std::find(block, lines.end(), "Exception thrown trying to close Failing_Segment3"));
}

}  // namespace
