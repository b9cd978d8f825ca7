/*
 * Tests for UniqueStringOpcode, a value of name, index and hash, where each live opcode of a value
 * shares one entry in a registry kept per process and keyed by hash. Construction, copying,
 * assignment and loading from XML or binary each register a new entry or attach to the existing
 * one. The entry leaves the registry when its last holder goes, so tests compare Registry().Size()
 * against a count taken at their start. Registering a different value under a hash that is still
 * live throws an error with a fixed location. Threads that create equal opcodes at once must end
 * up sharing one entry.
 */
#include "System/Services/UniqueStringOpcode.h"
#include "System/Services/UniqueStringOpcodeSerialization.h"
#include "support/BinaryRoundTrip.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/Waiting.h"
#include "support/XmlRoundTrip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using VoSystem::UniqueStringOpcode;

// The registry is shared by all tests; counts are always compared with one taken earlier in the
// same test.
UniqueStringOpcode::Registry& Registry()
{
  return *UniqueStringOpcode::Registry::Instance();
}

// The XML form of an opcode of that name and index whose stored hash is the given one.
std::string XmlWithHash(std::string const& name, unsigned int index, std::size_t hash)
{
  // Registered only while this function runs; its entry is released on return.
  UniqueStringOpcode const genuine(name, index);
  std::string text = VoTest::SaveXml(genuine);
  std::string const computed = "<Hash>" + std::to_string(genuine.Hash()) + "</Hash>";
  // Only the first match is replaced; failing to find the computed hash means the XML form
  // changed.
  std::size_t const at = text.find(computed);
  EXPECT_NE(std::string::npos, at) << text;
  // The stored hash then differs from the one computed from name and index, which lets a test load
  // a value under another value's hash.
  text.replace(at, computed.size(), "<Hash>" + std::to_string(hash) + "</Hash>");
  return text;
}

TEST(UniqueStringOpcodeTest, HashOfNameAndIndex)
{
  struct Case
  {
    std::string name;
    unsigned int index;
    std::size_t hash;
  };
  // Bytes above 0x7F count as negative values: the name "\xE9t\xE9" would hash to
  // 706412979641842 with unsigned bytes.
  std::vector<Case> const cases = {{"", 0, 175247769566ULL},
                                   {"abc", 0, 706416881250465ULL},
                                   {"abc", 1, 706416881250470ULL},
                                   {"\xE9t\xE9", 2, 706416683993414ULL},
                                   {"Permanent", 0, 17889319790108389634ULL}};
  // Each case checks that the stored and the recomputed hash agree and that ToString gives
  // name:index:hash.
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name + ":" + std::to_string(c.index));
    UniqueStringOpcode const opcode(c.name, c.index);
    EXPECT_EQ(c.hash, opcode.Hash());
    EXPECT_EQ(c.hash, opcode.GenerateCachedOpcode());
    EXPECT_EQ(c.name + ":" + std::to_string(c.index) + ":" + std::to_string(c.hash),
              opcode.ToString());
  }
  EXPECT_EQ("abc:0:706416881250465", UniqueStringOpcode("abc", 0).ToString());
}

TEST(UniqueStringOpcodeTest, DefaultOpcodeIsNotRegistered)
{
  // A default opcode has an empty name, index 0, hash 0 and no entry, so the registry count is
  // unchanged.
  std::size_t const before = Registry().Size();
  UniqueStringOpcode const none;
  UniqueStringOpcode const other;
  EXPECT_EQ("", none.Name());
  EXPECT_EQ(0u, none.Index());
  EXPECT_EQ(0u, none.Hash());
  EXPECT_FALSE(none.RegistryEntry());
  EXPECT_TRUE(none.Equals(other));
  EXPECT_EQ(before, Registry().Size());
  EXPECT_EQ(":0:0", none.ToString());
}

