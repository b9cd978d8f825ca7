// Holder kinds registered by other units: XML-only and XML-and-binary kinds, unregistered
// kinds, and the vector form that the holders share with the archive library.
#include "AnyTestKinds.h"

#include "System/Utilities/Any.h"
#include "System/Utilities/AnySerialization.h"
#include "support/AnyArchive.h"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using VoSystem::Any;

namespace
{

using VoTest::AnyArchive::LoadBinary;
using VoTest::AnyArchive::LoadXml;
using VoTest::AnyArchive::SaveBinary;
using VoTest::AnyArchive::SaveXml;

bool IsUnregisteredClass(boost::archive::archive_exception const& error)
{
  return error.code == boost::archive::archive_exception::unregistered_class;
}

}  // namespace

// Each of the two test kinds found in the key list increments seen, so the closing check expects
// exactly two matches. The three registration calls must each return true before the list is
// walked.
TEST(AnyRegistrationTest, ModuleRegistrationsAreListed)
{
  EXPECT_TRUE(VoSystemTest::RegisterTestPointHolder());
  EXPECT_TRUE(VoSystemTest::RegisterXmlOnlyModeHolder());
  EXPECT_TRUE(VoSystem::RegisterBasicAnyHolders());
  int seen = 0;
  for (VoSystem::AnyHolderKey const& key : VoSystem::AnyHolderKeys())
  {
    if (key.type == typeid(VoSystemTest::TestPoint))
    {
      EXPECT_EQ("VoSystem::Any::Holder<VoSystemTest::TestPoint>", key.key);
      // The record kind is listed with its binary flag set, while the XML-only kind below has it
      // cleared; the next tests check that binary saving follows this flag.
      EXPECT_TRUE(key.binary);
      ++seen;
    }
    if (key.type == typeid(VoSystemTest::XmlOnlyMode))
    {
      EXPECT_EQ("VoSystem::Any::Holder<VoSystemTest::XmlOnlyMode>", key.key);
      EXPECT_FALSE(key.binary);
      ++seen;
    }
  }
  EXPECT_EQ(2, seen);
}

TEST(AnyRegistrationTest, RecordKindRoundTripsInBothArchives)
{
  VoSystemTest::TestPoint point;
  point.x = -4;
  point.y = 0.1;
  Any const value(point);
  // The value must survive both archive forms unchanged, with equality coming from TestPoint's own
  // comparison.
  EXPECT_EQ(point, LoadXml(SaveXml(value)).As<VoSystemTest::TestPoint>());
  EXPECT_EQ(point, LoadBinary(SaveBinary(value)).As<VoSystemTest::TestPoint>());
  // The record kind has no text form, so AsString gives the word Unknown instead of a rendering of
  // the point.
  EXPECT_EQ("Unknown", value.AsString());
}

TEST(AnyRegistrationTest, XmlOnlyKindIsWrittenToXmlAndRefusedByBinary)
{
  Any const value(VoSystemTest::XmlOnlyModeFirst);
  std::string const xml = SaveXml(value);
  // The enumerator is a plain 32-bit number, without class attributes.
  EXPECT_NE(std::string::npos, xml.find("&lt;Value&gt;1001&lt;/Value&gt;")) << xml;
  EXPECT_EQ(VoSystemTest::XmlOnlyModeFirst, LoadXml(xml).As<VoSystemTest::XmlOnlyMode>());

  // Saving must throw; reaching FAIL means the binary archive accepted a kind listed without the
  // binary flag.
  try
  {
    SaveBinary(value);
    FAIL() << "a binary archive must refuse an XML-only kind";
  }
  catch (boost::archive::archive_exception const& error)
  {
    EXPECT_TRUE(IsUnregisteredClass(error)) << error.what();
  }
}

