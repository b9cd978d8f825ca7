// The conversion steps from 14.3 up to 24.0 and down into 24.0: every table accounts for each
// byte of its new header once and reads exactly the old bytes the format carries on; a header
// filled with a pattern converts as the byte maps say, with sign and zero extension, set
// values, texts cut to length, the coil entries built from a receiver range and the coil
// entries converted back from the 25.001 layout.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "Legacy/CttEntryOldLayouts.h"
#include "Legacy/LegacyCttEntry.h"
#include "Legacy/PoolHeader/ByteMoves.h"
#include "Legacy/PoolHeader/ExamRecord.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "Legacy/PoolHeader/PrescanHeader.h"
#include "Legacy/PoolHeader/StepsTo24.h"
#include "System/Trace/Trace.h"
#include "support/TraceCapture.h"

namespace
{
// The tests of the steps from revision 24 name their fixtures alike (pattern bytes, steps up
// and down, byte checks), and the two files are compiled as one unit: these are kept apart.
namespace StepsTo24Test
{

namespace Details = VoRecon::Legacy::Details;
using Details::ByteMove;
using Details::CTTEntry_Rev_24_0;
using Details::CTTEntry_Rev_25_001;
using VoRecon::Legacy::PoolHeader;
using VoRecon::Legacy::Rev_14_3_Header;
using VoRecon::Legacy::Rev_15_0_Header;
using VoRecon::Legacy::Rev_16_0_Header;
using VoRecon::Legacy::Rev_20_006_Header;
using VoRecon::Legacy::Rev_20_007_Header;
using VoRecon::Legacy::Rev_21_0_Header;
using VoRecon::Legacy::Rev_24_0_Header;
using VoRecon::Legacy::Rev_25_001_Header;
using VoRecon::Legacy::Rev_25_002_Header;
using VoRecon::Legacy::UpgradeCtt;

// A converted header copied out as plain bytes, so that cases of different header types can be
// checked by one loop.
typedef std::vector<unsigned char> To24Bytes;
// A range of bytes, both ends included, as the byte maps give them.
typedef std::pair<std::size_t, std::size_t> Range;

// Never zero, and different for neighbouring offsets: a byte that lands at a wrong place or
// is not carried shows.
unsigned char To24PatternByte(std::size_t i)
{
  // The multiply and xor-shift steps mix the offset, and 1 + x % 255 keeps the result in 1 to 255.
  // No pattern byte is zero, so a zero in a converted header means a byte was cleared rather than
  // carried. For example, i = 0 leaves x at 0 through every step, so byte 0 is 1.
  std::uint32_t x = static_cast<std::uint32_t>(i) * 0x9E3779B1u;
  x ^= x >> 15;
  x *= 0x85EBCA77u;
  x ^= x >> 13;
  return static_cast<unsigned char>(1 + x % 255);
}

// Fills every byte of a fresh header from its own start. Old offset i then always holds
// To24PatternByte(i), so a moved byte can be traced to the offset it came from.
template <class Header>
boost::shared_ptr<Header> Patterned()
{
  boost::shared_ptr<Header> header = boost::make_shared<Header>();
  for (std::size_t i = 0; i < header->Size(); ++i)
  {
    header->Data()[i] = To24PatternByte(i);
  }
  return header;
}

template <class To, class From>
boost::shared_ptr<To> To24Up(From const& source)
{
  // The target starts from the type's default contents, and the step writes into it from the
  // source.
  boost::shared_ptr<To> target = boost::make_shared<To>();
  // A failed step is recorded, but the target is still returned so that the byte checks that
  // follow also run and report.
  EXPECT_TRUE(target->Upgrade(source));
  return target;
}

template <class To, class From>
boost::shared_ptr<To> To24Down(From const& source)
{
  boost::shared_ptr<To> target = boost::make_shared<To>();
  // As in To24Up: a failed Downgrade is recorded, and the target is still handed back for the byte
  // checks.
  EXPECT_TRUE(target->Downgrade(source));
  return target;
}

std::uint32_t U32(unsigned char const* bytes, std::size_t at)
{
  // Reads through the library's 32-bit reader and reinterprets the result, so expectations can be
  // written as unsigned hex such as 0x80000000u.
  return static_cast<std::uint32_t>(Details::ReadInt32(bytes, at));
}

std::uint64_t U64(unsigned char const* bytes, std::size_t at)
{
  std::uint64_t value = 0;
  // b runs from 7 down to 0, so byte at + 7 ends up highest and byte at lowest (little-endian).
  // For example, bytes 00 00 00 80 FF FF FF FF read as 0xFFFFFFFF80000000.
  for (std::size_t b = 8; b-- > 0;)
  {
    value = (value << 8) | bytes[at + b];
  }
  return value;
}

void PutU32(unsigned char* bytes, std::size_t at, std::uint32_t value)
{
  // The cast keeps the bit pattern, so 0xFFFFFFFF is written as the bytes of -1.
  Details::WriteInt32(bytes, at, static_cast<std::int32_t>(value));
}

::testing::AssertionResult To24SameBytes(unsigned char const* target, std::size_t t,
                                         unsigned char const* source, std::size_t s, std::size_t n)
{
  // Compares n bytes at two different offsets and stops at the first difference. The failure names
  // both offsets, which shows where a byte landed wrongly. With n = 0 it succeeds.
  for (std::size_t i = 0; i < n; ++i)
  {
    if (target[t + i] != source[s + i])
    {
      return ::testing::AssertionFailure()
             << "new byte " << t + i << " is " << int(target[t + i]) << ", old byte " << s + i
             << " is " << int(source[s + i]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult To24AllZero(unsigned char const* bytes, std::size_t at, std::size_t n)
{
  // Reports only the first nonzero byte of the run; an empty run succeeds.
  for (std::size_t i = at; i < at + n; ++i)
  {
    if (bytes[i] != 0)
    {
      return ::testing::AssertionFailure() << "byte " << i << " is " << int(bytes[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The ranges of `size` bytes where `marked` is false.
std::vector<Range> Unmarked(std::vector<bool> const& marked)
{
  std::vector<Range> ranges;
  // Each unmarked byte starts a range that is extended while the next byte is also unmarked, and
  // the scan resumes after it. For example, marks T F F T F give (1,2) and (4,4). The output is
  // ascending and has no touching ranges, which is the form To24Joined produces.
  for (std::size_t i = 0; i < marked.size();)
  {
    if (marked[i])
    {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < marked.size() && !marked[end + 1])
    {
      ++end;
    }
    ranges.push_back(Range(i, end));
    i = end + 1;
  }
  return ranges;
}

// The old bytes that a table reads.
std::vector<bool> To24Read(std::vector<ByteMove> const& moves, std::size_t sourceSize)
{
  // Sized to the old header, with one flag per old byte.
  std::vector<bool> read(sourceSize, false);
  for (ByteMove const& move : moves)
  {
    std::size_t count = 0;
    // Copy moves read `bytes` old bytes; widening and text moves read `width` old bytes. Every
    // other kind is counted as reading none.
    switch (move.kind)
    {
      case ByteMove::Copy:
        count = move.bytes;
        break;
      case ByteMove::WidenSigned:
      case ByteMove::WidenUnsigned:
      case ByteMove::Text:
        count = move.width;
        break;
      default:
        break;
    }
    // The bound on sourceSize keeps a move that runs past the old header from marking outside the
    // vector.
    for (std::size_t b = move.source; b < move.source + count && b < sourceSize; ++b)
    {
      read[b] = true;
    }
  }
  return read;
}

// Ranges of a section, given in bytes of the section.
std::vector<Range> In(std::size_t section, std::vector<Range> ranges)
{
  // Shifts section-relative ranges by the section's start. For example, In(143860, {{0, 63}})
  // gives {143860, 143923}.
  for (Range& range : ranges)
  {
    range.first += section;
    range.second += section;
  }
  return ranges;
}

std::vector<Range> All(std::vector<std::vector<Range>> const& parts)
{
  // Parts are joined in the order given, with no sorting or merging; To24Joined does that.
  std::vector<Range> all;
  for (auto const& part : parts)
  {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Ranges that touch joined into one, so that the byte maps' lists compare with what a table
// reads whichever way a run was split.
std::vector<Range> To24Joined(std::vector<Range> ranges)
{
  // Sorting puts the ranges in order of start. A range that begins at most one byte after the last
  // joined end is merged into it. For example, (4,7) and (0,3) sort to (0,3), (4,7), and since 4
  // <= 3 + 1 they become (0,7).
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> joined;
  for (Range const& range : ranges)
  {
    if (!joined.empty() && range.first <= joined.back().second + 1)
    {
      joined.back().second = std::max(joined.back().second, range.second);
    }
    else
    {
      joined.push_back(range);
    }
  }
  return joined;
}

// The first word of each entry of a 16.0 pass table, which no step carries.
std::vector<Range> FirstPassWords(std::size_t table)
{
  std::vector<Range> words;
  // The table has 2048 entries of 8 bytes, and only bytes 0 to 3 of each entry are listed. For
  // table 2048, entry 0 is (2048,2051) and entry 2047 is (18424,18427); the next table starts at
  // 2048 + 8 * 2048 = 18432.
  for (std::size_t k = 0; k < 2048; ++k)
  {
    words.push_back(Range(table + 8 * k, table + 8 * k + 3));
  }
  return words;
}

// One step's byte table, with the header sizes on both sides and the old bytes the table should
// leave unread.
struct TableCase
{
  char const* name;
  // Called afresh for each check; it returns the library's table by reference.
  std::vector<ByteMove> const& (*moves)();
  std::size_t sourceSize;
  std::size_t targetSize;
  std::vector<Range> notCarried;  // old bytes that the table does not read
};

std::vector<TableCase> const& TableCases()
{
  // Built once on the first call and shared by both table tests. In almost every case the old
  // bytes 0 to 3 and 1468 to 1511 are listed; these are the revision word and the eleven offset
  // words that the revision test checks. The 25.001 case lists only the coil section, because that
  // step reads the whole record.
  static std::vector<TableCase> const cases = {
      {"14.3 to 15.001",
       Details::Moves_14_3_To_15_001,
       145908,
       145908,
       {{0, 3},
        {1468, 1511},
        {140696, 140697},
        {142244, 142245},
        {144752, 144879},
        {144950, 144951},
        {145068, 145131},
        {145698, 145907}}},
      {"15.001 to 16.0", Details::Moves_15_001_To_16_0, 145908, 145908,
       All({{{0, 3}, {1468, 1511}}, In(143860, {{0, 63}, {1206, 1209}, {1838, 2047}})})},
      {"16.0 to 20.006", Details::Moves_16_0_To_20_006, 145908, 149788,
       All({{{0, 3}, {1324, 1327}, {1468, 1511}, {1606, 1607}, {1892, 2047}},
            FirstPassWords(2048),
            FirstPassWords(18432),
            In(139272, {{1426, 1435}}),
            In(140772, {{8, 79},
                        {96, 127},
                        {168, 203},
                        {224, 271},
                        {306, 327},
                        {389, 401},
                        {468, 471},
                        {596, 633},
                        {978, 1039}}),
            In(141812, {{0, 55}, {144, 179}, {208, 239}, {284, 347}, {434, 483}, {1833, 2047}}),
            In(143860, {{48, 111},
                        {564, 691},
                        {696, 699},
                        {720, 751},
                        {948, 1067},
                        {1134, 1135},
                        {1206, 1207},
                        {1256, 1319},
                        {1886, 2047}})})},
      {"20.006 to 20.007",
       Details::Moves_20_006_To_20_007,
       149788,
       149788,
       {{0, 3}, {1468, 1511}, {144772, 144779}}},
      {"20.007 to 21.001", Details::Moves_20_007_To_21_001, 149788, 150336,
       All({{{0, 3}, {1468, 1511}},
            In(141320, {{1436, 1499}}),
            In(142820, {{1328, 1336}, {1728, 1959}})})},
      {"21.001 to 24.0", Details::Moves_21_001_To_24_0, 150336, 157276,
       All({{{0, 3}, {1468, 1511}},
            In(141320, {{4, 7},
                        {12, 15},
                        {16, 287},
                        {1320, 1415},
                        {1432, 1435},
                        {1448, 1451},
                        {1504, 1599},
                        {1608, 1687},
                        {1996, 2047}}),
            In(143368, {{1952, 1959}})})},
      // The coil section is read by the code after the table.
      {"25.002 to 24.0",
       Details::Moves_25_002_To_24_0,
       166172,
       157276,
       {{0, 79}, {2388, 4095}, {157276, 166171}}},
      {"25.001 to 24.0", Details::Moves_25_001_To_24_0, 166172, 157276, {{157276, 166171}}},
  };
  return cases;
}

TEST(StepsTo24Test, TablesAccountForEveryNewByte)
{
  for (TableCase const& step : TableCases())
  {
    SCOPED_TRACE(step.name);
    // For each new byte, how many moves of the table write it.
    std::vector<unsigned> const counts = Details::TargetCoverage(step.moves(), step.targetSize);
    // The step from 25.001 copies the record whole and then overwrites the revision, the
    // offset table and the coil entries; every other table names each byte once.
    std::vector<Range> const twice = std::string(step.name) == "25.001 to 24.0"
                                         ? std::vector<Range>{{0, 3}, {1468, 1511}, {1696, 2639}}
                                         : std::vector<Range>{};
    std::vector<unsigned> expected(step.targetSize, 1);
    for (Range const& range : twice)
    {
      // The end of a Range is included, hence the + 1. For example, the coil entries from 1696 to
      // 2639 span 944 bytes, four entries of 236 bytes.
      std::fill(expected.begin() + range.first, expected.begin() + range.second + 1, 2u);
    }
    // counts and expected both have targetSize elements. The message after the check is only
    // evaluated when the check fails, so *mismatch.first is read only when it points at a byte.
    auto const mismatch = std::mismatch(counts.begin(), counts.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == counts.end()) << "new byte " << (mismatch.first - counts.begin())
                                                << " is named " << *mismatch.first << " times";
  }
}

TEST(StepsTo24Test, TablesReadExactlyTheCarriedOldBytes)
{
  for (TableCase const& step : TableCases())
  {
    SCOPED_TRACE(step.name);
    // Both sides are sorted and free of touching ranges, so equality means the table reads exactly
    // the old bytes outside the listed ranges.
    EXPECT_EQ(To24Joined(step.notCarried), Unmarked(To24Read(step.moves(), step.sourceSize)));
  }
}

// `bits` is the expected word 0 of the converted header, and `offsets` are the expected words from
// byte 1468 on.
struct To24RevisionCase
{
  char const* name;
  std::function<To24Bytes()> convert;
  std::uint32_t bits;
  std::vector<std::int32_t> offsets;
};

template <class To, class From>
std::function<To24Bytes()> UpFromPattern()
{
  // Work is deferred to the lambda, so each conversion runs inside its own case's SCOPED_TRACE.
  return []
  {
    boost::shared_ptr<To> const target = To24Up<To>(*Patterned<From>());
    return To24Bytes(target->Data(), target->Data() + target->Size());
  };
}

template <class To, class From>
std::function<To24Bytes()> DownFromPattern()
{
  return []
  {
    boost::shared_ptr<To> const target = To24Down<To>(*Patterned<From>());
    return To24Bytes(target->Data(), target->Data() + target->Size());
  };
}

TEST(StepsTo24Test, EveryStepWritesItsRevisionAndSectionOffsets)
{
  // Word 0 is the header's total size. Of the others, the tests below use word 7 as the exam
  // section, 8 as the series, 9 as the image and 10 as the prescan section. For example, the old
  // exam starts at 140772 and the 20.006 one at 142820.
  std::vector<std::int32_t> const old = {145908, 2048,   18432,  34816,  133120, 135172,
                                         137224, 140772, 141812, 143860, 139272};
  std::vector<std::int32_t> const rev20 = {149788, 4096,   20480,  36864,  135168, 137220,
                                           139272, 142820, 144780, 147340, 141320};
  std::vector<std::int32_t> const rev21 = {150336, 4096,   20480,  36864,  135168, 137220,
                                           139272, 143368, 145328, 147888, 141320};
  std::vector<std::int32_t> const rev24 = {157276, 4096,   20480,  36864,  135168, 137220,
                                           139272, 142820, 144780, 147340, 141320};
  std::vector<To24RevisionCase> const cases = {
      {"15.001", UpFromPattern<Rev_15_0_Header, Rev_14_3_Header>(), 0x41700419u, old},
      {"16.0", UpFromPattern<Rev_16_0_Header, Rev_15_0_Header>(), 0x41800000u, old},
      {"20.006", UpFromPattern<Rev_20_006_Header, Rev_16_0_Header>(), 0x41A00C4Au, rev20},
      {"20.007", UpFromPattern<Rev_20_007_Header, Rev_20_006_Header>(), 0x41A00E56u, rev20},
      {"21.001", UpFromPattern<Rev_21_0_Header, Rev_20_007_Header>(), 0x41A8020Cu, rev21},
      {"24.0 from 21.001", UpFromPattern<Rev_24_0_Header, Rev_21_0_Header>(), 0x41C00000u, rev24},
      {"24.0 from 25.002", DownFromPattern<Rev_24_0_Header, Rev_25_002_Header>(), 0x41C00000u,
       rev24},
      {"24.0 from 25.001", DownFromPattern<Rev_24_0_Header, Rev_25_001_Header>(), 0x41C00000u,
       rev24},
  };
  for (To24RevisionCase const& step : cases)
  {
    SCOPED_TRACE(step.name);
    To24Bytes const header = step.convert();
    // Word 0 must equal the length of the header that was built.
    EXPECT_EQ(static_cast<std::size_t>(step.offsets[0]), header.size());
    EXPECT_EQ(step.bits, U32(header.data(), 0));
    for (std::size_t w = 0; w < step.offsets.size(); ++w)
    {
      // Eleven words from 1468 end at byte 1511, the run that the tables leave unread.
      EXPECT_EQ(step.offsets[w], Details::ReadInt32(header.data(), 1468 + 4 * w)) << "word " << w;
    }
  }
}

// 14.3 to 15.001 -------------------------------------------------------------------------------

TEST(StepsTo24Test, From14_3TheImageNumbersAreSignExtendedAndTheNewFieldsZero)
{
  boost::shared_ptr<Rev_14_3_Header> const source = Patterned<Rev_14_3_Header>();
  unsigned char* const old = source->Data();
  std::size_t const image = 143860;
  // Two 16-bit values at image bytes 1038 and 1044. One is negative and one is the largest
  // positive, so the 32-bit results at 892 and 896 show that the sign is extended.
  Details::WriteInt16(old, image + 1038, -2);
  Details::WriteInt16(old, image + 1044, 0x7FFF);
  // Set to -1 so that the zero expected afterwards proves the step clears these two fields rather
  // than carrying them.
  Details::WriteInt16(old, 140696, -1);  // prescan byte 1424
  Details::WriteInt16(old, 142244, -1);  // series byte 432

  boost::shared_ptr<Rev_15_0_Header> const target = To24Up<Rev_15_0_Header>(*source);
  unsigned char const* const now = target->Data();
  EXPECT_EQ(-2, Details::ReadInt32(now, image + 892));
  EXPECT_EQ(0x7FFF, Details::ReadInt32(now, image + 896));
  EXPECT_EQ(0, Details::ReadInt16(now, 140696));
  EXPECT_EQ(0, Details::ReadInt16(now, 142244));

  // The image record in its own terms: only bytes 1038 to 1271 of 14.3 move.
  EXPECT_TRUE(To24SameBytes(now, image, old, image, 892));
  // New image bytes 892 to 899 hold the two widened values, and the 120 bytes after them are new
  // and zero.
  EXPECT_TRUE(To24AllZero(now, image + 900, 120));
  EXPECT_TRUE(To24SameBytes(now, image + 1020, old, image + 1020, 18));
  EXPECT_TRUE(To24SameBytes(now, image + 1038, old, image + 1040, 4));
  EXPECT_TRUE(To24SameBytes(now, image + 1042, old, image + 1046, 44));
  EXPECT_TRUE(To24AllZero(now, image + 1086, 2));
  EXPECT_TRUE(To24SameBytes(now, image + 1088, old, image + 1092, 116));
  // Zero filling new bytes 1204 to 1271 brings the layouts back into line at 1272. The old bytes
  // 1090 and 1091 and 1208 to 1271 that this path skips are in the table's not-carried list.
  EXPECT_TRUE(To24AllZero(now, image + 1204, 68));
  EXPECT_TRUE(To24SameBytes(now, image + 1272, old, image + 1272, 566));
  EXPECT_TRUE(To24AllZero(now, image + 1838, 210));

  // Everything before the image section but the revision, the offsets and the two fields.
  EXPECT_TRUE(To24SameBytes(now, 4, old, 4, 1464));
  EXPECT_TRUE(To24SameBytes(now, 1512, old, 1512, 140696 - 1512));
  EXPECT_TRUE(To24SameBytes(now, 140698, old, 140698, 142244 - 140698));
  EXPECT_TRUE(To24SameBytes(now, 142246, old, 142246, image - 142246));
}

// 15.001 to 16.0 -------------------------------------------------------------------------------

TEST(StepsTo24Test, From15_001TheImageRecordMoves48BytesOn)
{
  boost::shared_ptr<Rev_15_0_Header> const source = Patterned<Rev_15_0_Header>();
  boost::shared_ptr<Rev_16_0_Header> const target = To24Up<Rev_16_0_Header>(*source);
  unsigned char const* const old = source->Data();
  unsigned char const* const now = target->Data();
  std::size_t const image = 143860;
  // The old image bytes 0 to 63 are not carried, and the first 112 new bytes are zero.
  EXPECT_TRUE(To24AllZero(now, image, 112));
  // A single-byte check on the first moved byte gives a readable failure before the long
  // comparison.
  EXPECT_EQ(old[image + 64], now[image + 112]);
  EXPECT_TRUE(To24SameBytes(now, image + 112, old, image + 64, 1254 - 112));
  // The old bytes 1206 to 1209 are dropped here; the copy resumes with old 1210 at new 1258.
  EXPECT_TRUE(To24AllZero(now, image + 1254, 4));
  EXPECT_TRUE(To24SameBytes(now, image + 1258, old, image + 1210, 1886 - 1258));
  // 628 bytes from old 1210 end at 1838. The old bytes from 1838 to 2047 are not carried, and the
  // new tail is zero.
  EXPECT_TRUE(To24AllZero(now, image + 1886, 162));

  EXPECT_TRUE(To24SameBytes(now, 4, old, 4, 1464));
  EXPECT_TRUE(To24SameBytes(now, 1512, old, 1512, image - 1512));
}

// 16.0 to 20.006 -------------------------------------------------------------------------------

TEST(StepsTo24Test, From16_0PassAddressesAreSignExtendedAndSizesZeroExtended)
{
  boost::shared_ptr<Rev_16_0_Header> const source = Patterned<Rev_16_0_Header>();
  unsigned char* const old = source->Data();
  // Only the second word of each 8-byte entry is carried. Entry k becomes a 64-bit value at 4096 +
  // 8 * k in the new table, which starts 2048 bytes later.
  PutU32(old, 2048 + 4, 0x80000000u);             // per-pass entry 0
  PutU32(old, 2048 + 8 * 2047 + 4, 0x7FFFFFFFu);  // per-pass entry 2047
  PutU32(old, 18432 + 8 * 9 + 4, 0xFFFFFFFFu);    // unlock-raw entry 9
  // Expected zero-extended to 64 bits at byte 1660. The words at 120 and 124 follow to 1668 and
  // 1676.
  PutU32(old, 116, 0xFFFFFFFFu);                  // `rdb_hdr_raw_pass_size`
  // The 16-bit -1 is expected as a 32-bit -1 at new byte 142748, which is byte 1428 of the 20.006
  // prescan section at 141320.
  Details::WriteInt16(old, 140696, -1);           // prescan `phase_correction_status`

  boost::shared_ptr<Rev_20_006_Header> const target = To24Up<Rev_20_006_Header>(*source);
  unsigned char const* const now = target->Data();
  EXPECT_EQ(0xFFFFFFFF80000000ull, U64(now, 4096));
  EXPECT_EQ(0x000000007FFFFFFFull, U64(now, 4096 + 8 * 2047));
  EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, U64(now, 20480 + 8 * 9));
  // ASSERT stops at the first wrong entry instead of reporting up to 4096 failures.
  for (std::size_t k = 0; k < 2048; ++k)
  {
    ASSERT_EQ(static_cast<std::uint64_t>(
                  static_cast<std::int64_t>(Details::ReadInt32(old, 2048 + 8 * k + 4))),
              U64(now, 4096 + 8 * k))
        << "per-pass entry " << k;
    ASSERT_EQ(static_cast<std::uint64_t>(
                  static_cast<std::int64_t>(Details::ReadInt32(old, 18432 + 8 * k + 4))),
              U64(now, 20480 + 8 * k))
        << "unlock-raw entry " << k;
  }

  EXPECT_EQ(0x00000000FFFFFFFFull, U64(now, 1660));
  EXPECT_EQ(U32(old, 120), U64(now, 1668));
  EXPECT_EQ(U32(old, 124), U64(now, 1676));
  // The widened copies are added; the original three words are not removed.
  EXPECT_TRUE(To24SameBytes(now, 116, old, 116, 12));  // the 32-bit words stay where they were
  EXPECT_EQ(-1, Details::ReadInt32(now, 142748));
  // New fields that no old byte feeds are expected zero.
  EXPECT_EQ(0, Details::ReadInt32(now, 1324));  // `rdb_hdr_coilConfigUID`
  EXPECT_EQ(0, Details::ReadInt16(now, 1606));  // `rdb_hdr_numCoilConfigs`
}

TEST(StepsTo24Test, From16_0RecordGroupsAndExamTextsLandInTheLongerLayout)
{
  boost::shared_ptr<Rev_16_0_Header> const source = Patterned<Rev_16_0_Header>();
  boost::shared_ptr<Rev_20_006_Header> const target = To24Up<Rev_20_006_Header>(*source);
  unsigned char const* const old = source->Data();
  unsigned char const* const now = target->Data();

  EXPECT_TRUE(To24SameBytes(now, 1684, old, 1660, 12));   // `rdb_hdr_torvane` to `rdb_hdr_kacq_uid`
  EXPECT_TRUE(To24SameBytes(now, 2648, old, 1672, 8));    // `rdb_hdr_parax_localTx`, `3dscale`
  EXPECT_TRUE(To24SameBytes(now, 2660, old, 1680, 212));  // `rdb_hdr_scanner_mode` on
  // The record's new tail up to the first section at 4096 is zero.
  EXPECT_TRUE(To24AllZero(now, 2872, 4096 - 2872));

  std::size_t const exam = 142820;
  std::size_t const oldExam = 140772;
  // The 61 old bytes fill the start of a 257-byte field, and the remaining 196 bytes are zero.
  EXPECT_TRUE(To24SameBytes(now, exam + 800, old, oldExam + 328, 61));  // `hist`
  EXPECT_TRUE(To24AllZero(now, exam + 861, 257 - 61));
  EXPECT_TRUE(To24SameBytes(now, exam + 1252, old, oldExam + 472, 124));  // `ex_desc` to `hospname`
  // New exam bytes 1720 to 1959 are not fed and stay zero.
  EXPECT_TRUE(To24AllZero(now, exam + 1720, 240));

  std::size_t const image = 147340;
  std::size_t const oldImage = 143860;
  EXPECT_TRUE(To24SameBytes(now, image + 1552, old, oldImage + 1254, 2));    // `label_duration`
  EXPECT_TRUE(To24SameBytes(now, image + 1632, old, oldImage + 1320, 566));  // `psdname` on
  // 1632 + 566 is 2198, and 250 zero bytes end the image section at 2448.
  EXPECT_TRUE(To24AllZero(now, image + 2198, 250));

  // The slice table, the repetition tables and the tools data move as blocks.
  EXPECT_TRUE(To24SameBytes(now, 36864, old, 34816, 98304 + 2052 + 2052 + 2048));
}

// Where a group of fields lies in the old and in the new arrangement of a section.
struct FieldGroup
{
  char const* name;
  // Both offsets are relative to the section starts given to ExpectGroups.
  std::size_t now;  // byte of the new section
  std::size_t old;  // byte of the old section
  std::size_t bytes;
};

// Each group is checked under its own trace name, so a failure names the group.
void ExpectGroups(unsigned char const* now, std::size_t newSection, unsigned char const* old,
                  std::size_t oldSection, std::vector<FieldGroup> const& groups)
{
  for (FieldGroup const& group : groups)
  {
    SCOPED_TRACE(group.name);
    EXPECT_TRUE(
        To24SameBytes(now, newSection + group.now, old, oldSection + group.old, group.bytes));
  }
}

// The 20.006 exam has the current layout up to `ex_typ`; the fields after the 9-byte
// `ex_sysid` lie 8 bytes before their current place.
TEST(StepsTo24Test, From16_0ExamFieldsLandOnTheirCurrentPlaces)
{
  boost::shared_ptr<Rev_16_0_Header> const source = Patterned<Rev_16_0_Header>();
  boost::shared_ptr<Rev_20_006_Header> const target = To24Up<Rev_20_006_Header>(*source);
  // New places come from the current struct, and old places are fixed numbers. The last group
  // subtracts 8 because `ex_sysid` is 9 bytes here and 17 in the current layout, as the system-id
  // test shows.
  ExpectGroups(target->Data(), 142820, source->Data(), 140772,
               {
                   {"firstaxtime", offsetof(_EXAMDATATYPE, firstaxtime), 0, 8},
                   {"zerocell to srctoiso", offsetof(_EXAMDATATYPE, zerocell), 80, 16},
                   {"ex_delta_cnt to ex_modelcnt", offsetof(_EXAMDATATYPE, ex_delta_cnt), 128, 40},
                   {"numcells to ex_lastmod", offsetof(_EXAMDATATYPE, numcells), 204, 20},
                   {"ex_no to study_status", offsetof(_EXAMDATATYPE, ex_no), 272, 34},
                   {"hist", offsetof(_EXAMDATATYPE, hist), 328, 61},
                   {"refphy", offsetof(_EXAMDATATYPE, refphy), 402, 33},
                   {"diagrad", offsetof(_EXAMDATATYPE, diagrad), 435, 33},
                   {"ex_desc to hospname", offsetof(_EXAMDATATYPE, ex_desc), 472, 124},
                   {"ex_suid to mwlstudyid", offsetof(_EXAMDATATYPE, ex_suid) - 8, 634, 344},
               });
}

// The 20.007 prescan header has the current layout up to `rec_std` and, after its 128
// elements of `rec_std` and `rec_mean`, the fields from `line_width` on 1024 bytes early.
TEST(StepsTo24Test, In21_001ThePrescanFieldsAreRegrouped)
{
  // Here the reverse holds: old places come from the current struct, and new places are fixed
  // numbers.
  std::size_t const early = 1024;
  boost::shared_ptr<Rev_20_007_Header> const source = Patterned<Rev_20_007_Header>();
  boost::shared_ptr<Rev_21_0_Header> const target = To24Up<Rev_21_0_Header>(*source);
  ExpectGroups(
      target->Data(), 141320, source->Data(), 141320,
      {
          {"rec_std and rec_mean", 288, offsetof(_PRESCAN_HEADER, rec_std), 1024},
          {"scalei, scaleq", 1312, offsetof(_PRESCAN_HEADER, scalei), 8},
          {"command to aps_freq", 1416, offsetof(_PRESCAN_HEADER, command), 36},
          {"snr_warning to mps_bitmap", 1452, offsetof(_PRESCAN_HEADER, snr_warning), 12},
          {"filler1, filler2", 1464, offsetof(_PRESCAN_HEADER, filler1), 8},
          {"autoshim_status", 1472, offsetof(_PRESCAN_HEADER, autoshim_status), 4},
          {"line_width to psc_reuse", 1476, offsetof(_PRESCAN_HEADER, line_width) - early, 16},
          {"psc_ta to broad_band_select", 1492, offsetof(_PRESCAN_HEADER, psc_ta) - early, 12},
          {"xshim to recon_enable", 1600, offsetof(_PRESCAN_HEADER, xshim), 8},
          {"powerspec", 1688, offsetof(_PRESCAN_HEADER, powerspec), 256},
          {"psc_reuse_string", 1944, offsetof(_PRESCAN_HEADER, psc_reuse_string) - early, 52},
      });
}

// The expected contents of one 24.0 coil entry.
struct To24Coil
{
  // Expected text; shorter than the field, and the field's remaining bytes must be zero.
  std::string logical;
  std::string clinical;
  std::uint32_t uid;
  std::vector<short> codes;  // the codes written; the slots after them stay zero
};

// As in the cases below, an unused entry has no names, uid 0 and a single -1 in its first slot.
To24Coil Empty()
{
  return To24Coil{"", "", 0, {-1}};
}

std::vector<short> Counting(short from, short to)
{
  std::vector<short> codes;
  for (short c = from; c <= to; ++c)
  {
    codes.push_back(c);
  }
  return codes;
}

std::vector<short> Then(std::vector<short> codes, short last)
{
  codes.push_back(last);
  return codes;
}

void ExpectCoil(CTTEntry_Rev_24_0 const& entry, To24Coil const& expected)
{
  // The names are fixed 128- and 32-byte fields. Padding the expectation with NULs makes the check
  // also require that every byte after the text is zero.
  std::string logical(128, '\0');
  std::copy(expected.logical.begin(), expected.logical.end(), logical.begin());
  std::string clinical(32, '\0');
  std::copy(expected.clinical.begin(), expected.clinical.end(), clinical.begin());
  EXPECT_EQ(logical, std::string(reinterpret_cast<char const*>(entry.logicalCoilName), 128));
  EXPECT_EQ(clinical, std::string(reinterpret_cast<char const*>(entry.clinicalCoilName), 32));
  EXPECT_EQ(expected.uid, entry.configUID);
  // Neither conversion to 24.0 is expected to set the connector or the active flag.
  EXPECT_EQ(0, entry.coilConnector);
  EXPECT_EQ(0u, entry.isActiveScanConfig);
  std::vector<short> codes = expected.codes;
  // Unwritten slots up to the 32 in the entry must stay zero.
  codes.resize(32, 0);
  EXPECT_EQ(codes, std::vector<short>(entry.physicalChannels, entry.physicalChannels + 32));
}

std::vector<CTTEntry_Rev_24_0> CoilsOf(unsigned char const* header)
{
  std::vector<CTTEntry_Rev_24_0> entries(4);
  // Four entries are copied from byte 1696; at 236 bytes each they end at 2640. Copying the bytes
  // out avoids reading the structs in place inside the byte buffer.
  std::memcpy(static_cast<void*>(entries.data()), header + 1696, 4 * sizeof(CTTEntry_Rev_24_0));
  return entries;
}

struct ReceiverCase
{
  char const* name;
  short start;
  short stop;
  std::vector<To24Coil> coils;
};

TEST(StepsTo24Test, From16_0TheCoilEntriesComeFromTheReceiverRange)
{
  // After n channels, the body coil takes code n + 1, here 9 after eight channels.
  To24Coil const body9{"Body Coil", "BODY", 54321, {9, -1}};
  // The channel count is stop - start + 1; it names the first coil, and the codes count from 1
  // whatever the start. In these cases a body entry appears from two channels on. The 40-channel
  // case fills only the 32 slots and gives the body coil code 41. A full first entry gets no -1.
  std::vector<ReceiverCase> const cases = {
      {"eight channels",
       0,
       7,
       {{"8 Channel Coil", "8CH", 123456, Then(Counting(1, 8), -1)}, body9, Empty(), Empty()}},
      {"eight channels from receiver 3",
       3,
       10,
       {{"8 Channel Coil", "8CH", 123456, Then(Counting(1, 8), -1)}, body9, Empty(), Empty()}},
      {"one channel",
       5,
       5,
       {{"1 Channel Coil", "1CH", 123456, {1, -1}}, Empty(), Empty(), Empty()}},
      {"no channel", 5, 4, {{"0 Channel Coil", "0CH", 123456, {-1}}, Empty(), Empty(), Empty()}},
      {"two channels",
       0,
       1,
       {{"2 Channel Coil", "2CH", 123456, {1, 2, -1}},
        {"Body Coil", "BODY", 54321, {3, -1}},
        Empty(),
        Empty()}},
      {"32 channels",
       0,
       31,
       {{"32 Channel Coil", "32CH", 123456, Counting(1, 32)},
        {"Body Coil", "BODY", 54321, {33, -1}},
        Empty(),
        Empty()}},
      {"40 channels",
       -8,
       31,
       {{"40 Channel Coil", "40CH", 123456, Counting(1, 32)},
        {"Body Coil", "BODY", 54321, {41, -1}},
        Empty(),
        Empty()}},
      // A range that ends before it starts counts as no channel.
      {"negative count",
       6,
       3,
       {{"0 Channel Coil", "0CH", 123456, {-1}}, Empty(), Empty(), Empty()}},
  };
  for (ReceiverCase const& range : cases)
  {
    SCOPED_TRACE(range.name);
    boost::shared_ptr<Rev_16_0_Header> const source = Patterned<Rev_16_0_Header>();
    // The receiver range is two 16-bit values at record bytes 200 and 202.
    Details::WriteInt16(source->Data(), 200, range.start);
    Details::WriteInt16(source->Data(), 202, range.stop);
    // Captures the trace messages written while it lives, which here covers only this conversion.
    VoTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
    boost::shared_ptr<Rev_20_006_Header> const target = To24Up<Rev_20_006_Header>(*source);

    std::vector<CTTEntry_Rev_24_0> const entries = CoilsOf(target->Data());
    for (std::size_t e = 0; e < 4; ++e)
    {
      SCOPED_TRACE("entry " + std::to_string(e));
      ExpectCoil(entries[e], range.coils[e]);
    }
    std::vector<std::string> const messages = trace.Bodies();
    bool const warned =
        std::any_of(messages.begin(), messages.end(),
                    [&](std::string const& m)
                    {
                      return m.find("Receiver range " + std::to_string(range.start) + " to " +
                                    std::to_string(range.stop)) != std::string::npos;
                    });
    // A warning is expected only for a negative count. For example, 5 to 4 gives 0 channels and no
    // warning, and 6 to 3 gives 6 > 4, so it warns.
    EXPECT_EQ(range.stop + 1 < range.start, warned);
  }
}

// 20.006 to 24.0 -------------------------------------------------------------------------------

std::size_t const SysidIn20_006 = 142820 + 1320;

TEST(StepsTo24Test, ExamSystemIdWidensAsTextAndNarrowsBack)
{
  struct SysidCase
  {
    char const* name;
    std::string text;  // the 9 bytes of the 20.006 field
    std::string in20_007;
    std::string in24_0;
  };
  // The ninth character survives into 20.007 but not into 24.0, because the 21.001 field keeps
  // only 9 bytes and its last one must be NUL. In "short", the bytes after the NUL are not
  // carried.
  std::vector<SysidCase> const cases = {
      {"eight characters and a NUL", std::string("ABCDEFGH\0", 9),
       std::string("ABCDEFGH") + std::string(9, '\0'),
       std::string("ABCDEFGH") + std::string(9, '\0')},
      {"nine characters", "ABCDEFGHI", std::string("ABCDEFGHI") + std::string(8, '\0'),
       std::string("ABCDEFGH") + std::string(9, '\0')},
      {"short", std::string("XY\0QQQQQQ", 9), std::string("XY") + std::string(15, '\0'),
       std::string("XY") + std::string(15, '\0')},
  };
  for (SysidCase const& sysid : cases)
  {
    SCOPED_TRACE(sysid.name);
    boost::shared_ptr<Rev_20_006_Header> const source = Patterned<Rev_20_006_Header>();
    // Replaces the pattern in the 9-byte field only; the bytes around it keep the pattern.
    std::memcpy(source->Data() + SysidIn20_006, sysid.text.data(), 9);
    boost::shared_ptr<Rev_20_007_Header> const mid = To24Up<Rev_20_007_Header>(*source);
    boost::shared_ptr<Rev_21_0_Header> const narrow = To24Up<Rev_21_0_Header>(*mid);
    boost::shared_ptr<Rev_24_0_Header> const target = To24Up<Rev_24_0_Header>(*narrow);
    EXPECT_EQ(sysid.in20_007,
              std::string(reinterpret_cast<char const*>(mid->Data()) + 142820 + 1320, 17));
    EXPECT_EQ(sysid.in24_0,
              std::string(reinterpret_cast<char const*>(target->Data()) + 142820 + 1320, 17));
    // The fields after it: 8 bytes on in 20.007, back in place in 21.001.
    EXPECT_TRUE(To24SameBytes(mid->Data(), 142820 + 1337, source->Data(), 142820 + 1329, 623));
    // The 21.001 exam starts at 143368; byte 1328 is the ninth of its 9-byte field.
    EXPECT_EQ(0, narrow->Data()[143368 + 1328]);
  }
}

TEST(StepsTo24Test, To21_001TheExamTailIsClearedAndFrequenciesWiden)
{
  boost::shared_ptr<Rev_20_007_Header> const source = Patterned<Rev_20_007_Header>();
  unsigned char* const old = source->Data();
  std::size_t const prescan = 141320;
  // Both are 32-bit values at prescan bytes 16 and 32, chosen with the top bit set so that the
  // zero extension shows.
  PutU32(old, prescan + 16, 0x80000000u);  // `mps_freq`
  PutU32(old, prescan + 32, 0xFFFFFFFEu);  // `aps_freq`

  boost::shared_ptr<Rev_21_0_Header> const target = To24Up<Rev_21_0_Header>(*source);
  unsigned char const* const now = target->Data();
  // The widened copies sit at prescan bytes 0 and 8.
  EXPECT_EQ(0x0000000080000000ull, U64(now, prescan));
  EXPECT_EQ(0x00000000FFFFFFFEull, U64(now, prescan + 8));
  // Also carried unchanged inside the group of `command` to `aps_freq`.
  EXPECT_TRUE(To24SameBytes(now, prescan + 1416, old, prescan, 36));
  // New prescan bytes 16 to 287 are zero; the `rec_std` group starts at 288.
  EXPECT_TRUE(To24AllZero(now, prescan + 16, 272));

  std::size_t const exam = 143368;
  // The exam section moves from 142820 to 143368. Its first 1328 bytes arrive unchanged, and the
  // system id is cut to 9 bytes, the last one zero.
  EXPECT_TRUE(To24SameBytes(now, exam, old, 142820, 1328));
  EXPECT_EQ(0, now[exam + 1328]);
  // The bytes after the 17-byte field move back 8 bytes, from 1337 to 1329.
  EXPECT_TRUE(To24SameBytes(now, exam + 1329, old, 142820 + 1337, 391));
  EXPECT_TRUE(To24AllZero(now, exam + 1720, 240));
}

TEST(StepsTo24Test, Through21_001ThePrescanHeaderAndFrequenciesComeBackUnchanged)
{
  boost::shared_ptr<Rev_20_007_Header> const source = Patterned<Rev_20_007_Header>();
  std::size_t const prescan = 141320;
  // A top-bit value, so a widen and narrow round trip that changed the value would show.
  PutU32(source->Data(), prescan + 16, 0x80000000u);
  boost::shared_ptr<Rev_21_0_Header> const mid = To24Up<Rev_21_0_Header>(*source);
  boost::shared_ptr<Rev_24_0_Header> const target = To24Up<Rev_24_0_Header>(*mid);
  unsigned char const* const old = source->Data();
  unsigned char const* const now = target->Data();

  // After the round trip, the 32-bit value is back at its 20.007 place.
  EXPECT_EQ(0x80000000u, U32(now, prescan + 16));
  EXPECT_TRUE(To24SameBytes(now, prescan, old, prescan, 1436));
  // These bytes, prescan 1436 to 1499, are the ones the 20.007 to 21.001 table does not read.
  EXPECT_TRUE(To24AllZero(now, prescan + 1436, 64));
  // 157276 - 149788 = 7488, the whole span that 24.0 adds after the image section.
  EXPECT_TRUE(To24AllZero(now, 149788, 7488));  // the gradient data

  std::size_t const exam = 142820;
  EXPECT_TRUE(To24SameBytes(now, exam, old, exam, 1328));
  // Bytes 1328 to 1336 of the exam are zero: the ninth character was lost in 21.001, and nothing
  // feeds the widened tail.
  EXPECT_TRUE(To24AllZero(now, exam + 1328, 9));
  EXPECT_TRUE(To24SameBytes(now, exam + 1337, old, exam + 1337, 1728 - 1337));
  // Exam bytes 1728 to 1959 are in the not-carried list of the 20.007 to 21.001 table.
  EXPECT_TRUE(To24AllZero(now, exam + 1728, 1960 - 1728));
}

TEST(StepsTo24Test, From20_006RecordSeriesAndImageArriveUnchangedIn24_0)
{
  boost::shared_ptr<Rev_20_006_Header> const source = Patterned<Rev_20_006_Header>();
  boost::shared_ptr<Rev_21_0_Header> const mid =
      To24Up<Rev_21_0_Header>(*To24Up<Rev_20_007_Header>(*source));
  boost::shared_ptr<Rev_24_0_Header> const target = To24Up<Rev_24_0_Header>(*mid);
  unsigned char const* const old = source->Data();
  unsigned char const* const now = target->Data();
  // The series section runs 2560 bytes to 147340, and the image section 2448 bytes to 149788.
  EXPECT_TRUE(To24SameBytes(now, 144780, old, 144780, 2560 + 2448));  // series and image
  EXPECT_TRUE(To24SameBytes(now, 4, old, 4, 1464));
  // 20.006 already holds the coil entries at 1696, so they come through unchanged.
  EXPECT_TRUE(To24SameBytes(now, 1512, old, 1512, 4096 - 1512));  // with the coil entries
  // The entries are also unchanged from 21.001 to 24.0.
  EXPECT_TRUE(To24SameBytes(now, 1696, mid->Data(), 1696, 944));
  EXPECT_TRUE(To24SameBytes(now, 4096, old, 4096, 141320 - 4096));
}

// 25.002 and 25.001 to 24.0 ------------------------------------------------------------------

struct To24Channel
{
  std::uint32_t receiver;
  std::uint32_t channel;
};

// The 24.0 header is exactly this long, so the 25.x coil section starts where 24.0 ends. 166172 -
// 157276 = 8896 bytes make four entries of 2224.
std::size_t const CoilSection = 157276;

// Writes four 25.001 coil entries into a header's coil section: entry e gets the given
// channels and, as its count, `counts[e]`.
void PutCoilSection(unsigned char* header, std::vector<std::vector<To24Channel>> const& channels,
                    std::vector<std::uint32_t> const& counts)
{
  // The entries are copied out, patched and copied back. Bytes that are not patched keep the
  // pattern, and the structs are not read in place in the buffer.
  std::vector<CTTEntry_Rev_25_001> entries(4);
  std::memcpy(static_cast<void*>(entries.data()), header + CoilSection,
              4 * sizeof(CTTEntry_Rev_25_001));
  for (std::size_t e = 0; e < 4; ++e)
  {
    for (std::size_t j = 0; j < channels[e].size(); ++j)
    {
      entries[e].channelTranslationMap[j].receiverID = channels[e][j].receiver;
      entries[e].channelTranslationMap[j].receiverChannel = channels[e][j].channel;
    }
    // The count is set separately from the list, so it can differ from channels[e].size().
    entries[e].numChannels = counts[e];
  }
  std::memcpy(header + CoilSection, static_cast<void const*>(entries.data()),
              4 * sizeof(CTTEntry_Rev_25_001));
}

std::vector<To24Channel> FirstTwoReceivers()
{
  std::vector<To24Channel> channels;
  for (std::uint32_t j = 0; j < 32; ++j)
  {
    // Sixteen channels per receiver. For example, j = 17 gives receiver 1, channel 1.
    channels.push_back(To24Channel{j / 16, j % 16});
  }
  return channels;
}

std::vector<To24Channel> FortyChannels()
{
  std::vector<To24Channel> channels = FirstTwoReceivers();
  // Reversed, the list runs from receiver 1 channel 15 down to receiver 0 channel 0. The eight
  // channels after it go past the 32 slots of a 24.0 entry.
  std::reverse(channels.begin(), channels.end());
  for (std::uint32_t j = 0; j < 8; ++j)
  {
    channels.push_back(To24Channel{0, j});
  }
  return channels;
}

// Both downward steps with the same coil section: no channel, three channels, the 32 channels
// of receivers 0 and 1, and 40 channels.
template <class From>
void CheckCoilsDowngrade(bool keepsRecordBytesAfterTheEnd)
{
  // The pattern fills every entry byte that PutCoilSection does not set.
  boost::shared_ptr<From> const source = Patterned<From>();
  std::vector<std::vector<To24Channel>> const channels = {
      {}, {{0, 0}, {0, 5}, {1, 2}}, FirstTwoReceivers(), FortyChannels()};
  PutCoilSection(source->Data(), channels, {0, 3, 32, 40});
  boost::shared_ptr<Rev_24_0_Header> const target = To24Down<Rev_24_0_Header>(*source);
  unsigned char const* const old = source->Data();
  unsigned char const* const now = target->Data();

  std::vector<CTTEntry_Rev_24_0> const entries = CoilsOf(now);
  // The code is receiver * 16 + channel + 1. For example, (0,0), (0,5), (1,2) give 1, 6 and 19.
  // The forty-channel entry keeps only its first 32 codes, 32 down to 1, and a full entry ends
  // with no -1.
  std::vector<std::vector<short>> const codes = {{-1},
                                                 {1, 6, 19, -1},
                                                 Counting(1, 32),
                                                 []
                                                 {
                                                   std::vector<short> reversed = Counting(1, 32);
                                                   std::reverse(reversed.begin(), reversed.end());
                                                   return reversed;
                                                 }()};
  for (std::size_t e = 0; e < 4; ++e)
  {
    SCOPED_TRACE("entry " + std::to_string(e));
    // 24.0 entries are 236 bytes from 1696, and 25.001 entries 2224 bytes from the coil section.
    // The first 172 bytes are expected to match unchanged.
    std::size_t const entry = 1696 + 236 * e;
    EXPECT_TRUE(To24SameBytes(now, entry, old, CoilSection + 2224 * e, 172));
    std::vector<short> const written(entries[e].physicalChannels,
                                     entries[e].physicalChannels + codes[e].size());
    EXPECT_EQ(codes[e], written);
    // Codes are 2 bytes each from entry byte 172. For example, entry 1 writes 4 codes, so the rest
    // starts at byte 180 and is 56 bytes long; the full entries 2 and 3 have no rest.
    std::size_t const rest = entry + 172 + 2 * codes[e].size();
    std::size_t const restBytes = entry + 236 - rest;
    // The 25.001 step copies the whole old record before writing the entries, so bytes past the
    // codes keep the old record's bytes at the same offsets. The 25.002 step leaves them zero.
    if (keepsRecordBytesAfterTheEnd)
    {
      EXPECT_TRUE(To24SameBytes(now, rest, old, rest, restBytes));
    }
    else
    {
      EXPECT_TRUE(To24AllZero(now, rest, restBytes));
    }
  }

  // Read back by the upgrade to 25.001, the codes give the same receivers and channels.
  CTTEntry_Rev_25_001 upgraded[4];
  // Turns the 24.0 codes back into receiver and channel pairs. Entry 2 must give back the 32 pairs
  // that were put in.
  UpgradeCtt(upgraded, entries.data());
  ASSERT_EQ(32u, upgraded[2].numChannels);
  for (std::size_t j = 0; j < 32; ++j)
  {
    EXPECT_EQ(channels[2][j].receiver, upgraded[2].channelTranslationMap[j].receiverID);
    EXPECT_EQ(channels[2][j].channel, upgraded[2].channelTranslationMap[j].receiverChannel);
  }

  // Every section after the record at its own offset, the gradient data included.
  EXPECT_TRUE(To24SameBytes(now, 4096, old, 4096, CoilSection - 4096));
}

TEST(StepsTo24Test, From25_002CoilEntriesBecomeChannelNumbers)
{
  // Per the `twice` list above, the 25.002 table names each new byte once, so bytes it does not
  // write stay zero.
  CheckCoilsDowngrade<Rev_25_002_Header>(false);
}

TEST(StepsTo24Test, From25_001CoilEntriesBecomeChannelNumbers)
{
  // The 25.001 step keeps the copied record bytes past the codes.
  CheckCoilsDowngrade<Rev_25_001_Header>(true);
}

TEST(StepsTo24Test, From25_002TheRecordFieldsMoveBack)
{
  boost::shared_ptr<Rev_25_002_Header> const source = Patterned<Rev_25_002_Header>();
  boost::shared_ptr<Rev_24_0_Header> const target = To24Down<Rev_24_0_Header>(*source);
  unsigned char const* const old = source->Data();
  unsigned char const* const now = target->Data();
  // A single-byte check gives a readable failure for the first moved byte.
  EXPECT_EQ(old[80], now[4]);
  // The 25.002 record bytes 80 to 191 move back 76 bytes to 4; old bytes 0 to 79 are not read.
  EXPECT_TRUE(To24SameBytes(now, 4, old, 80, 112));
  EXPECT_TRUE(To24AllZero(now, 116, 12));
  // From here the record moves the other way: old 792 lands at 856, 64 bytes on.
  EXPECT_TRUE(To24SameBytes(now, 856, old, 792, 612));
  EXPECT_TRUE(To24SameBytes(now, 2640, old, 1576, 796));
  EXPECT_TRUE(To24AllZero(now, 3436, 4));
  // 2372 + 16 is 2388, where the not-carried range of the 25.002 table begins.
  EXPECT_TRUE(To24SameBytes(now, 3440, old, 2372, 16));
  EXPECT_TRUE(To24AllZero(now, 3456, 4096 - 3456));
}

TEST(StepsTo24Test, From25_001TheRecordIsKeptAsItIs)
{
  boost::shared_ptr<Rev_25_001_Header> const source = Patterned<Rev_25_001_Header>();
  // Set to the 24.0 section places, so the same words are expected back at 3436 and 3456.
  PutU32(source->Data(), 3436, 149788);  // the 25.001 offsets of the gradient data
  PutU32(source->Data(), 3456, 157276);  // and of the coil section
  // Zero counts on all four entries, so the rewritten coil entries between 1696 and 2640 are left
  // out of the byte checks.
  PutCoilSection(source->Data(), {{}, {}, {}, {}}, {0, 0, 0, 0});
  boost::shared_ptr<Rev_24_0_Header> const target = To24Down<Rev_24_0_Header>(*source);
  unsigned char const* const old = source->Data();
  unsigned char const* const now = target->Data();
  EXPECT_TRUE(To24SameBytes(now, 4, old, 4, 1464));
  // Stops at the coil entries at 1696; the copy resumes at 2640, where they end.
  EXPECT_TRUE(To24SameBytes(now, 1512, old, 1512, 1696 - 1512));
  EXPECT_TRUE(To24SameBytes(now, 2640, old, 2640, 4096 - 2640));
  EXPECT_EQ(149788u, U32(now, 3436));
  EXPECT_EQ(157276u, U32(now, 3456));
}

// The walks of the chain over these steps -----------------------------------------------------

TEST(StepsTo24Test, WalksReach24_0FromBothSides)
{
  boost::shared_ptr<PoolHeader> const old = Patterned<Rev_14_3_Header>();
  // Walks the chain of steps from 14.3 and must end in a 24.0 header.
  boost::shared_ptr<PoolHeader> const up = PoolHeader::Upgrade(old, 24.0f);
  ASSERT_TRUE(boost::dynamic_pointer_cast<Rev_24_0_Header>(up));
  // Record bytes 4 to 115 pass every step from 14.3 to 24.0 unchanged.
  EXPECT_TRUE(To24SameBytes(up->Data(), 4, old->Data(), 4, 112));  // record bytes 4 to 115
  EXPECT_TRUE(To24SameBytes(up->Data(), 36864, old->Data(), 34816, 98304 + 2052 + 2052 + 2048));
  // Compared with a fresh pattern, to show that the walk left its source unchanged.
  EXPECT_TRUE(To24SameBytes(old->Data(), 0, Patterned<Rev_14_3_Header>()->Data(), 0, old->Size()));

  boost::shared_ptr<PoolHeader> const newer = Patterned<Rev_25_002_Header>();
  // Asked for 21.001, the walk from 25.002 is expected to give a 24.0 header.
  boost::shared_ptr<PoolHeader> const down = PoolHeader::Downgrade(newer, 21.001f);
  ASSERT_TRUE(boost::dynamic_pointer_cast<Rev_24_0_Header>(down));
  // The same 76-byte move back as in the single 25.002 step.
  EXPECT_TRUE(To24SameBytes(down->Data(), 4, newer->Data(), 80, 112));
}

}  // namespace StepsTo24Test
}  // namespace
