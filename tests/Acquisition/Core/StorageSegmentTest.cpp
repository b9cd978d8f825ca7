// The life cycle of a segment over a counting memory resource: holds and attachments, done,
// close, and the refusals on a done segment.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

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
using VoRecon::Acquisition::StorageSegment;
using VoRecon::Acquisition::StorageSegmentLock;
using VoTest::MemorySegment;
using VoTest::MemoryStore;

// Tests a storage segment over an in-memory resource whose counters (locks, releases, opens,
// closes, doneCalls) show what the segment did. Each segment lock is an attachment. A lock created
// with a hold also counts toward LockCount, as does each LockBuffer. The resource is locked on the
// first hold and released when the last hold goes. Finish only marks the segment; it becomes done,
// and closes its resource, when its last attachment goes, after which new locks and buffers are
// refused. Bytes fills a buffer so each byte equals its index modulo 256, so a byte read through a
// pointer shows its offset.
std::vector<unsigned char> Bytes(std::size_t count)
{
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i)
  {
    bytes[i] = static_cast<unsigned char>(i);
  }
  return bytes;
}

TEST(StorageSegment, AFinishedSegmentIsDoneWhenItsLastLockGoesAndThenCloses)
{
  MemoryStore store(Bytes(64));
  MemorySegment& segment = *store.segment;
  // The first lock takes a hold and the second does not, giving two attachments but one hold.
  boost::shared_ptr<StorageSegmentLock> first = segment.CreateStorageSegmentLock(0, true);
  boost::shared_ptr<StorageSegmentLock> second = segment.CreateStorageSegmentLock(16, false);
  EXPECT_EQ(2u, segment.AttachCount());
  EXPECT_EQ(1u, segment.LockCount());
  segment.Finish();
  // Finish with attachments left does not make the segment done.
  EXPECT_EQ(0, segment.doneCalls);
  first.reset();
  // The unheld second lock still attaches the segment, so it is not done yet.
  EXPECT_EQ(0, segment.doneCalls);
  EXPECT_EQ(1, segment.memory->releases);  // the last hold went
  second.reset();
  // The last attachment going makes the finished segment done, and its resource is closed exactly
  // once.
  EXPECT_EQ(1, segment.doneCalls);
  EXPECT_TRUE(segment.IsClosed());
  EXPECT_EQ(1, segment.memory->closes);
  segment.Finish();
  // A second Finish on a done segment calls done no more.
  EXPECT_EQ(1, segment.doneCalls);
}

TEST(StorageSegment, FinishWithoutLocksIsDoneAtOnceAndADoneSegmentRefusesNewLocks)
{
  MemoryStore store(Bytes(64));
  MemorySegment& segment = *store.segment;
  // With no attachments, Finish makes the segment done and closed at once.
  segment.Finish();
  EXPECT_EQ(1, segment.doneCalls);
  EXPECT_TRUE(segment.IsClosed());
  EXPECT_EQ(
      "Acquisition Error:  Logic Error: Cannot create StorageSegmentLock for Segment "
      "Memory_Block0_Segment0 that is done.",
      VoTest::MessageOf<AcquisitionException>([&] { segment.CreateStorageSegmentLock(0, true); }));
  EXPECT_EQ(
      "Acquisition Error:  Cannot LockBuffer for Segment Memory_Block0_Segment0 that is done.",
      VoTest::MessageOf<AcquisitionException>([&] { segment.LockBuffer(0); }));
  // The refused requests leave both counts at zero.
  EXPECT_EQ(0u, segment.AttachCount());
  EXPECT_EQ(0u, segment.LockCount());
}

TEST(StorageSegment, BuffersLockTheResourceOnceAndPointAtTheirOffsets)
{
  MemoryStore store(Bytes(64));
  MemorySegment& segment = *store.segment;
  // Two holds at different offsets lock the resource only once.
  unsigned char* const at8 = segment.LockBuffer(8);
  unsigned char* const at40 = segment.LockBuffer(40);
  EXPECT_EQ(1, segment.memory->locks);
  // The pointers differ by 40 - 8 = 32, and the byte at offset 40 reads 40 because Bytes stores
  // each index.
  EXPECT_EQ(32, at40 - at8);
  EXPECT_EQ(40, *at40);
  EXPECT_EQ(2u, segment.LockCount());
  // Each Release gives back one hold, and only the second, which brings the count to zero,
  // releases the resource.
  segment.Release(true, false);
  EXPECT_EQ(0, segment.memory->releases);
  segment.Release(true, false);
  EXPECT_EQ(1, segment.memory->releases);
  // The next hold locks the resource again.
  segment.LockBuffer(0);
  EXPECT_EQ(2, segment.memory->locks);
  segment.Release(true, false);
}

TEST(StorageSegment, ALockWithoutAHoldTakesOneOnItsFirstBufferAndFlushGivesItBack)
{
  MemoryStore store(Bytes(64));
  MemorySegment& segment = *store.segment;
  {
    // A lock made without a hold does not count toward LockCount at first.
    boost::shared_ptr<StorageSegmentLock> const lock = segment.CreateStorageSegmentLock(4, false);
    EXPECT_EQ(0u, segment.LockCount());
    // Reading the buffer takes the hold: the byte at offset 4 is 4, and LockCount becomes 1.
    EXPECT_EQ(4, *lock->Buffer());
    EXPECT_EQ(1u, segment.LockCount());
    EXPECT_TRUE(lock->IsLocked());
    // Flush gives the hold back, but the lock stays attached until it is destroyed.
    lock->Flush();
    EXPECT_EQ(0u, segment.LockCount());
    EXPECT_EQ(1u, segment.AttachCount());
  }
  EXPECT_EQ(0u, segment.AttachCount());
  EXPECT_EQ(0u, segment.LockCount());
  // The resource was released once in all, although both Flush and destruction happened.
  EXPECT_EQ(1, segment.memory->releases);
}

