// The raw header object: the revision catalogue, file reading and writing, copies in and out,
// and the revision chain's walks over header objects and byte buffers.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "Legacy/PoolHeader/PoolHeader.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"

namespace
{

using VoRecon::Legacy::CreateHeader;
using VoRecon::Legacy::CurrentHeader;
using VoRecon::Legacy::PoolHeader;
using VoTest::ErrorOf;

// Writes the bytes as the whole file in binary mode, replacing any file at the path; an empty
// vector leaves an empty file.
void WriteBytes(std::string const& path, std::vector<unsigned char> const& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<char const*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Builds a header image. The first four bytes hold the revision as a host-order float, and every
// other byte follows the position pattern (i * 7 + 3) mod 256, so a copy that drops, shifts or
// zeroes bytes shows in a byte-by-byte compare. The size must be at least 4; the callers here pass
// 5000 or more.
std::vector<unsigned char> HeaderBytes(float revision, std::size_t size)
{
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
  {
    // For example byte 1 gets 10, byte 2 gets 17 and byte 37 gets 262 & 0xFF = 6; the pattern is
    // zero at only one position in every 256, so it differs from a zero-filled header.
    bytes[i] = static_cast<unsigned char>((i * 7 + 3) & 0xFF);
  }
  // Overwrites bytes 0 to 3, the revision word at the start that ReadRevision and Create read
  // back.
  std::memcpy(bytes.data(), &revision, 4);
  return bytes;
}

// An empty header of a revision with its revision word, and for 25.001 to 25.004 one
// channel in the first channel-translation entry: a table without channels cannot be
// brought past 25.001.
boost::shared_ptr<PoolHeader> MinimalHeader(float revision)
{
  // With the flag false the revision's own header class is built, even for 27.0. The header starts
  // zero-filled, as CreateHeaderByRevision checks, so the revision word has to be written here.
  boost::shared_ptr<PoolHeader> const header = CreateHeader(revision, false);
  std::memcpy(header->Data(), &revision, 4);
  // Offset of the channel-translation table in this revision's layout; it stays 0 for revisions
  // that get no table, and 0 cannot be a table offset because the revision word occupies the
  // start.
  std::size_t ctt = 0;
  // 25.001 and 25.002 share one layout, so both take the table offset from the 25.001 record.
  if (revision == 25.001f || revision == 25.002f)
    ctt = offsetof(VoRecon::Legacy::Details::Rev_25_001::_POOL_HEADER, rdb_hdr_cttentry);
  if (revision == 25.003f)
    ctt = offsetof(VoRecon::Legacy::Details::Rev_25_003::POOL_HEADER, rdb_hdr_cttentry);
  if (revision == 25.004f)
    ctt = offsetof(VoRecon::Legacy::Details::Rev_25_004::POOL_HEADER, rdb_hdr_cttentry);
  if (ctt != 0)
  {
    // Four entries are written: the first with one channel and the rest with none.
    VoRecon::Legacy::Details::CTTEntry_Rev_25_001 entries[4];
    // Every byte is first set to 0xFF, so fields not assigned below hold non-zero bytes.
    std::memset(static_cast<void*>(entries), 0xFF, sizeof(entries));
    for (auto& entry : entries)
    {
      // All entries are set to zero channels first, so after the next line only entry 0 carries a
      // channel.
      entry.numChannels = 0;
    }
    entries[0].numChannels = 1;
    // The one channel maps to receiver 0, channel 0.
    entries[0].channelTranslationMap[0].receiverID = 0;
    entries[0].channelTranslationMap[0].receiverChannel = 0;
    // The table goes in at the layout's offset, over the zero bytes CreateHeader left there.
    std::memcpy(header->Data() + ctt, entries, sizeof(entries));
  }
  return header;
}

// Reinterprets a 32-bit pattern as the float with those exact bits; copying through memcpy keeps
// this defined, unlike a pointer cast.
float FromBits(std::uint32_t bits)
{
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

// The catalogue has 16 entries but only 15 distinct revisions, because 27.0 is both its first and
// its last entry.
TEST(PoolHeaderTest, RevisionCatalogue)
{
  std::vector<float> const& revisions = PoolHeader::SupportedRevisions();
  ASSERT_EQ(revisions.size(), 16u);
  EXPECT_EQ(revisions.front(), 27.0f);
  EXPECT_EQ(revisions.back(), 27.0f);
  struct Case
  {
    std::uint32_t bits;
    char const* text;
  };
  // Each revision is given by its exact bit pattern, so the checks below compare the stored float
  // word and not a decimal literal's rounding.
  Case const cases[] = {{0x4164CCCD, "14.300"}, {0x41700419, "15.001"}, {0x41800000, "16.000"},
                        {0x41A00C4A, "20.006"}, {0x41A00E56, "20.007"}, {0x41A8020C, "21.001"},
                        {0x41C00000, "24.000"}, {0x41C8020C, "25.001"}, {0x41C80419, "25.002"},
                        {0x41C80625, "25.003"}, {0x41C80831, "25.004"}, {0x41D00000, "26.000"},
                        {0x41D0020C, "26.001"}, {0x41D00419, "26.002"}, {0x41D80000, "27.000"}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(PoolHeader::SupportedRevision(FromBits(c.bits)));
    EXPECT_EQ(PoolHeader::RevisionToString(FromBits(c.bits)), c.text);
    // std::find compares floats exactly, so each pattern must be the very value held in the
    // catalogue.
    EXPECT_NE(std::find(revisions.begin(), revisions.end(), FromBits(c.bits)), revisions.end());
  }
  // The rejected values include 25.0016, which formats as 25.002 below but is not that revision's
  // float, and NaN, which compares unequal to every entry.
  for (float unsupported : {25.0f, 0.0f, 25.0016f, std::numeric_limits<float>::quiet_NaN()})
  {
    EXPECT_FALSE(PoolHeader::SupportedRevision(unsupported)) << unsupported;
  }
  // The text form keeps five significant digits with trailing zeros and switches to exponent form
  // for large values: 0 gives 0.0000, 100 gives 100.00 and 123456 gives 1.2346e+05.
  EXPECT_EQ(PoolHeader::RevisionToString(25.0016f), "25.002");
  EXPECT_EQ(PoolHeader::RevisionToString(0.0f), "0.0000");
  EXPECT_EQ(PoolHeader::RevisionToString(100.0f), "100.00");
  EXPECT_EQ(PoolHeader::RevisionToString(123456.0f), "1.2346e+05");
}

// ReadRevision reads the first four bytes of a file. Bytes the file lacks count as zero, and a
// file that cannot be opened raises an error naming its path.
TEST(PoolHeaderTest, ReadRevisionOfShortAndMissingFiles)
{
  VoTest::TempDirectory dir;
  WriteBytes(dir.File("empty"), {});
  EXPECT_EQ(PoolHeader::ReadRevision(dir / "empty"), 0.0f);
  WriteBytes(dir.File("two"), {0x00, 0x80});
  float expected;
  // The expected float is the file's two bytes followed by two zero bytes.
  unsigned char const word[4] = {0x00, 0x80, 0, 0};
  std::memcpy(&expected, word, 4);
  EXPECT_EQ(PoolHeader::ReadRevision(dir / "two"), expected);
  std::string const error = ErrorOf([&] { PoolHeader::ReadRevision(dir / "missing"); });
  EXPECT_NE(error.find("Failed to open file " + dir.File("missing")), std::string::npos) << error;
}

TEST(PoolHeaderTest, ReadAndWriteHeader)
{
  VoTest::TempDirectory dir;
  // A default CurrentHeader is the 27.0 layout: 219828 bytes, all zero.
  CurrentHeader header;
  EXPECT_EQ(header.Size(), 219828u);
  EXPECT_EQ(header.Revision(), 27.0f);
  EXPECT_EQ(std::count(header.Data(), header.Data() + header.Size(), 0), 219828);

  // The file is 100 bytes longer than the header; ReadHeader takes the first 219828 bytes and
  // returns true, ignoring the rest.
  std::vector<unsigned char> const bytes = HeaderBytes(27.0f, 219828 + 100);
  WriteBytes(dir.File("whole"), bytes);
  EXPECT_TRUE(header.ReadHeader(dir / "whole"));
  EXPECT_TRUE(std::equal(header.Data(), header.Data() + 219828, bytes.begin()));

  // Too short: false, the file's bytes followed by zeros.
  WriteBytes(dir.File("short"), std::vector<unsigned char>(bytes.begin(), bytes.begin() + 1000));
  EXPECT_FALSE(header.ReadHeader(dir / "short"));
  EXPECT_TRUE(std::equal(header.Data(), header.Data() + 1000, bytes.begin()));
  // The tail count shows that the read zeroes whatever the short file lacks, over the patterned
  // bytes the previous read left there.
  EXPECT_EQ(std::count(header.Data() + 1000, header.Data() + header.Size(), 0), 219828 - 1000);

  // Another revision: false, but the bytes are read.
  std::vector<unsigned char> const other = HeaderBytes(26.002f, 219828);
  WriteBytes(dir.File("other"), other);
  // A revision other than the header's own makes ReadHeader return false, yet the file's bytes
  // have already been loaded.
  EXPECT_FALSE(header.ReadHeader(dir / "other"));
  EXPECT_TRUE(std::equal(header.Data(), header.Data() + 219828, other.begin()));

  // Missing: false, the bytes stay.
  EXPECT_FALSE(header.ReadHeader(dir / "missing"));
  // A failed open leaves the bytes of the previous read untouched.
  EXPECT_TRUE(std::equal(header.Data(), header.Data() + 219828, other.begin()));

  // Writing into a directory that does not exist fails, and a successful write produces a file of
  // exactly the header's size.
  EXPECT_FALSE(header.WriteHeader(dir / "no" / "such" / "dir"));
  ASSERT_TRUE(header.WriteHeader(dir / "written"));
  EXPECT_EQ(boost::filesystem::file_size(dir / "written"), 219828u);
}

// A write that cannot complete (a device that is full) is reported as a failure.
TEST(PoolHeaderTest, FailedWriteIsAFailure)
{
  // /dev/full accepts an open but fails every write for lack of space, so a false result here can
  // only come from the write itself. Systems without that device skip the test.
  if (!boost::filesystem::exists("/dev/full"))
  {
    GTEST_SKIP() << "no /dev/full";
  }
  CurrentHeader header;
  EXPECT_FALSE(header.WriteHeader("/dev/full"));
}

TEST(PoolHeaderTest, CopyAndUpdateCheckSizeThenRevision)
{
  CurrentHeader header;
  std::vector<unsigned char> out(219828);
  // CopyHeader refuses an output buffer one byte smaller than the header and puts both sizes in
  // its message.
  std::string const error = ErrorOf([&] { header.CopyHeader(out.data(), 219827); });
  EXPECT_NE(error.find("Failed to copy PoolHeader: expected buffer size 219828, actual buffer size "
                       "219827."),
            std::string::npos)
      << error;
  std::vector<unsigned char> const in = HeaderBytes(27.0f, 219828);
  // UpdateHeader with a matching size and revision replaces the content, and CopyHeader then
  // returns it byte for byte.
  header.UpdateHeader(in.data(), in.size());
  header.CopyHeader(out.data(), out.size());
  EXPECT_EQ(out, in);

  std::vector<unsigned char> const wrongRevision = HeaderBytes(26.002f, 219828);
  std::string const revisionError =
      ErrorOf([&] { header.UpdateHeader(wrongRevision.data(), wrongRevision.size()); });
  // Revisions are printed with six decimals, so the float nearest 26.002 shows as 26.002001.
  EXPECT_NE(revisionError.find("Failed to update PoolHeader: expected revision 27.000000, actual "
                               "revision 26.002001."),
            std::string::npos)
      << revisionError;
  // The size is checked first, even when the revision is wrong too.
  std::string const sizeError = ErrorOf([&] { header.UpdateHeader(wrongRevision.data(), 10); });
  EXPECT_NE(sizeError.find("expected buffer size 219828, actual buffer size 10."),
            std::string::npos)
      << sizeError;
  // Both failed updates left the content of the earlier successful update.
  header.CopyHeader(out.data(), out.size());
  EXPECT_EQ(out, in);
}

TEST(PoolHeaderTest, CreateHeaderByRevision)
{
  // The flag true yields CurrentHeader only for 27.0. For 27.0 with false, and for 26.002 even
  // with true, the revision's own class is built.
  EXPECT_EQ(typeid(*CreateHeader(27.0f, true)), typeid(CurrentHeader));
  EXPECT_EQ(typeid(*CreateHeader(27.0f, false)), typeid(VoRecon::Legacy::Rev_27_000_Header));
  EXPECT_EQ(typeid(*CreateHeader(26.002f, true)), typeid(VoRecon::Legacy::Rev_26_002_Header));
  struct Case
  {
    float revision;
    unsigned long size;
  };
  // Sizes do not grow with the revision: 25.004 at 216348 is larger than 26.000 at 163868 and
  // 26.001 at 164532.
  Case const sizes[] = {{14.3f, 145908},   {15.001f, 145908}, {16.0f, 145908},   {20.006f, 149788},
                        {20.007f, 149788}, {21.001f, 150336}, {24.0f, 157276},   {25.001f, 166172},
                        {25.002f, 166172}, {25.003f, 167196}, {25.004f, 216348}, {26.0f, 163868},
                        {26.001f, 164532}, {26.002f, 213684}, {27.0f, 219828}};
  for (Case const& c : sizes)
  {
    boost::shared_ptr<PoolHeader> const header = CreateHeader(c.revision, false);
    EXPECT_EQ(header->Size(), c.size) << c.revision;
    EXPECT_EQ(header->Revision(), c.revision);
    // A freshly created header of every listed revision is all zero.
    EXPECT_EQ(std::count(header->Data(), header->Data() + header->Size(), 0),
              static_cast<long>(c.size));
  }
  for (float bad : {25.0f, 0.0f})
  {
    std::string const error = ErrorOf([&] { CreateHeader(bad, false); });
    // The revision in the message is std::to_string of the float widened to double, which prints
    // six decimals.
    EXPECT_NE(error.find("Failed to create PoolHeader for revision " +
                         std::to_string(static_cast<double>(bad)) + "."),
              std::string::npos)
        << error;
  }
}

TEST(PoolHeaderTest, CreateFromFile)
{
  VoTest::TempDirectory dir;
  // The file is 64 bytes longer than the 27.0 header; Create with true still builds a
  // CurrentHeader holding the first 219828 bytes.
  std::vector<unsigned char> const bytes = HeaderBytes(27.0f, 219828 + 64);
  WriteBytes(dir.File("P00001.7"), bytes);
  boost::shared_ptr<PoolHeader> const header = PoolHeader::Create(dir / "P00001.7", true);
  EXPECT_EQ(typeid(*header), typeid(CurrentHeader));
  EXPECT_TRUE(std::equal(header->Data(), header->Data() + 219828, bytes.begin()));

  // Shorter than its revision's header: refused, naming the file and both sizes.
  WriteBytes(dir.File("short.7"), HeaderBytes(26.002f, 5000));
  std::string const shortError = ErrorOf([&] { PoolHeader::Create(dir / "short.7", true); });
  EXPECT_NE(shortError.find(dir.File("short.7")), std::string::npos) << shortError;
  // 213684 is the size of a 26.002 header, as listed in CreateHeaderByRevision.
  EXPECT_NE(shortError.find("213684"), std::string::npos) << shortError;
  EXPECT_NE(shortError.find("5000"), std::string::npos) << shortError;

  WriteBytes(dir.File("unknown.7"), HeaderBytes(12.0f, 300000));
  EXPECT_NE(ErrorOf([&] { PoolHeader::Create(dir / "unknown.7", true); })
                .find("Failed to create PoolHeader for revision 12.000000."),
            std::string::npos);
  WriteBytes(dir.File("empty.7"), {});
  // An empty file reads as revision 0, so it fails as an unknown revision rather than as a short
  // file.
  EXPECT_NE(ErrorOf([&] { PoolHeader::Create(dir / "empty.7", true); })
                .find("Failed to create PoolHeader for revision 0.000000."),
            std::string::npos);
}

// One walk: the starting revision, the requested target and the revision the walk ends on.
struct WalkCase
{
  float from;
  float target;
  float reached;
};

TEST(PoolHeaderTest, UpgradeWalksEndWhereThePathPassesTheTarget)
{
  // Every revision walks up to 27.0. A target between steps ends on the first step at or past it:
  // 25.003 asked for 25.004 lands on 26.000, so that walk does not stop at 25.004, and 24.000
  // asked for 24.5 lands on 25.001. A target at or below the start leaves the revision as it is.
  WalkCase const cases[] = {
      {14.3f, 27.0f, 27.0f},   {15.001f, 27.0f, 27.0f}, {16.0f, 27.0f, 27.0f},
      {20.006f, 27.0f, 27.0f}, {20.007f, 27.0f, 27.0f}, {21.001f, 27.0f, 27.0f},
      {24.0f, 27.0f, 27.0f},   {25.001f, 27.0f, 27.0f}, {25.002f, 27.0f, 27.0f},
      {25.003f, 27.0f, 27.0f}, {25.004f, 27.0f, 27.0f}, {26.0f, 27.0f, 27.0f},
      {26.001f, 27.0f, 27.0f}, {26.002f, 27.0f, 27.0f}, {25.003f, 25.004f, 26.0f},
      {24.0f, 24.5f, 25.001f}, {27.0f, 27.0f, 27.0f},   {26.002f, 20.0f, 26.002f}};
  for (WalkCase const& c : cases)
  {
    SCOPED_TRACE(PoolHeader::RevisionToString(c.from) + " to " +
                 PoolHeader::RevisionToString(c.target));
    // MinimalHeader supplies one channel, so walks that start at 25.001 to 25.004 can pass 25.001.
    boost::shared_ptr<PoolHeader> const source = MinimalHeader(c.from);
    std::vector<unsigned char> const before(source->Data(), source->Data() + source->Size());
    boost::shared_ptr<PoolHeader> const result = PoolHeader::Upgrade(source, c.target);
    EXPECT_EQ(result->Revision(), c.reached);
    float word;
    std::memcpy(&word, result->Data(), 4);
    EXPECT_EQ(word, c.reached);
    // The source bytes are unchanged: the walk builds new headers instead of editing its input.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), source->Data()));
    // A header upgraded to 27.0 from an older revision is the revision class, not CurrentHeader.
    if (c.reached == 27.0f && c.from != 27.0f)
    {
      EXPECT_EQ(typeid(*result), typeid(VoRecon::Legacy::Rev_27_000_Header));
    }
  }
  boost::shared_ptr<PoolHeader> const current(new CurrentHeader);
  // A current header asked for its own revision comes back as the same object.
  EXPECT_EQ(PoolHeader::Upgrade(current, 27.0f), current);
  // A target past 27.0 fails, whether the start is the current header or an old one.
  EXPECT_NE(ErrorOf([&] { PoolHeader::Upgrade(current, 27.5f); })
                .find("Failed to upgrade PoolHeader to revision 27.500000."),
            std::string::npos);
  boost::shared_ptr<PoolHeader> const old = CreateHeader(20.006f, false);
  EXPECT_NE(ErrorOf([&] { PoolHeader::Upgrade(old, 28.0f); })
                .find("Failed to upgrade PoolHeader to revision 28.000000."),
            std::string::npos);
}

TEST(PoolHeaderTest, DowngradeWalksStopAt24)
{
  // Downward walks end on the first step at or below the target and never go under 24.000. 26.002
  // asked for 26.001 lands on 25.004, and asked for 21.001 it stops at 24.000. 27.0, 26.000 and
  // 25.001 do not move down at all, even for targets below them.
  WalkCase const cases[] = {{26.002f, 24.0f, 24.0f},     {26.002f, 26.001f, 25.004f},
                            {26.002f, 21.001f, 24.0f},   {25.004f, 25.002f, 25.002f},
                            {27.0f, 24.0f, 27.0f},       {26.0f, 25.004f, 26.0f},
                            {25.002f, 25.002f, 25.002f}, {25.001f, 24.0f, 25.001f}};
  for (WalkCase const& c : cases)
  {
    SCOPED_TRACE(PoolHeader::RevisionToString(c.from) + " to " +
                 PoolHeader::RevisionToString(c.target));
    boost::shared_ptr<PoolHeader> const source = CreateHeader(c.from, false);
    boost::shared_ptr<PoolHeader> const result = PoolHeader::Downgrade(source, c.target);
    EXPECT_EQ(result->Revision(), c.reached);
    // When the walk does not move, the source object itself is returned.
    if (c.reached == c.from)
    {
      EXPECT_EQ(result, source);
    }
  }
}

TEST(PoolHeaderTest, BufferUpgrade)
{
  // The buffer form upgrades in place: a zero-filled 14.3 image of 145908 bytes becomes 219828
  // bytes carrying the 27.0 word.
  std::vector<unsigned char> old(145908, 0);
  float const revision = 14.3f;
  std::memcpy(old.data(), &revision, 4);
  VoSystem::ByteBuffer buffer(old.size());
  std::memcpy(buffer.Data(), old.data(), old.size());
  PoolHeader::Upgrade(buffer, 27.0f);
  EXPECT_EQ(buffer.Size(), 219828u);
  float word;
  std::memcpy(&word, buffer.Data(), 4);
  EXPECT_EQ(word, 27.0f);

  VoSystem::ByteBuffer wrong(145907);
  std::memcpy(wrong.Data(), old.data(), wrong.Size());
  // One byte short of its revision's size of 145908, the buffer is refused and keeps both its size
  // and its bytes.
  std::string const error = ErrorOf([&] { PoolHeader::Upgrade(wrong, 27.0f); });
  EXPECT_NE(error.find("expected buffer size 145908, actual buffer size 145907."),
            std::string::npos)
      << error;
  EXPECT_EQ(wrong.Size(), 145907u);
  EXPECT_TRUE(std::equal(wrong.Data(), wrong.Data() + wrong.Size(), old.begin()));

  // Too short for a revision word: the size message, no read past the end.
  VoSystem::ByteBuffer tiny(3);
  // Three bytes cannot hold a revision word, so the error quotes the 27.0 size, 219828, instead.
  EXPECT_NE(ErrorOf([&] { PoolHeader::Upgrade(tiny, 27.0f); })
                .find("Failed to update PoolHeader: expected buffer size 219828, actual buffer "
                      "size 3."),
            std::string::npos);

  // A buffer already at the target keeps its bytes.
  std::vector<unsigned char> const current = HeaderBytes(27.0f, 219828);
  VoSystem::ByteBuffer same(current.size());
  std::memcpy(same.Data(), current.data(), current.size());
  // Upgrading a 27.0 buffer to 27.0 leaves every patterned byte in place.
  PoolHeader::Upgrade(same, 27.0f);
  EXPECT_TRUE(std::equal(same.Data(), same.Data() + same.Size(), current.begin()));
}

}  // namespace