// A binary archive holding a valid TestPoint is rewritten so that its key names the XML-only kind;
// loading it must then give an empty Any instead of throwing.
TEST(AnyRegistrationTest, BinaryBufferNamingAnXmlOnlyKindLoadsEmpty)
{
  VoSystemTest::TestPoint point;
  std::string binary = SaveBinary(Any(point));
  std::string const from = "VoSystem::Any::Holder<VoSystemTest::TestPoint>";
  std::string const to = "VoSystem::Any::Holder<VoSystemTest::XmlOnlyMode>";
  std::size_t const keyAt = binary.find(from);
  ASSERT_NE(std::string::npos, keyAt);
  // The value buffer's own length stands right before it; find it before the edit.
  std::size_t bufferLengthAt = std::string::npos;
  std::uint64_t bufferLength = 0;
  // Scans candidate buffer lengths from 1 upward and reads the 8 bytes just before the last length
  // bytes; the first place where the stored number equals the candidate is taken as the buffer's
  // length field. For a 60-byte buffer, the number at size - 68 reads 60.
  for (std::size_t length = 1; length + 8 <= binary.size(); ++length)
  {
    std::uint64_t stored = 0;
    std::memcpy(&stored, binary.data() + binary.size() - length - 8, 8);
    if (stored == length)
    {
      bufferLengthAt = binary.size() - length - 8;
      bufferLength = length;
      break;
    }
  }
  ASSERT_NE(std::string::npos, bufferLengthAt);
  // The new key is 48 characters and the old one 46, so the key, its length prefix and the
  // enclosing buffer length must all grow by 2 for the archive to stay readable.
  binary.replace(keyAt, from.size(), to);
  std::uint64_t const keyLength = to.size();
  // The 8 bytes right before the key hold its length, written with memcpy in the machine's byte
  // order, as the archive stores it.
  std::memcpy(&binary[keyAt - 8], &keyLength, 8);
  bufferLength += to.size() - from.size();
  std::memcpy(&binary[bufferLengthAt], &bufferLength, 8);

  // The edited archive parses, but the value cannot be read as the named kind, so the load falls
  // back to an empty value.
  EXPECT_TRUE(LoadBinary(binary).IsEmpty());
}

TEST(AnyRegistrationTest, UnregisteredKindIsRefusedByBothArchives)
{
  Any const value(VoSystemTest::UnregisteredMode::Only);
  EXPECT_EQ("Unknown", value.AsString());
  // Pass 0 saves to XML and pass 1 to binary; each must throw with the unregistered_class code.
  for (int binary = 0; binary < 2; ++binary)
  {
    SCOPED_TRACE(binary ? "binary" : "xml");
    try
    {
      if (binary)
      {
        SaveBinary(value);
      }
      else
      {
        SaveXml(value);
      }
      FAIL() << "an unregistered kind must be refused";
    }
    catch (boost::archive::archive_exception const& error)
    {
      EXPECT_TRUE(IsUnregisteredClass(error)) << error.what();
    }
  }
}

namespace
{

// A CheckedVector over a copy must save exactly the same XML text and binary bytes as the
// library's own std::vector serialization, and a CheckedVector over an empty vector must load both
// library forms back into the original contents.
template <class U>
void ExpectLibraryVectorForm(std::vector<U> const& vector)
{
  std::vector<U> copy = vector;
  VoSystem::AnyDetail::CheckedVector<U> proxy(copy);
  VoSystem::AnyDetail::CheckedVector<U> const& constProxy = proxy;

  std::string const libraryXml = VoTest::SaveXml(vector, "Value");
  std::string const libraryBinary = VoTest::SaveBinary(vector);
  EXPECT_EQ(libraryXml, VoTest::SaveXml(constProxy, "Value"));
  EXPECT_EQ(libraryBinary, VoTest::SaveBinary(constProxy));

  std::vector<U> loaded;
  VoSystem::AnyDetail::CheckedVector<U> loader(loaded);
  VoTest::LoadXml(libraryXml, loader, "Value");
  EXPECT_EQ(vector, loaded);
  // The vector is cleared between loads so that the binary check compares only what the binary
  // load produced.
  loaded.clear();
  VoTest::LoadBinary(libraryBinary, loader);
  EXPECT_EQ(vector, loaded);
}

}  // namespace

TEST(AnyRegistrationTest, HolderVectorsUseTheLibraryVectorForm)
{
  // The cases cover empty vectors, a negative char, strings holding markup characters, and the
  // XML-only and record kinds as elements.
  ExpectLibraryVectorForm(std::vector<int>{1, -2, 3});
  ExpectLibraryVectorForm(std::vector<int>{});
  ExpectLibraryVectorForm(std::vector<char>{'a', -3});
  ExpectLibraryVectorForm(std::vector<double>{0.5, 2.0});
  ExpectLibraryVectorForm(std::vector<std::string>{"x", "", "y<z"});
  ExpectLibraryVectorForm(std::vector<std::string>{});
  ExpectLibraryVectorForm(std::vector<VoSystemTest::XmlOnlyMode>{VoSystemTest::XmlOnlyModeFirst,
                                                                 VoSystemTest::XmlOnlyModeSecond});
  VoSystemTest::TestPoint point;
  point.x = 3;
  point.y = -1.5;
  ExpectLibraryVectorForm(std::vector<VoSystemTest::TestPoint>{point, VoSystemTest::TestPoint()});
}
