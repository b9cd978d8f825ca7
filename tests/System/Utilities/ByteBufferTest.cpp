// The byte buffer: sizing, copies, and its XML and binary archive forms.
#include "System/Utilities/ByteBuffer.h"

#include "System/Exceptions/ExceptionBase.h"
#include "support/BinaryRoundTrip.h"
#include "support/Sanitizers.h"
#include "support/XmlRoundTrip.h"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>
#include "System/Serialization/XmlInputArchive.h"
#include <boost/archive/xml_oarchive.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>
#include <boost/serialization/nvp.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using boost::serialization::make_nvp;
using VoSystem::ByteBuffer;

namespace
{

// Sizes the buffer from the vector and copies the bytes in; memcpy is skipped for an empty vector,
// whose buffer has a null Data(), as SizingAndReset shows.
ByteBuffer Filled(std::vector<unsigned char> const& bytes)
{
  ByteBuffer buffer(bytes.size());
  if (!bytes.empty())
  {
    std::memcpy(buffer.Data(), bytes.data(), bytes.size());
  }
  return buffer;
}

std::vector<unsigned char> BufferBytes(ByteBuffer const& buffer)
{
  // Copies Size() bytes starting at Data(); for an empty buffer the range is empty and so is the
  // vector.
  return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.Size());
}

std::string BufferSaveXml(ByteBuffer const& buffer)
{
  // Save and load share the element name "Buffer"; a mismatch would make the load fail.
  return VoTest::SaveXml(buffer, "Buffer");
}

void BufferLoadXml(std::string const& text, ByteBuffer& buffer)
{
  VoTest::LoadXml(text, buffer, "Buffer");
}

// Written without the archive header, so that the buffer's own bytes are the whole text.
std::string BufferSaveBinary(ByteBuffer const& buffer)
{
  return VoTest::SaveBinary(buffer, boost::archive::no_header);
}

void BufferLoadBinary(std::string const& bytes, ByteBuffer& buffer)
{
  // Must be paired with BufferSaveBinary: both use no_header, so the loader expects no archive
  // header.
  VoTest::LoadBinary(bytes, buffer, boost::archive::no_header);
}

}  // namespace

TEST(ByteBufferTest, SizingAndReset)
{
  ByteBuffer empty;
  EXPECT_EQ(0u, empty.Size());
  EXPECT_EQ(nullptr, empty.Data());
  EXPECT_EQ(0u, ByteBuffer(0).Size());

  // A sized buffer is zero-filled.
  ByteBuffer zeros(4);
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0}), BufferBytes(zeros));

  ByteBuffer buffer = Filled({1, 2, 3});
  unsigned char const* const storage = buffer.Data();
  // A Reset to the current size keeps the same storage but zeroes its bytes.
  buffer.Reset(3);
  EXPECT_EQ(storage, buffer.Data());
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0}), BufferBytes(buffer));

  buffer = Filled({1, 2, 3});
  // A Reset to a larger size gives zeroed bytes; the old contents are not kept.
  buffer.Reset(5);
  EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0, 0}), BufferBytes(buffer));

  // Reset(0) returns to the empty state with a null Data().
  buffer.Reset(0);
  EXPECT_EQ(0u, buffer.Size());
  EXPECT_EQ(nullptr, buffer.Data());
}

TEST(ByteBufferTest, FailedResetKeepsTheBuffer)
{
  VO_SKIP_IMPOSSIBLE_ALLOCATION_UNDER_ASAN();
  ByteBuffer buffer = Filled({7, 8});
  // More than any allocator gives: the allocation fails before the size changes.
  EXPECT_THROW(buffer.Reset(std::numeric_limits<long>::max()), std::bad_alloc);
  EXPECT_EQ((std::vector<unsigned char>{7, 8}), BufferBytes(buffer));
}

TEST(ByteBufferTest, CopiesAreDeep)
{
  ByteBuffer source = Filled({1, 2, 3});
  ByteBuffer copy(source);
  copy.Data()[0] = 9;
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), BufferBytes(source));

  ByteBuffer assigned;
  assigned = source;
  assigned.Data()[1] = 9;
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), BufferBytes(source));
  EXPECT_EQ((std::vector<unsigned char>{1, 9, 3}), BufferBytes(assigned));

  ByteBuffer& alias = source;
  source = alias;
  EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), BufferBytes(source));

  ByteBuffer emptyCopy{ByteBuffer()};
  EXPECT_EQ(0u, emptyCopy.Size());
}

TEST(ByteBufferTest, RoundTripsThroughBothArchives)
{
  // Cases: empty, bytes with NUL and 0xff that the XML text form must carry through, and a plain
  // run.
  std::vector<std::vector<unsigned char>> const contents = {
      {}, {0x41, 0x00, 0xff}, {1, 2, 3, 4, 5}};
  for (auto const& bytes : contents)
  {
    SCOPED_TRACE(bytes.size());
    ByteBuffer fromXml;
    BufferLoadXml(BufferSaveXml(Filled(bytes)), fromXml);
    EXPECT_EQ(bytes, BufferBytes(fromXml));
    // Loading starts from a non-empty buffer, so a stale byte or size would show if the load did
    // not replace both.
    ByteBuffer fromBinary = Filled({9});
    BufferLoadBinary(BufferSaveBinary(Filled(bytes)), fromBinary);
    EXPECT_EQ(bytes, BufferBytes(fromBinary));
  }
}

