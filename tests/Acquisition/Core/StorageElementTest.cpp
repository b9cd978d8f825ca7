// Element headers in segment bytes: sizes stored and checked, versions, detached copies and
// the binary archive form.
#include <cstdint>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include <boost/make_shared.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include "Acquisition/AcquisitionStreams.h"
#include "Acquisition/ControlPacket.h"
#include "Acquisition/Core/AcquisitionException.h"
#include "Acquisition/Core/MemoryStore.h"
#include "Acquisition/Core/StorageElement.h"

namespace
{

using VoRecon::Acquisition::AcquisitionException;
using VoRecon::Acquisition::ControlPacket;
using VoRecon::Acquisition::DataElement;
using VoRecon::Acquisition::StorageBufferLocation;
using VoRecon::Acquisition::StorageElement;
using VoTest::MemoryStore;

// Tests storage elements, headed records kept inside a segment's bytes over an in-memory store.
// NewElementSize adds an 8-byte header and refuses any total beyond 32 bits. A new element writes
// its size little-endian at its offset, and opening checks the version before the size. A clone
// carries only the location and stays detached until it is given a segment lock. A typed view such
// as ControlPacket leaves the element it shares unlocked when destroyed. The binary archive keeps
// only the location, and two pointers to one element load as one object.
TEST(StorageElement, NewElementSizesAddTheHeader)
{
  EXPECT_EQ(8u, StorageElement::NewElementSize(0));
  EXPECT_EQ(44u, StorageElement::NewElementSize(36));
  // 4294967287 + 8 = 4294967295 is the largest total that fits; 4294967288 would need 4294967296
  // and throws.
  EXPECT_EQ(4294967295u, StorageElement::NewElementSize(4294967287u));
  EXPECT_THROW(StorageElement::NewElementSize(4294967288u), AcquisitionException);
}

TEST(StorageElement, ANewElementStoresItsSizeLittleEndianAndOpensOnlyWithIt)
{
  // The store is filled with 0xEE so that any byte the element did not write stands out.
  MemoryStore store(std::vector<unsigned char>(600, 0xEE));
  // Element at offset 16 with total size 0x0209 = 521: a payload of 0x0201 = 513 bytes plus the
  // 8-byte header.
  boost::shared_ptr<StorageElement> const created = store.NewElement(16, 0x0201 + 8);
  std::vector<unsigned char> const& bytes = store.segment->memory->bytes;
  // The size 0x209 sits at offset 16 low byte first as 09 02 00 00, and byte 20 is still the 0xEE
  // fill.
  EXPECT_EQ((std::vector<unsigned char>{0x09, 0x02, 0x00, 0x00, 0xEE}),
            std::vector<unsigned char>(bytes.begin() + 16, bytes.begin() + 21));
  EXPECT_EQ(0x0201u, created->PayloadSize());
  EXPECT_EQ(created->ElementBuffer() + 8, created->Buffer());

  // Opening with the stored size 521 succeeds; asking for 522 (0x20A) throws with both sizes in
  // the message.
  EXPECT_EQ(0x0209u, store.OpenElement(16, 0x0209)->ElementSize());
  EXPECT_EQ(
      "Acquisition Error:  Error opening element, specified size 522 does not match size of "
      "openned element 521.",
      VoTest::MessageOf<AcquisitionException>([&] { store.OpenElement(16, 0x020A); }));
  // The version is refused before the size is looked at.
  for (unsigned int version : {0u, 2u})
  {
    EXPECT_EQ(
        "Acquisition Error:  Version support is not implemented for this class.",
        VoTest::MessageOf<AcquisitionException>([&] { store.OpenElement(16, 0x020A, version); }));
  }
  // Failed openings gave their locks back.
  EXPECT_EQ(1u, store.segment->AttachCount());
}

TEST(StorageElement, ACloneIsDetachedUntilItIsAttached)
{
  MemoryStore store(std::vector<unsigned char>(64, 0));
  boost::shared_ptr<StorageElement> const element = store.NewElement(20, 44);
  boost::shared_ptr<StorageElement> const clone = element->Clone();
  // The clone keeps the original's location: block 0, segment 0, offset 20.
  EXPECT_EQ("Block0Segment0Buffer20", clone->Location().AsString());
  EXPECT_FALSE(clone->IsLocked());
  EXPECT_EQ(
      "Acquisition Error:  Error accessing storage element buffer, not attached to underlying "
      "resource.",
      VoTest::MessageOf<AcquisitionException>([&] { clone->Buffer(); }));
  clone->Flush();  // nothing to give back
  // A held lock at offset 20 lets the clone read its header again, giving the size 44.
  clone->Attach(store.segment->CreateStorageSegmentLock(20, true));
  EXPECT_EQ(44u, clone->ElementSize());
  EXPECT_TRUE(clone->IsLocked());
}

TEST(StorageElement, DestroyingATypedViewDetachesTheElementItShares)
{
  MemoryStore store(std::vector<unsigned char>(64, 0));
  boost::shared_ptr<StorageElement> const element = store.NewElement(0, 44);
  {
    // The packet shares the element and is destroyed at the end of this scope.
    ControlPacket const packet(element);
    EXPECT_EQ(0, packet.Opcode());
  }
  // Once the view is gone the element has no segment lock, so Lock() fails and the segment counts
  // no attachment.
  EXPECT_FALSE(element->Lock());
  EXPECT_EQ(0u, store.segment->AttachCount());
  EXPECT_FALSE(element->IsLocked());
}

TEST(StorageElement, TheBinaryFormHoldsTheLocationOnly)
{
  MemoryStore store(std::vector<unsigned char>(64, 0));
  boost::shared_ptr<StorageElement> const element = store.NewElement(8, 16);
  boost::shared_ptr<DataElement> const view = boost::make_shared<DataElement>(element);
  std::ostringstream stream;
  {
    boost::archive::binary_oarchive archive(stream);
    // The view holds the same element, so the archive's pointer tracking writes the element only
    // once.
    archive << element << view;
  }
  boost::shared_ptr<StorageElement> loaded;
  boost::shared_ptr<DataElement> loadedView;
  std::istringstream input(stream.str());
  {
    VoSystem::BinaryInputArchive archive(input);
    archive >> loaded >> loadedView;
  }
  ASSERT_TRUE(loaded);
  EXPECT_EQ("Block0Segment0Buffer8", loaded->Location().AsString());
  // A loaded element has only its location and no segment attached, so Lock() fails.
  EXPECT_FALSE(loaded->Lock());
  // The view refers to the same element object.
  EXPECT_EQ(loaded, loadedView->Element());
}

}  // namespace