TEST(UniqueStringOpcodeTest, EqualsComparesNameIndexAndHash)
{
  UniqueStringOpcode const a("Equal", 1);
  UniqueStringOpcode const same("Equal", 1);
  UniqueStringOpcode const otherIndex("Equal", 2);
  UniqueStringOpcode const otherName("Equals", 1);
  EXPECT_TRUE(a.Equals(same));
  EXPECT_FALSE(a.Equals(otherIndex));
  EXPECT_FALSE(a.Equals(otherName));

  // Populate copies the value but not the registration.
  UniqueStringOpcode copy;
  // Populate copies name, index and hash only; the copy does not register.
  copy.Populate(a);
  EXPECT_TRUE(copy.Equals(a));
  EXPECT_FALSE(copy.RegistryEntry());
}

TEST(UniqueStringOpcodeTest, EqualOpcodesAndCopiesShareOneEntry)
{
  std::size_t const before = Registry().Size();
  std::size_t hash = 0;
  {
    // Held in unique_ptr, so the first holder can be released while the second still holds the
    // entry.
    std::unique_ptr<UniqueStringOpcode> first(new UniqueStringOpcode("Shared", 3));
    hash = first->Hash();
    ASSERT_TRUE(first->RegistryEntry());
    EXPECT_EQ(before + 1, Registry().Size());
    EXPECT_TRUE(Registry().Contains(hash));

    UniqueStringOpcode const second("Shared", 3);
    // An equal value attaches to the existing entry instead of adding one.
    EXPECT_EQ(first->RegistryEntry(), second.RegistryEntry());
    EXPECT_EQ(before + 1, Registry().Size());

    {
      UniqueStringOpcode const copy(*first);
      EXPECT_EQ(first->RegistryEntry(), copy.RegistryEntry());
      EXPECT_EQ(before + 1, Registry().Size());
    }
    EXPECT_TRUE(Registry().Contains(hash));

    // The element stays while any opcode of the value lives.
    first.reset();
    // The second opcode still holds the entry, so the element stays.
    EXPECT_TRUE(Registry().Contains(hash));
  }
  // Both holders are gone, so the element is removed and the count returns to its start.
  EXPECT_FALSE(Registry().Contains(hash));
  EXPECT_EQ(before, Registry().Size());
}

TEST(UniqueStringOpcodeTest, SameNameWithTwoIndicesGivesTwoElements)
{
  std::size_t const before = Registry().Size();
  // The index is part of the hash: "abc" with index 0 and index 1 hash differently, so two
  // elements are made.
  UniqueStringOpcode const zero("abc", 0);
  UniqueStringOpcode const one("abc", 1);
  EXPECT_EQ(before + 2, Registry().Size());
  EXPECT_NE(zero.RegistryEntry(), one.RegistryEntry());
}

TEST(UniqueStringOpcodeTest, AssignmentTakesTheOtherEntry)
{
  std::size_t const before = Registry().Size();
  UniqueStringOpcode target("AssignedFrom", 0);
  std::size_t const oldHash = target.Hash();
  UniqueStringOpcode const source("AssignedTo", 0);
  // Assignment releases the target's old entry and takes the source's; only the source's element
  // remains.
  target = source;
  EXPECT_TRUE(target.Equals(source));
  EXPECT_EQ(source.RegistryEntry(), target.RegistryEntry());
  // The old value had no other holder: it left the registry.
  EXPECT_FALSE(Registry().Contains(oldHash));
  EXPECT_EQ(before + 1, Registry().Size());
}