TEST(ByteBufferTest, ArchiveTexts)
{
  std::string const xml = BufferSaveXml(Filled({0x41, 0x42, 0x43}));
  EXPECT_NE(std::string::npos, xml.find("<Size>3</Size>")) << xml;
  EXPECT_NE(std::string::npos, xml.find("QUJD")) << xml;  // base64 of "ABC"

  std::string const emptyXml = BufferSaveXml(ByteBuffer());
  EXPECT_NE(std::string::npos, emptyXml.find("<Size>0</Size>")) << emptyXml;

  // Binary: the class preamble of the archive library, then 8 size bytes, then the data.
  std::string const binary = BufferSaveBinary(Filled({0x41, 0x42, 0x43}));
  // 11 = 8 size bytes + 3 data bytes; the preamble before them is not checked.
  ASSERT_GE(binary.size(), 11u);
  std::string const body = binary.substr(binary.size() - 11);
  std::int64_t size = 0;
  // The size bytes are copied back in the host's byte order, as the binary archive wrote them.
  std::memcpy(&size, body.data(), 8);
  EXPECT_EQ(3, size);
  EXPECT_EQ("ABC", body.substr(8));

  std::string const emptyBinary = BufferSaveBinary(ByteBuffer());
  // An empty buffer ends with eight zero bytes: the size 0 and no data.
  EXPECT_EQ(std::string(8, '\0'), emptyBinary.substr(emptyBinary.size() - 8));
}

TEST(ByteBufferTest, LoadingReusesStorageOfTheSameSize)
{
  // Loading into a buffer already of the archived size keeps its storage and overwrites the bytes;
  // the later XML load of a different size (3 to 2) replaces the contents.
  ByteBuffer target = Filled({0, 0, 0});
  unsigned char const* const storage = target.Data();
  BufferLoadBinary(BufferSaveBinary(Filled({4, 5, 6})), target);
  EXPECT_EQ(storage, target.Data());
  EXPECT_EQ((std::vector<unsigned char>{4, 5, 6}), BufferBytes(target));

  BufferLoadXml(BufferSaveXml(Filled({7, 8})), target);
  EXPECT_EQ((std::vector<unsigned char>{7, 8}), BufferBytes(target));
}

TEST(ByteBufferTest, CorruptArchivesFailAndKeepTheBuffer)
{
  std::string const good = BufferSaveBinary(Filled({1, 2, 3}));
  // Offset of the 8 size bytes: 11 bytes before the end of the good archive, as in ArchiveTexts.
  std::size_t const sizeAt = good.size() - 11;
  struct Case
  {
    char const* name;
    std::int64_t size;
    std::size_t keep;  // bytes of the archive kept
  };
  // The first case keeps size 3 but drops the last data byte; the others keep every byte but patch
  // the size to -1, 2^30 and 2^60.
  Case const cases[] = {
      {"truncated data", 3, good.size() - 1},
      {"negative size", -1, good.size()},
      {"size beyond the archive", std::int64_t(1) << 30, good.size()},
      {"size beyond any sane limit", std::int64_t(1) << 60, good.size()},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string bytes = good.substr(0, c.keep);
    std::memcpy(&bytes[sizeAt], &c.size, 8);
    ByteBuffer target = Filled({9, 9});
    EXPECT_ANY_THROW(BufferLoadBinary(bytes, target));
    // Each failed load leaves the target's earlier two bytes intact.
    EXPECT_EQ((std::vector<unsigned char>{9, 9}), BufferBytes(target));
  }

  // Each bad size fails with its own kind: -1 throws negative_overflow from the numeric
  // conversion, 2^60 throws ExceptionBase, and 2^30, which the archive cannot supply, throws
  // archive_exception.
  std::int64_t negative = -1;
  std::string bytes = good;
  std::memcpy(&bytes[sizeAt], &negative, 8);
  ByteBuffer target;
  EXPECT_THROW(BufferLoadBinary(bytes, target), boost::numeric::negative_overflow);
  bytes = good;
  std::int64_t const huge = std::int64_t(1) << 60;
  std::memcpy(&bytes[sizeAt], &huge, 8);
  EXPECT_THROW(BufferLoadBinary(bytes, target), VoSystem::ExceptionBase);
  bytes = good;
  std::int64_t const beyond = std::int64_t(1) << 30;
  std::memcpy(&bytes[sizeAt], &beyond, 8);
  EXPECT_THROW(BufferLoadBinary(bytes, target), boost::archive::archive_exception);

  std::string xml = BufferSaveXml(Filled({1, 2, 3}));
  // Cuts the XML halfway through the base64 text of "ABC", so the load fails mid-data.
  std::string const truncated = xml.substr(0, xml.find("QUJD") + 2);
  EXPECT_ANY_THROW(BufferLoadXml(truncated, target));
}
