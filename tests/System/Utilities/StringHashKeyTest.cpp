/*
 * Tests StringHashKey: its hash function, the process-wide table that maps each hash to its
 * registered name, the rejection of a colliding name, ordering by hash, printing, and the XML and
 * binary archive forms. Each check on the table goes through Registered, which holds the key's
 * recursive mutex while it reads, so it can run while other threads register names. Several tests
 * share that table, so most of them use their own "StringHashKeyTest." names and avoid clashing
 * with entries made elsewhere in the program. One test clears hash 0 first so that it starts from
 * a known state.
 */
#include "System/Utilities/StringHashKey.h"
#include "System/Utilities/StringHashKeySerialization.h"

#include "System/Exceptions/ExceptionBase.h"
#include "System/Exceptions/ExceptionTrace.h"
#include "System/Trace/TraceBuffer.h"
#include "System/Trace/TraceEntry.h"
#include "support/XmlRoundTrip.h"

#include <gtest/gtest.h>

#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/thread/thread.hpp>

#include <map>
#include <cstring>
#include <sstream>

namespace
{

using VoSystem::StringHashKey;

// The check holds the table's own recursive mutex. It is true only when the hash maps to exactly
// this name.
bool Registered(unsigned long hash, std::string const& name)
{
  boost::recursive_mutex::scoped_lock lock(StringHashKey::HashCollectionMutex());
  auto const found = StringHashKey::HashCollection().find(hash);
  return found != StringHashKey::HashCollection().end() && found->second == name;
}

struct HashCase
{
  std::string name;
  unsigned long hash;