TEST(StorageSegment, CloseOfANeverOpenedSegmentSkipsAndItIsNeverOpenedLater)
{
  // A block with no owning storage; its segment 3 covers 8 bytes.
  boost::shared_ptr<StorageBlock> const block =
      boost::make_shared<StorageBlock>(boost::weak_ptr<VoRecon::Acquisition::Storage>(), 1,
                                       "Memory_Block1", 64, VoRecon::Acquisition::Trace::Storage());
  boost::shared_ptr<MemorySegment> const segment =
      boost::make_shared<MemorySegment>(block, 3, Bytes(8));
  VoTest::TraceCapture const trace(VoRecon::Acquisition::Trace::Storage()->Buffer());
  // Close before any Open only traces a skip, and the segment then counts as closed, so the later
  // Open is skipped too.
  segment->Close();
  segment->Open();
  EXPECT_EQ((std::vector<std::string>{
                "Skipping close of Memory_Block1_Segment3, this segment was never opened.",
                "Skipping open of Memory_Block1_Segment3, this segment was already closed."}),
            trace.Bodies());
  EXPECT_FALSE(segment->Resource());
  // Neither call reached the resource, so it was never opened.
  EXPECT_EQ(0, segment->memory->opens);
  EXPECT_EQ(1u, segment->BlockHandle());
}

TEST(StorageSegment, NamesPathsSizesAndClones)
{
  boost::shared_ptr<StorageBlock> const block =
      boost::make_shared<StorageBlock>(boost::weak_ptr<VoRecon::Acquisition::Storage>(), 2,
                                       "Scan_Block2", 64, VoRecon::Acquisition::Trace::Storage());
  // The name is the block's name followed by _Segment and the segment handle.
  EXPECT_EQ("Scan_Block2_Segment0", StorageSegment::BuildName(*block, 0));
  EXPECT_EQ("Scan_Block2_Segment12", StorageSegment::BuildName(*block, 12));
  // A size of 4294967296 does not fit in 32 bits and the conversion throws positive_overflow; the
  // element count at the next check is converted the same way.
  EXPECT_THROW(boost::make_shared<StorageSegment>(block, 0, "s", "s", 4294967296ull, 0,
                                                  VoRecon::Acquisition::Trace::Storage()),
               boost::numeric::positive_overflow);
  EXPECT_THROW(boost::make_shared<StorageSegment>(block, 0, "s", "s", 8, 4294967296ull,
                                                  VoRecon::Acquisition::Trace::Storage()),
               boost::numeric::positive_overflow);
  // 4294967295 is the largest size accepted.
  boost::shared_ptr<StorageSegment> const segment = boost::make_shared<StorageSegment>(
      block, 5, "Scan_Block2_Segment5", "dir/Scan_Block2_Segment5", 4294967295ull, 9,
      VoRecon::Acquisition::Trace::Storage());
  // Opened before cloning, so the final check shows that a clone starts unopened.
  segment->Open();
  boost::shared_ptr<StorageBlock> const other =
      boost::make_shared<StorageBlock>(boost::weak_ptr<VoRecon::Acquisition::Storage>(), 2, "Other",
                                       64, VoRecon::Acquisition::Trace::Storage());
  // The clone points at the block it is given, while its handles, name, path, size and element
  // count come from the original.
  boost::shared_ptr<StorageSegment> const copy = segment->Clone(other);
  EXPECT_EQ(other, copy->Block().lock());
  EXPECT_EQ(2u, copy->BlockHandle());
  EXPECT_EQ(5u, copy->SegmentHandle());
  EXPECT_EQ("Scan_Block2_Segment5", copy->Name());
  EXPECT_EQ("dir/Scan_Block2_Segment5", copy->Path().string());
  EXPECT_EQ(4294967295u, copy->Size());
  EXPECT_EQ(9u, copy->ElementCount());
  EXPECT_FALSE(copy->IsOpened());
}

TEST(StorageSegment, AFailedLockLeavesTheCountsAsTheyWere)
{
  // A base segment has no resource: its buffer cannot be exposed.
  boost::shared_ptr<StorageBlock> const block =
      boost::make_shared<StorageBlock>(boost::weak_ptr<VoRecon::Acquisition::Storage>(), 0, "Plain",
                                       64, VoRecon::Acquisition::Trace::Storage());
  boost::shared_ptr<StorageSegment> const segment = boost::make_shared<StorageSegment>(
      block, 0, "Plain_Segment0", "Plain_Segment0", 64, 1, VoRecon::Acquisition::Trace::Storage());
  segment->Open();
  EXPECT_EQ(
      "Acquisition Error:  Segment Plain_Segment0 has no resource.",
      VoTest::MessageOf<AcquisitionException>([&] { segment->CreateStorageSegmentLock(0, true); }));
  // A failed lock leaves no attachment or hold behind.
  EXPECT_EQ(0u, segment->AttachCount());
  EXPECT_EQ(0u, segment->LockCount());
}

}  // namespace