TEST(UniqueStringOpcodeTest, ConstructionAgainstADifferentLiveOpcodeOfTheSameHashFails)
{
  // The temporary is destroyed at the end of this statement, so the victim's hash is not live when
  // the forged text loads.
  std::size_t const victimHash = UniqueStringOpcode("Victim", 4).Hash();
  std::string const forgedText = XmlWithHash("Forged", 4, victimHash);

  // Registered under the stored hash: the hash of "Victim".
  UniqueStringOpcode const forged = VoTest::FromXml<UniqueStringOpcode>(forgedText);
  // Loading keeps the stored hash instead of recomputing it, so the live entry differs from
  // GenerateCachedOpcode.
  EXPECT_EQ(victimHash, forged.Hash());
  EXPECT_NE(victimHash, forged.GenerateCachedOpcode());
  ASSERT_TRUE(forged.RegistryEntry());
  EXPECT_TRUE(Registry().Contains(victimHash));

  std::string const h = std::to_string(victimHash);
  // Constructing "Victim" now finds a different live value under its hash and throws; the message
  // names both opcodes as name:index:hash.
  EXPECT_THAT(
      VoTest::ErrorOf<VoTest::DefaultException>([] { UniqueStringOpcode("Victim", 4); }),
      ::testing::EndsWith("|UniqueStringOpcode:91|Register| BaseException Error:  Registered "
                          "opcode [Forged:4:" +
                          h + "] does not match new opcode [Victim:4:" + h + "]."));

  // The earlier opcode keeps the element; an equal load attaches to it.
  UniqueStringOpcode const again = VoTest::FromXml<UniqueStringOpcode>(forgedText);
  // The second load has the same name, index and stored hash, so it attaches to the forged entry
  // rather than colliding.
  EXPECT_EQ(forged.RegistryEntry(), again.RegistryEntry());
}

TEST(UniqueStringOpcodeTest, CollisionReportsTheFixedLocation)
{
  // Kept alive, so loading the impostor collides with it.
  UniqueStringOpcode const original("Original", 9);
  std::string const forgedText = XmlWithHash("Impostor", 9, original.Hash());
  try
  {
    // The load must throw; returning normally fails the test.
    VoTest::FromXml<UniqueStringOpcode>(forgedText);
    FAIL() << "a collision was accepted";
  }
  catch (VoTest::DefaultException const& error)
  {
    EXPECT_STREQ("UniqueStringOpcode", error.Location().FileName());
    EXPECT_EQ(91, error.Location().LineNumber());
    EXPECT_STREQ("Register", error.Location().FunctionName());
  }
  // The failed load leaves the original's element in place.
  EXPECT_TRUE(Registry().Contains(original.Hash()));
}

TEST(UniqueStringOpcodeTest, XmlFormHoldsNameIndexAndStoredHash)
{
  // The name holds XML special characters, which must be written escaped and read back intact.
  UniqueStringOpcode const opcode("a<b&c", 12);
  std::string const text = VoTest::SaveXml(opcode);
  // Name, Index and Hash appear in that order, each on its own tab-indented line.
  EXPECT_NE(std::string::npos,
            text.find("<Name>a&lt;b&amp;c</Name>\n\t<Index>12</Index>\n\t<Hash>" +
                      std::to_string(opcode.Hash()) + "</Hash>"))
      << text;
  EXPECT_NE(std::string::npos, text.find("class_id=")) << text;

  UniqueStringOpcode const loaded = VoTest::FromXml<UniqueStringOpcode>(text);
  EXPECT_TRUE(loaded.Equals(opcode));
  // A loaded copy of a live value attaches to the same entry.
  EXPECT_EQ(opcode.RegistryEntry(), loaded.RegistryEntry());
}

TEST(UniqueStringOpcodeTest, BinaryFormEndsWithNameIndexAndHash)
{
  // An index whose four bytes all differ, so a wrong byte order would show.
  UniqueStringOpcode const opcode("Binary", 0x01020304u);
  std::string const bytes = VoTest::SaveBinary(opcode, boost::archive::no_header);
  // The name as the archive writes a string (64-bit length, then the characters), 4 bytes
  // of index and 8 bytes of hash, in the machine's order.
  std::size_t const body = 8 + 6 + 4 + 8;
  ASSERT_GE(bytes.size(), body);
  std::string const tail = bytes.substr(bytes.size() - body);
  std::uint64_t length = 0;
  std::uint32_t index = 0;
  std::uint64_t hash = 0;
  std::memcpy(&length, tail.data(), 8);
  std::memcpy(&index, tail.data() + 14, 4);
  std::memcpy(&hash, tail.data() + 18, 8);
  EXPECT_EQ(6u, length);
  EXPECT_EQ("Binary", tail.substr(8, 6));
  EXPECT_EQ(0x01020304u, index);
  EXPECT_EQ(opcode.Hash(), hash);

  UniqueStringOpcode const loaded =
      VoTest::FromBinary<UniqueStringOpcode>(bytes, boost::archive::no_header);
  EXPECT_TRUE(loaded.Equals(opcode));
  EXPECT_EQ(opcode.RegistryEntry(), loaded.RegistryEntry());
}