  // gtest names a failing case by its expected hash instead of printing raw name bytes such as
  // "\xff".
  friend void PrintTo(HashCase const& value, std::ostream* stream) { *stream << value.hash; }
};

class StringHashKeyHashTest : public ::testing::TestWithParam<HashCase>
{
};

TEST_P(StringHashKeyHashTest, CombinesSignedCharacters)
{
  EXPECT_EQ(GetParam().hash, StringHashKey::Hash(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Names, StringHashKeyHashTest,
                         ::testing::Values(HashCase{"", 0UL}, HashCase{"abc", 11093821970193UL},
                                           // One character: c + 0x9e3779b9.
                                           HashCase{"a", 0x9e3779b9UL + 97},
                                           // A byte of 0x80 or above counts as a negative number.
                                           HashCase{"\xff", 0x9e3779b9UL - 1},
                                           HashCase{"\x80", 0x9e3779b9UL - 128}));

TEST(StringHashKeyTest, SameNameRegistersOnceAndKeysAreEquivalent)
{
  StringHashKey const first("StringHashKeyTest.Same");
  StringHashKey const second(std::string("StringHashKeyTest.Same"));
  EXPECT_EQ(StringHashKey::Hash("StringHashKeyTest.Same"), first.GetHash());
  EXPECT_TRUE(Registered(first.GetHash(), "StringHashKeyTest.Same"));
  // Neither key orders before the other, so they are equivalent as ordered keys.
  EXPECT_FALSE(first < second);
  EXPECT_FALSE(second < first);
  EXPECT_EQ("StringHashKeyTest.Same", second.Name());
}

TEST(StringHashKeyTest, DefaultKeyRegistersNothingButTheEmptyNameDoes)
{
  {
    // Hash 0 is erased under the lock, so the check on the default key starts from a table without
    // it.
    boost::recursive_mutex::scoped_lock lock(StringHashKey::HashCollectionMutex());
    // Other tests of this program may have registered the empty name already.
    StringHashKey::HashCollection().erase(0UL);
  }
  // The default key has hash 0 and registers nothing. Building a key from "" registers 0 with the
  // empty name.
  StringHashKey const none;
  EXPECT_EQ(0UL, none.GetHash());
  EXPECT_EQ("", none.Name());
  EXPECT_FALSE(Registered(0UL, ""));

  StringHashKey const empty("");
  EXPECT_EQ(0UL, empty.GetHash());
  EXPECT_TRUE(Registered(0UL, ""));
}

TEST(StringHashKeyTest, ExplicitHashIsKeptWhileTheTableGetsTheNameHash)
{
  // The explicit hash is kept for GetHash, but the table entry is stored under Hash(name); 42 is
  // never entered.
  StringHashKey const key("StringHashKeyTest.Explicit", 42UL);
  EXPECT_EQ(42UL, key.GetHash());
  EXPECT_TRUE(
      Registered(StringHashKey::Hash("StringHashKeyTest.Explicit"), "StringHashKeyTest.Explicit"));
  EXPECT_FALSE(Registered(42UL, "StringHashKeyTest.Explicit"));
}

TEST(StringHashKeyTest, CollidingNameIsRejectedAndTheTableKept)
{
  // Two short names with one hash under this hash function.
  std::string const registered = "jcHg";
  std::string const colliding = "jcG(";
  // The rest of the test relies on this collision, so it stops here if the hash function no longer
  // produces it.
  ASSERT_EQ(StringHashKey::Hash(registered), StringHashKey::Hash(colliding));
  unsigned long const hash = StringHashKey::Hash(registered);

  StringHashKey const first(registered);
  try
  {
    // The second key's constructor runs CheckName, which throws because the hash is already taken
    // by another name.
    StringHashKey const second(colliding);
    FAIL() << "a colliding name was accepted";
  }
  catch (VoSystem::ExceptionBase const& error)
  {
    EXPECT_STREQ("StringHashKey", error.Location().FileName());
    EXPECT_EQ(86, error.Location().LineNumber());
    EXPECT_STREQ("CheckName", error.Location().FunctionName());
    std::string const what = error.what();
    std::string const expected = "Check Failed - Hash:Name [" + std::to_string(hash) +
                                 ":jcG(] does not match existing [" + std::to_string(hash) +
                                 ":jcHg]";
    EXPECT_NE(std::string::npos, what.find(expected)) << what;
    // A hash above 32 bits proves that the message prints the whole value.
    EXPECT_GT(hash, 0xFFFFFFFFUL) << "the case must show that a 64-bit hash prints whole";

    // The message record keeps the format as collision reports have always read.
    boost::shared_ptr<VoSystem::TraceBuffer> const buffer = VoSystem::ExceptionTrace::Instance();
    boost::recursive_mutex::scoped_lock lock(buffer->Mutex());
    // This picks the slot just before the cursor, wrapping round: with 8 entries and the cursor at
    // 0, it picks slot 7.
    std::size_t const newest =
        (buffer->Cursor() + buffer->NumberEntries() - 1) % buffer->NumberEntries();
    boost::shared_ptr<VoSystem::TraceEntry> const record =
        boost::dynamic_pointer_cast<VoSystem::TraceEntry>(buffer->Slot(newest));
    ASSERT_TRUE(record);
    EXPECT_STREQ("Check Failed - Hash:Name [%u:%s] does not match existing [%u:%s]",
                 record->Format());
  }
  // After the collision the table still maps the hash to the first name. CheckName throws for the
  // colliding name and returns true for the registered one.
  EXPECT_TRUE(Registered(hash, registered));
  EXPECT_THROW(StringHashKey::CheckName(colliding), VoSystem::ExceptionBase);
  EXPECT_TRUE(StringHashKey::CheckName(registered));
}

TEST(StringHashKeyTest, OrdersByUnsignedHashOnly)
{
  StringHashKey const small("StringHashKeyTest.Small", 1UL);
  StringHashKey const top("StringHashKeyTest.Top", 0x8000000000000000UL);
  StringHashKey const none;
  // Hash 0 orders first. 0x8000000000000000 orders above 1 because the comparison treats hashes as
  // unsigned.
  EXPECT_TRUE(none < small);
  EXPECT_TRUE(small < top);
  EXPECT_FALSE(top < small);

  std::map<StringHashKey, int> map;
  map[StringHashKey("StringHashKeyTest.A", 7UL)] = 1;
  map[StringHashKey("StringHashKeyTest.B", 7UL)] = 2;
  // Two names with one hash are a single map key, so the second assignment overwrites the first
  // value.
  EXPECT_EQ(1u, map.size());
}

TEST(StringHashKeyTest, PrintWritesNameAndHash)
{
  std::ostringstream text;
  StringHashKey("abc").Print(text);
  EXPECT_EQ("abc:11093821970193", text.str());
}

TEST(StringHashKeyTest, ConcurrentRegistrationsAreSerialized)
{
  boost::thread_group threads;
  // Four threads register the same 200 names. Each registration must either add its name or find
  // the same name already there, without a collision error.
  for (int t = 0; t < 4; ++t)
  {
    threads.create_thread(
        []
        {
          for (int i = 0; i < 200; ++i)
          {
            StringHashKey const key("StringHashKeyTest.Concurrent" + std::to_string(i));
            EXPECT_EQ(StringHashKey::Hash(key.Name()), key.GetHash());
          }
        });
  }
  threads.join_all();
  for (int i = 0; i < 200; ++i)
  {
    std::string const name = "StringHashKeyTest.Concurrent" + std::to_string(i);
    EXPECT_TRUE(Registered(StringHashKey::Hash(name), name));
  }
}

std::string KeySaveXml(StringHashKey const& key)
{
  return VoTest::SaveXml(key, "Key");
}

TEST(StringHashKeyArchiveTest, XmlFormHoldsNameAndHash)
{
  std::string const xml = KeySaveXml(StringHashKey("abc"));
  EXPECT_NE(std::string::npos, xml.find("<Name>abc</Name>")) << xml;
  // The XML form holds the name and the hash as separate elements.
  EXPECT_NE(std::string::npos, xml.find("<Hash>11093821970193</Hash>")) << xml;
}

TEST(StringHashKeyArchiveTest, LoadingTakesTheHashOfTheNameAndRegistersNothing)
{
  std::string xml = KeySaveXml(StringHashKey("StringHashKeyTest.Stored", 5UL));
  std::string const name = "StringHashKeyTest.NeverConstructed";
  // Edit the stored text: another name, a hash that does not belong to it.
  std::size_t const at = xml.find("StringHashKeyTest.Stored");
  ASSERT_NE(std::string::npos, at);
  xml.replace(at, std::strlen("StringHashKeyTest.Stored"), name);
  // After the edit the name is new, but the stored hash is still 5.
  ASSERT_NE(std::string::npos, xml.find("<Hash>5</Hash>")) << xml;

  std::istringstream text(xml);
  StringHashKey loaded;
  {
    VoSystem::XmlInputArchive archive(text);
    archive >> boost::serialization::make_nvp("Key", loaded);
  }
  EXPECT_EQ(name, loaded.Name());
  // Loading recomputes the hash from the name, ignores the stored 5, and leaves the table
  // untouched.
  EXPECT_EQ(StringHashKey::Hash(name), loaded.GetHash());
  EXPECT_FALSE(Registered(StringHashKey::Hash(name), name));
}

TEST(StringHashKeyArchiveTest, BinaryFormEndsWithLengthNameAndHash)
{
  StringHashKey const key("abc");
  std::ostringstream bytes;
  {
    boost::archive::binary_oarchive archive(bytes, boost::archive::no_header);
    archive << key;
  }
  std::string const data = bytes.str();
  // 8-byte length, the characters, 8-byte hash, in the machine's byte order.
  std::string tail(8 + 3 + 8, '\0');
  std::uint64_t const length = 3;
  std::uint64_t const hash = 11093821970193ULL;
  std::memcpy(&tail[0], &length, 8);
  std::memcpy(&tail[8], "abc", 3);
  std::memcpy(&tail[11], &hash, 8);
  ASSERT_GE(data.size(), tail.size());
  EXPECT_EQ(tail, data.substr(data.size() - tail.size()));

  std::istringstream input(data);
  StringHashKey loaded;
  {
    VoSystem::BinaryInputArchive archive(input, boost::archive::no_header);
    archive >> loaded;
  }
  EXPECT_EQ("abc", loaded.Name());
  EXPECT_EQ(hash, loaded.GetHash());
}

TEST(StringHashKeyArchiveTest, TruncatedInputRaisesTheArchiveError)
{
  std::string const xml = KeySaveXml(StringHashKey("abc"));
  // The text is cut before the hash, so the name reads but the hash is missing.
  std::istringstream text(xml.substr(0, xml.find("<Hash>")));
  StringHashKey loaded;
  EXPECT_THROW(
      {
        VoSystem::XmlInputArchive archive(text);
        archive >> boost::serialization::make_nvp("Key", loaded);
      },
      boost::archive::archive_exception);
}

}  // namespace