TEST(UniqueStringOpcodeTest, LoadThroughAPointerRegisters)
{
  std::unique_ptr<UniqueStringOpcode> const original(new UniqueStringOpcode("Pointed", 2));
  UniqueStringOpcode* const pointer = original.get();
  // Saving through a pointer; loading allocates a new object into raw, which unique_ptr then
  // deletes.
  std::string const bytes = VoTest::SaveBinary(pointer);
  UniqueStringOpcode* raw = nullptr;
  VoTest::LoadBinary(bytes, raw);
  std::unique_ptr<UniqueStringOpcode> const loaded(raw);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->Equals(*original));
  EXPECT_EQ(original->RegistryEntry(), loaded->RegistryEntry());
}

TEST(UniqueStringOpcodeTest, LoadingIntoTheLastHolderOfAnEntryDoesNotLockItself)
{
  // The opcode holds the only reference to its entry; loading replaces that entry, whose
  // release unregisters under the registry's mutex. Run on a thread of its own, so that a
  // registration that locked against itself fails the test instead of hanging it.
  std::string const text = VoTest::SaveXml(UniqueStringOpcode("Replacement", 1));
  std::size_t soloHash = 0;
  std::size_t loadedHash = 0;
  // Written on the loader thread and read only after a join that succeeded.
  bool done = false;
  boost::thread loader(
      [&]
      {
        // Solo is the only holder of its entry, so loading drops that entry's last reference.
        UniqueStringOpcode solo("Solo", 1);
        soloHash = solo.Hash();
        VoTest::LoadXml(text, solo);
        loadedHash = solo.Hash();
        EXPECT_TRUE(Registry().Contains(loadedHash));
        EXPECT_FALSE(Registry().Contains(soloHash));
        done = true;
      });
  if (!loader.try_join_for(boost::chrono::seconds(VoTest::LastGuardSeconds)))
  {
    loader.detach();
    FAIL() << "loading into a registered opcode did not finish";
  }
  EXPECT_TRUE(done);
  // The loaded opcode carries the hash of "Replacement" at index 1, as computed afresh.
  EXPECT_EQ(UniqueStringOpcode("Replacement", 1).Hash(), loadedHash);
}

TEST(UniqueStringOpcodeTest, ThreadsCreatingEqualOpcodesShareOneElement)
{
  std::size_t const before = Registry().Size();
  // Held for the whole test, so every thread attaches to this element, while the "Transient"
  // values come and go.
  UniqueStringOpcode const held("Concurrent", 0);
  std::vector<std::unique_ptr<boost::thread>> threads;
  // Six threads of 2000 rounds each; each round creates and destroys a "Transient" opcode with
  // index 0, 1 or 2 and a copy of it.
  for (int t = 0; t < 6; ++t)
  {
    threads.emplace_back(new boost::thread(
        []
        {
          for (int i = 0; i < 2000; ++i)
          {
            UniqueStringOpcode const a("Concurrent", 0);
            UniqueStringOpcode const b("Transient", static_cast<unsigned int>(i % 3));
            UniqueStringOpcode const copy(b);
          }
        }));
  }
  for (auto& thread : threads)
  {
    thread->join();
  }
  // Every "Transient" element is gone after the joins; only "Concurrent" remains.
  EXPECT_EQ(before + 1, Registry().Size());
  EXPECT_EQ(held.RegistryEntry(), UniqueStringOpcode("Concurrent", 0).RegistryEntry());
}

TEST(UniqueStringOpcodeTest, SelfTestPassesAndLeavesTheMapEmpty)
{
  EXPECT_NO_THROW(Registry().SelfTest());
  // An empty map also requires every opcode made by earlier tests in this process to be gone.
  EXPECT_EQ(0u, Registry().Size());
}

}  // namespace
