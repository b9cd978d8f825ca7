// The conversion steps between revisions 24.0 and 27.0: every step's table accounts for each
// byte of the new header, a patterned header's bytes land where the format's tables put them,
// each step writes its target's revision and section-offset table, the channel-translation
// entries are converted, and headers taken down and up again keep what both layouts hold.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "Legacy/LegacyCttEntry.h"
#include "Legacy/PoolHeader/ByteMoves.h"
#include "Legacy/PoolHeader/HeaderRevisions.h"
#include "Legacy/PoolHeader/RevisionChain.h"
#include "Legacy/PoolHeader/StepsFrom24.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::Legacy::CurrentHeader;
using VoRecon::Legacy::PoolHeader;
using VoRecon::Legacy::Rev_24_0_Header;
using VoRecon::Legacy::Rev_25_001_Header;
using VoRecon::Legacy::Rev_25_002_Header;
using VoRecon::Legacy::Rev_25_003_Header;
using VoRecon::Legacy::Rev_25_004_Header;
using VoRecon::Legacy::Rev_26_001_Header;
using VoRecon::Legacy::Rev_26_002_Header;
using VoRecon::Legacy::Rev_26_0_Header;
using VoRecon::Legacy::Rev_27_000_Header;
using VoRecon::Legacy::UpgradeCtt;
namespace D = VoRecon::Legacy::Details;
using HeaderPtr = boost::shared_ptr<PoolHeader>;

// ---------------------------------------------------------------------------------------------
// Fixtures

// The pattern byte of header position i: never zero and unrelated to its neighbours, so that
// a block taken from the wrong place, or not taken, shows.
unsigned char PatternByte(std::size_t i)
{
  // A multiply-and-xorshift mix of the position. x % 255 + 1 keeps the result between 1 and 255,
  // so a byte that a step writes as zero is never mistaken for a copied one.
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 0x9E37u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<unsigned char>(x % 255 + 1);
}

// The sections of each layout, by name, from the layouts' own field lists.
struct Span
{
  // Both values are in bytes; offset counts from the start of the header.
  std::size_t offset;
  std::size_t size;
};
using Sections = std::map<std::string, Span>;

// Only declared here. Each header class gets its specialisation from VO_TEST_SECTIONS below, and a
// class without one fails at link time.
template <class Header>
Sections const& SectionsOf();

// Turns one field of a layout's list into a map entry keyed by the field's name. `type extents`
// puts the array bounds back on the type, so an array field counts its whole size; for example,
// unsigned char with [4096] gives 4096.
#define VO_TEST_SECTION(offset, name, type, extents) {#name, Span{offset, sizeof(type extents)}},
// Passes the same entry macro for both callbacks that the field lists take. The map is a
// function-local static built on first use, so references to it, such as those Converted keeps,
// stay valid for the whole run.
#define VO_TEST_SECTIONS(Header, FIELDS)                                         \
  template <>                                                                    \
  Sections const& SectionsOf<Header>()                                           \
  {                                                                              \
    static Sections const sections = {FIELDS(VO_TEST_SECTION, VO_TEST_SECTION)}; \
    return sections;                                                             \
  }

VO_TEST_SECTIONS(Rev_24_0_Header, VO_FIELDS_REV_24_0)
VO_TEST_SECTIONS(Rev_25_001_Header, VO_FIELDS_REV_25_001)
VO_TEST_SECTIONS(Rev_25_002_Header, VO_FIELDS_REV_25_002)
VO_TEST_SECTIONS(Rev_25_003_Header, VO_FIELDS_REV_25_003)
VO_TEST_SECTIONS(Rev_25_004_Header, VO_FIELDS_REV_25_004)
VO_TEST_SECTIONS(Rev_26_0_Header, VO_FIELDS_REV_26_0)
VO_TEST_SECTIONS(Rev_26_001_Header, VO_FIELDS_REV_26_001)
VO_TEST_SECTIONS(Rev_26_002_Header, VO_FIELDS_REV_26_002)
VO_TEST_SECTIONS(Rev_27_000_Header, VO_FIELDS_REV_27_000)

// Four 24.0 entries: 1, 16, 17 and 32 in configuration 0, none in 1, all 32 channel numbers
// without an end mark in 2, one channel in 3.
void WriteCtt24(unsigned char* at)
{
  // Each entry gets numbered names, configUID 300 + e, connector 10 + e and every channel code set
  // to -1 before the chosen codes go in. Only entry 0 is active.
  std::vector<D::CTTEntry_Rev_24_0> entries(4);
  for (int e = 0; e < 4; ++e)
  {
    // snprintf is bounded by the arrays' sizes, 128 and 32 bytes, and always ends the text with a
    // NUL.
    std::snprintf(reinterpret_cast<char*>(entries[e].logicalCoilName), 128, "Logical %d", e);
    std::snprintf(reinterpret_cast<char*>(entries[e].clinicalCoilName), 32, "Clinical %d", e);
    entries[e].configUID = 300 + e;
    entries[e].coilConnector = 10 + e;
    entries[e].isActiveScanConfig = e == 0;
    for (short& code : entries[e].physicalChannels)
    {
      code = -1;
    }
  }
  // Codes 1, 16, 17 and 32 sit at both ends of two groups of 16. From24_0To25_001 shows them
  // splitting at those edges; for example, 17 becomes receiver 1, channel 0.
  short const first[] = {1, 16, 17, 32};
  std::memcpy(entries[0].physicalChannels, first, sizeof(first));
  // Entry 2 fills all 32 code slots, so the converter has to stop at the end of the array.
  for (short i = 0; i < 32; ++i)
  {
    entries[2].physicalChannels[i] = static_cast<short>(i + 1);
  }
  entries[3].physicalChannels[0] = 5;
  std::memcpy(at, entries.data(), 4 * sizeof(D::CTTEntry_Rev_24_0));
}

// Four 25.001 entries: three channels in configuration 0, two in 2, none in 1 and 3.
void WriteCtt25(unsigned char* at)
{
  std::vector<D::CTTEntry_Rev_25_001> entries(4);
  unsigned const counts[4] = {3, 0, 2, 0};
  for (int e = 0; e < 4; ++e)
  {
    std::snprintf(reinterpret_cast<char*>(entries[e].logicalCoilName), 128, "Old %d", e);
    entries[e].configUID = 500 + e;
    // Used slots get receiver e and channel 4 + s; every other slot gets 0xFFFFFFFF in both
    // fields.
    for (unsigned s = 0; s < 256; ++s)
    {
      bool const used = s < counts[e];
      entries[e].channelTranslationMap[s].receiverID = used ? e : 0xFFFFFFFFu;
      entries[e].channelTranslationMap[s].receiverChannel = used ? 4 + s : 0xFFFFFFFFu;
    }
    entries[e].numChannels = counts[e];
  }
  std::memcpy(at, entries.data(), 4 * sizeof(D::CTTEntry_Rev_25_001));
}

// Four current entries with the given channel counts; used slot s of configuration e holds
// receiver e + 1, channel s % 200 and a role mask, unused slots 255, 255, 0.
void WriteCurrentCtt(unsigned char* at, std::array<unsigned, 4> const& counts = {3, 0, 2, 1})
{
  std::vector<CTTEntry> entries(4);
  for (int e = 0; e < 4; ++e)
  {
    std::snprintf(reinterpret_cast<char*>(entries[e].logicalCoilName), 128, "Current %d", e);
    std::snprintf(reinterpret_cast<char*>(entries[e].clinicalCoilName), 32, "Coil %d", e);
    entries[e].configUID = 700 + e;
    entries[e].coilConnector = -e;
    entries[e].isActiveScanConfig = e == 2;
    for (unsigned s = 0; s < 256; ++s)
    {
      bool const used = s < counts[e];
      entries[e].channelTranslationMap[s].receiverID = used ? e + 1 : 255;
      // s % 200 keeps used channels below 255, so a used slot in a 256-channel entry never equals
      // the unused value 255.
      entries[e].channelTranslationMap[s].receiverChannel = used ? s % 200 : 255;
      entries[e].channelTranslationMap[s].mask = used ? 0x12 : 0;
    }
    // Every weight entry holds receiver 1 and weight 0.5, whether its configuration has channels
    // or not.
    for (VolRecEntry& weight : entries[e].volRecData)
    {
      weight.receiverID = 1;
      weight.quadVolumeWeight = 0.5f;
    }
    entries[e].numChannels = counts[e];
  }
  std::memcpy(at, entries.data(), 4 * sizeof(CTTEntry));
}

// Channel-translation entries that the steps can convert, in each layout's place.
void MakeCttValid(Rev_24_0_Header& header)
{
  // 24.0 has no coil section; its four entries sit inside the record at byte 1696.
  WriteCtt24(header.Header().rdb_hdr_rec + 1696);
}

template <class Header>
void MakeCttValid(Header& header)
{
  unsigned char* const section = header.Header().rdb_hdr_cttentry;
  // The section's size gives the layout at compile time: four 25.001 entries take 8896 bytes, and
  // four current entries take 5568.
  if (sizeof(header.Header().rdb_hdr_cttentry) == 4 * sizeof(D::CTTEntry_Rev_25_001))
  {
    WriteCtt25(section);
  }
  else
  {
    WriteCurrentCtt(section);
  }
}

// A header of the class filled with the pattern, its own revision in the first word and
// convertible channel-translation entries.
template <class Header>
boost::shared_ptr<Header> Source()
{
  // The pattern fills every byte first. Then the revision float overwrites word 0 and valid coil
  // entries overwrite their section; in the other order, the fill would undo both.
  boost::shared_ptr<Header> header(new Header);
  for (std::size_t i = 0; i < header->Size(); ++i)
  {
    header->Data()[i] = PatternByte(i);
  }
  float const revision = header->Revision();
  std::memcpy(header->Data(), &revision, 4);
  MakeCttValid(*header);
  return header;
}

template <class From, class To>
HeaderPtr Up(HeaderPtr header)
{
  // StepUpgrade receives `header`, and whatever pointer it leaves there is returned. This lets the
  // step sit in StepCase::step as a function from source to target.
  StepUpgrade<From, To>(header);
  return header;
}

template <class From, class To>
HeaderPtr Down(HeaderPtr header)
{
  StepDowngrade<From, To>(header);
  return header;
}

std::uint32_t Word(PoolHeader const& header, std::size_t offset)
{
  // Reads the 32-bit word at a byte offset through ReadInt32 and returns its bits unsigned, so it
  // can be compared with hex and float-bit values.
  return static_cast<std::uint32_t>(D::ReadInt32(header.Data(), offset));
}

std::uint32_t Bits(float value)
{
  // The raw bits of a float, so a revision word is compared without float equality.
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

::testing::AssertionResult SameBytes(unsigned char const* actual, unsigned char const* expected,
                                     std::size_t length)
{
  // Stops at the first byte that differs and reports it with both values, so a failure points to
  // the exact offset.
  for (std::size_t i = 0; i < length; ++i)
  {
    if (actual[i] != expected[i])
    {
      return ::testing::AssertionFailure() << "byte " << i << " of " << length << " is "
                                           << int(actual[i]) << ", expected " << int(expected[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AllZero(unsigned char const* bytes, std::size_t length)
{
  for (std::size_t i = 0; i < length; ++i)
  {
    if (bytes[i] != 0)
    {
      return ::testing::AssertionFailure()
             << "byte " << i << " of " << length << " is " << int(bytes[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// A converted header against its source, section by section; offsets count from the start
// of the named section in each layout, as the format's step tables give them.
class Converted
{
public:
  // Keeps references only. The headers must outlive it; the section maps do, being statics of
  // SectionsOf.
  Converted(PoolHeader const& target, Sections const& targetSections, PoolHeader const& source,
            Sections const& sourceSections)
      : myTarget(target),
        myTargetSections(targetSections),
        mySource(source),
        mySourceSections(sourceSections)
  {
  }

  // The whole section, unchanged.
  void Same(std::string const& section) const
  {
    Span const to = myTargetSections.at(section);
    Span const from = mySourceSections.at(section);
    // ASSERT_EQ returns only from this helper; the test goes on with its next check.
    ASSERT_EQ(to.size, from.size) << section;
    EXPECT_TRUE(SameBytes(myTarget.Data() + to.offset, mySource.Data() + from.offset, to.size))
        << section << " moved whole";
  }

  void Same(std::string const& section, std::size_t target, std::size_t source,
            std::size_t length) const
  {
    Span const to = myTargetSections.at(section);
    Span const from = mySourceSections.at(section);
    // Both ranges are checked against their sections before any byte is read. For example,
    // Same("rdb_hdr_rec", 80, 4, 112) needs 192 and 116 to fit, then compares target record bytes
    // 80 to 191 with source bytes 4 to 115.
    ASSERT_LE(target + length, to.size) << section;
    ASSERT_LE(source + length, from.size) << section;
    EXPECT_TRUE(SameBytes(myTarget.Data() + to.offset + target,
                          mySource.Data() + from.offset + source, length))
        << section << " bytes " << target << " to " << target + length - 1 << " from " << source;
  }

  void Zero(std::string const& section, std::size_t target, std::size_t length) const
  {
    Span const to = myTargetSections.at(section);
    ASSERT_LE(target + length, to.size) << section;
    EXPECT_TRUE(AllZero(myTarget.Data() + to.offset + target, length))
        << section << " bytes " << target << " to " << target + length - 1;
  }

  unsigned char const* Target(std::string const& section) const
  {
    // The start of the named section in the target, for tests that read entries themselves.
    return myTarget.Data() + myTargetSections.at(section).offset;
  }

  unsigned char const* Source(std::string const& section) const
  {
    return mySource.Data() + mySourceSections.at(section).offset;
  }

private:
  PoolHeader const& myTarget;
  Sections const& myTargetSections;
  PoolHeader const& mySource;
  Sections const& mySourceSections;
};

template <class To, class From>
Converted Compare(HeaderPtr const& target, HeaderPtr const& source)
{
  // The template order To, From matches the target-first order of Converted's arguments.
  return Converted(*target, SectionsOf<To>(), *source, SectionsOf<From>());
}

// ---------------------------------------------------------------------------------------------
// Every step: coverage of its table, revision word, offset table and spare words

enum class Spares
{
  Zero,        // written zero
  FromSource,  // the source's record bytes 56 to 79
  NotChecked   // 25.001 has the older record arrangement there
};

// A target range that a table names other than once: written over, or filled in code.
struct Counted
{
  // A range of target bytes and how many times the step's table names each of them.
  std::size_t offset;
  std::size_t length;
  // 0 for bytes left to code, 2 for bytes named twice.
  unsigned count;
};

struct StepCase
{
  char const* name;
  // Builds a new source on each call, so every test starts from an untouched pattern.
  std::function<HeaderPtr()> source;
  std::function<HeaderPtr(HeaderPtr)> step;
  std::vector<D::ByteMove> const& (*moves)();
  // The target's first word, as float bits.
  std::uint32_t bits;
  std::size_t size;
  std::vector<std::uint32_t> offsets;  // the thirteen words at record byte 4
  Spares spares;
  // Target ranges named other than once; every other target byte must be named exactly once.
  std::vector<Counted> notOnce;
};

// Offset tables of the format, header size first, rdb_hdr_ps eleventh.
std::vector<std::uint32_t> const Offsets25002 = {166172, 4096,   20480,  36864,  135168,
                                                 137220, 139272, 142820, 144780, 147340,
                                                 141320, 149788, 157276};
// From exam on, every offset is 1024 more than in 25.002. That is the growth of rdb_hdr_ps from
// 1500 to 2524 bytes when rec_std and rec_mean double.
std::vector<std::uint32_t> const Offsets25003 = {167196, 4096,   20480,  36864,  135168,
                                                 137220, 139272, 143844, 145804, 148364,
                                                 141320, 150812, 158300};
std::vector<std::uint32_t> const Offsets25004 = {216348, 4096,   20480,  36864,  184320,
                                                 186372, 188424, 192996, 194956, 197516,
                                                 190472, 199964, 207452};
// Equal to 25.003 except the header size, which is 3328 smaller: four current coil entries take
// 5568 bytes instead of 8896.
std::vector<std::uint32_t> const Offsets26000 = {163868, 4096,   20480,  36864,  135168,
                                                 137220, 139272, 143844, 145804, 148364,
                                                 141320, 150812, 158300};
// From exam on, 664 more than 26.0, since rdb_hdr_ps grows from 2524 to 3188 bytes.
std::vector<std::uint32_t> const Offsets26001 = {164532, 4096,   20480,  36864,  135168,
                                                 137220, 139272, 144508, 146468, 149028,
                                                 141320, 151476, 158964};
// From nex_tab on, 49152 more than 26.001: 2048 slice entries of data_acq_tab each grow by 24
// bytes.
std::vector<std::uint32_t> const Offsets26002 = {213684, 4096,   20480,  36864,  184320,
                                                 186372, 188424, 193660, 195620, 198180,
                                                 190472, 200628, 208116};
// Differs from 26.002 only in the size and the coil offset, both 6144 more: gradient rows 512 to
// 1023 are added.
std::vector<std::uint32_t> const Offsets27000 = {219828, 4096,   20480,  36864,  184320,
                                                 186372, 188424, 193660, 195620, 198180,
                                                 190472, 200628, 214260};

std::vector<StepCase> const& Steps()
{
  // The upward steps from 24.0, the side step from 25.004 to 26.002, then three steps down. {0,
  // 56, 2} marks the revision word and the thirteen offset words (4 + 52 bytes) as named twice.
  // Ranges with count 0 are coil sections that the conversion fills. For 24.0 to 25.001, the
  // eleven older offset words at 1468 (44 bytes) and the words at 3436 and 3456 are named twice.
  static std::vector<StepCase> const steps = {
      {"24.0 to 25.001",
       [] { return HeaderPtr(Source<Rev_24_0_Header>()); },
       Up<Rev_24_0_Header, Rev_25_001_Header>,
       D::Moves_24_0_To_25_001,
       0x41C8020C,
       166172,
       {},
       Spares::NotChecked,
       {{0, 4, 2}, {1468, 44, 2}, {3436, 4, 2}, {3456, 4, 2}, {157276, 8896, 0}}},
      {"25.001 to 25.002",
       [] { return HeaderPtr(Source<Rev_25_001_Header>()); },
       Up<Rev_25_001_Header, Rev_25_002_Header>,
       D::Moves_25_001_To_25_002,
       0x41C80419,
       166172,
       Offsets25002,
       Spares::Zero,
       {}},
      {"25.002 to 25.003",
       [] { return HeaderPtr(Source<Rev_25_002_Header>()); },
       Up<Rev_25_002_Header, Rev_25_003_Header>,
       D::Moves_25_002_To_25_003,
       0x41C80625,
       167196,
       Offsets25003,
       Spares::FromSource,
       {{0, 56, 2}}},
      {"25.003 to 26.0",
       [] { return HeaderPtr(Source<Rev_25_003_Header>()); },
       Up<Rev_25_003_Header, Rev_26_0_Header>,
       D::Moves_25_003_To_26_0,
       0x41D00000,
       163868,
       Offsets26000,
       Spares::Zero,
       {{158300, 5568, 0}}},
      {"26.0 to 26.001",
       [] { return HeaderPtr(Source<Rev_26_0_Header>()); },
       Up<Rev_26_0_Header, Rev_26_001_Header>,
       D::Moves_26_0_To_26_001,
       0x41D0020C,
       164532,
       Offsets26001,
       Spares::Zero,
       {}},
      {"26.001 to 26.002",
       [] { return HeaderPtr(Source<Rev_26_001_Header>()); },
       Up<Rev_26_001_Header, Rev_26_002_Header>,
       D::Moves_26_001_To_26_002,
       0x41D00419,
       213684,
       Offsets26002,
       Spares::FromSource,
       {{0, 56, 2}}},
      {"25.004 to 26.002",
       [] { return HeaderPtr(Source<Rev_25_004_Header>()); },
       Up<Rev_25_004_Header, Rev_26_002_Header>,
       D::Moves_25_004_To_26_002,
       0x41D00419,
       213684,
       Offsets26002,
       Spares::Zero,
       {{208116, 5568, 0}}},
      {"26.002 to 27.0",
       [] { return HeaderPtr(Source<Rev_26_002_Header>()); },
       Up<Rev_26_002_Header, Rev_27_000_Header>,
       D::Moves_26_002_To_27_000,
       0x41D80000,
       219828,
       Offsets27000,
       Spares::FromSource,
       {{0, 56, 2}}},
      {"26.002 to 25.004",
       [] { return HeaderPtr(Source<Rev_26_002_Header>()); },
       Down<Rev_26_002_Header, Rev_25_004_Header>,
       D::Moves_26_002_To_25_004,
       0x41C80831,
       216348,
       Offsets25004,
       Spares::FromSource,
       {{207452, 8896, 0}}},
      {"25.004 to 25.003",
       [] { return HeaderPtr(Source<Rev_25_004_Header>()); },
       Down<Rev_25_004_Header, Rev_25_003_Header>,
       D::Moves_25_004_To_25_003,
       0x41C80625,
       167196,
       Offsets25003,
       Spares::FromSource,
       {}},
      {"25.003 to 25.002",
       [] { return HeaderPtr(Source<Rev_25_003_Header>()); },
       Down<Rev_25_003_Header, Rev_25_002_Header>,
       D::Moves_25_003_To_25_002,
       0x41C80419,
       166172,
       Offsets25002,
       Spares::FromSource,
       {{0, 56, 2}}},
  };
  return steps;
}

TEST(StepsFrom24, EachTableNamesEveryTargetByteOnceButWhatItWritesOverOrLeavesToCode)
{
  for (StepCase const& step : Steps())
  {
    SCOPED_TRACE(step.name);
    // Every byte starts at one, then each notOnce range overwrites its bytes with its count.
    std::vector<unsigned> expected(step.size, 1);
    for (Counted const& range : step.notOnce)
    {
      std::fill_n(expected.begin() + range.offset, range.length, range.count);
    }
    // TargetCoverage counts, for each target byte, how many moves of the table name it.
    std::vector<unsigned> const counts = D::TargetCoverage(step.moves(), step.size);
    for (std::size_t b = 0; b < step.size; ++b)
    {
      if (counts[b] != expected[b])
      {
        ADD_FAILURE() << "target byte " << b << " named " << counts[b] << " times, expected "
                      << expected[b];
        // Stops at the first mismatch, so one wrong range gives one failure rather than thousands.
        break;
      }
    }
  }
}

TEST(StepsFrom24, EachStepWritesItsRevisionAndOffsetTable)
{
  for (StepCase const& step : Steps())
  {
    SCOPED_TRACE(step.name);
    HeaderPtr const source = step.source();
    // The source is kept so the spare words can be compared with it below.
    HeaderPtr const target = step.step(source);
    ASSERT_EQ(target->Size(), step.size);
    EXPECT_EQ(Word(*target, 0), step.bits);
    // Ties the expected bits to the float that the target itself reports as its revision.
    EXPECT_EQ(Word(*target, 0), Bits(target->Revision()));
    for (std::size_t w = 0; w < step.offsets.size(); ++w)
    {
      // Word 0, at byte 4, equals the header size. Steps with an empty offset list skip this loop.
      EXPECT_EQ(Word(*target, 4 + 4 * w), step.offsets[w]) << "offset word " << w;
    }
    // Bytes 56 to 79 follow the offset table.
    switch (step.spares)
    {
      case Spares::Zero:
        EXPECT_TRUE(AllZero(target->Data() + 56, 24));
        break;
      case Spares::FromSource:
        EXPECT_TRUE(SameBytes(target->Data() + 56, source->Data() + 56, 24));
        break;
      case Spares::NotChecked:
        break;
    }
  }
}

TEST(StepsFrom24, TheStepTo25_001WritesTheOffsetTableInTheOlderPlaces)
{
  HeaderPtr const target = Up<Rev_24_0_Header, Rev_25_001_Header>(Source<Rev_24_0_Header>());
  std::uint32_t const older[] = {166172, 4096,   20480,  36864,  135168, 137220,
                                 139272, 142820, 144780, 147340, 141320};
  for (std::size_t w = 0; w < 11; ++w)
  {
    // The first eleven words of Offsets25002 go at 1468; the twelfth and thirteenth go to 3436 and
    // 3456.
    EXPECT_EQ(Word(*target, 1468 + 4 * w), older[w]) << "offset word " << w;
  }
  EXPECT_EQ(Word(*target, 3436), 149788u);
  EXPECT_EQ(Word(*target, 3456), 157276u);
}

// ---------------------------------------------------------------------------------------------
// Upward steps

TEST(StepsFrom24, From24_0To25_001)
{
  boost::shared_ptr<Rev_24_0_Header> const source = Source<Rev_24_0_Header>();
  // In 24.0 these record words hold the blur values. 3456 is where 25.001 puts the thirteenth
  // offset word.
  D::WriteInt32(source->Data(), 3456, 0x11223344);  // rdb_hdr_miro_blur_enable
  D::WriteInt32(source->Data(), 3460, 0x3FC00000);  // rdb_hdr_miro_blur
  HeaderPtr const target = Up<Rev_24_0_Header, Rev_25_001_Header>(source);
  Converted const c = Compare<Rev_25_001_Header, Rev_24_0_Header>(target, source);

  // The record copies over except where the offset words go: 1468 to 1511, 3436 to 3439 and 3456
  // to 3459. 3460 + 636 ends at 4096, the record's size.
  c.Same("rdb_hdr_rec", 4, 4, 1464);
  c.Same("rdb_hdr_rec", 1512, 1512, 1924);
  c.Same("rdb_hdr_rec", 3440, 3440, 16);
  c.Same("rdb_hdr_rec", 3460, 3460, 636);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_ps", "rdb_hdr_exam", "rdb_hdr_series",
        "rdb_hdr_image", "rdb_hdr_grad_data"})
  {
    c.Same(section);
  }

  auto const& header = dynamic_cast<Rev_25_001_Header const&>(*target);
  // Both source words are kept in the target's carried fields, since record byte 3456 now holds
  // 157276. The blur bits at 3460 also stay in the record.
  EXPECT_EQ(header.carriedBlurEnable, 0x11223344u);
  EXPECT_EQ(header.carriedBlur, 0x3FC00000u);
  EXPECT_EQ(Word(*target, 3456), 157276u);
  EXPECT_EQ(Word(*target, 3460), 0x3FC00000u);

  // The entries from the record, converted into the new section.
  std::vector<D::CTTEntry_Rev_25_001> entries(4);
  // 8896 bytes: the four 25.001 entries.
  std::memcpy(entries.data(), c.Target("rdb_hdr_cttentry"), 8896);
  for (int e = 0; e < 4; ++e)
  {
    // The first 172 bytes of each entry, before the slots, match the 236-byte 24.0 entries read at
    // 1696 + 236 * e.
    EXPECT_TRUE(SameBytes(reinterpret_cast<unsigned char const*>(&entries[e]),
                          c.Source("rdb_hdr_rec") + 1696 + 236 * e, 172))
        << "head of entry " << e;
  }
  ASSERT_EQ(entries[0].numChannels, 4u);
  // Code c becomes receiver (c - 1) / 16 and channel (c - 1) % 16: 1 gives 0, 0; 16 gives 0, 15;
  // 17 gives 1, 0; 32 gives 1, 15.
  unsigned const receivers[] = {0, 0, 1, 1};
  unsigned const channels[] = {0, 15, 0, 15};
  for (int j = 0; j < 4; ++j)
  {
    EXPECT_EQ(entries[0].channelTranslationMap[j].receiverID, receivers[j]) << j;
    EXPECT_EQ(entries[0].channelTranslationMap[j].receiverChannel, channels[j]) << j;
  }
  // The slot after the last channel is marked unused with an all-ones receiver.
  EXPECT_EQ(entries[0].channelTranslationMap[4].receiverID, 0xFFFFFFFFu);
  EXPECT_EQ(entries[1].numChannels, 0u);
  // All 32 codes, with no -1 after them, still give 32 channels; the last code, 32, becomes
  // receiver 1, channel 15.
  EXPECT_EQ(entries[2].numChannels, 32u);
  EXPECT_EQ(entries[2].channelTranslationMap[31].receiverID, 1u);
  EXPECT_EQ(entries[2].channelTranslationMap[31].receiverChannel, 15u);
  EXPECT_EQ(entries[3].numChannels, 1u);
}

TEST(StepsFrom24, From25_001To25_002)
{
  boost::shared_ptr<Rev_25_001_Header> const source = Source<Rev_25_001_Header>();
  // The source's carried fields must pass to the target unchanged.
  source->carriedBlurEnable = 1;
  source->carriedBlur = 0x40490FDB;
  HeaderPtr const target = Up<Rev_25_001_Header, Rev_25_002_Header>(source);
  Converted const c = Compare<Rev_25_002_Header, Rev_25_001_Header>(target, source);

  c.Same("rdb_hdr_rec", 80, 4, 112);       // rdb_hdr_run_int to rdb_hdr_rc_zres
  c.Same("rdb_hdr_rec", 192, 128, 600);    // rdb_hdr_fermi_radius to rdb_hdr_ps_filler2
  c.Same("rdb_hdr_rec", 792, 856, 612);    // halfecho to rdb_hdr_miro_scale
  c.Same("rdb_hdr_rec", 1404, 1516, 132);  // rdb_hdr_new_wnd_level_flag to rdb_hdr_bw
  c.Same("rdb_hdr_rec", 1536, 1656, 40);   // rdb_hdr_feextra to rdb_hdr_kacq_uid
  c.Same("rdb_hdr_rec", 1576, 2640, 796);  // rdb_hdr_psc_ta to rdb_hdr_psmde_pixel_offset
  c.Same("rdb_hdr_rec", 2372, 3440, 16);   // rdb_hdr_hoecc to rdb_hdr_viewSharing3D
  // 2388 + 1708 = 4096, so the record after the moved fields is zero to its end.
  c.Zero("rdb_hdr_rec", 2388, 1708);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_ps", "rdb_hdr_exam", "rdb_hdr_series",
        "rdb_hdr_image", "rdb_hdr_grad_data", "rdb_hdr_cttentry"})
  {
    c.Same(section);
  }
  auto const& header = dynamic_cast<Rev_25_002_Header const&>(*target);
  EXPECT_EQ(header.carriedBlurEnable, 1u);
  EXPECT_EQ(header.carriedBlur, 0x40490FDBu);
}

TEST(StepsFrom24, From25_002To25_003)
{
  boost::shared_ptr<Rev_25_002_Header> const source = Source<Rev_25_002_Header>();
  source->carriedBlurEnable = 0xA5A5A5A5;
  source->carriedBlur = 0x3F000000;
  HeaderPtr const target = Up<Rev_25_002_Header, Rev_25_003_Header>(source);
  Converted const c = Compare<Rev_25_003_Header, Rev_25_002_Header>(target, source);

  // 56 + 2336 = 2392. The record copies up to the two words where the carried blur values go, then
  // again from 2400 to 4096.
  c.Same("rdb_hdr_rec", 56, 56, 2336);
  EXPECT_EQ(Word(*target, 2392), 0xA5A5A5A5u);  // rdb_hdr_miro_blur_enable
  EXPECT_EQ(Word(*target, 2396), 0x3F000000u);  // rdb_hdr_miro_blur
  c.Same("rdb_hdr_rec", 2400, 2400, 1696);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_exam", "rdb_hdr_series", "rdb_hdr_image",
        "rdb_hdr_grad_data", "rdb_hdr_cttentry"})
  {
    c.Same(section);
  }
  // rec_std and rec_mean grow from 128 to 256 four-byte entries. Each keeps its first half from
  // the source and gets a zero second half, and the fields after them move 1024 bytes later, from
  // 1356 to 2380.
  c.Same("rdb_hdr_ps", 0, 0, 844);       // command to rec_std[127]
  c.Zero("rdb_hdr_ps", 844, 512);        // rec_std[128] to rec_std[255]
  c.Same("rdb_hdr_ps", 1356, 844, 512);  // rec_mean[0] to rec_mean[127]
  c.Zero("rdb_hdr_ps", 1868, 512);       // rec_mean[128] to rec_mean[255]
  c.Same("rdb_hdr_ps", 2380, 1356, 96);  // line_width to dummy_for_32bit_align
  c.Zero("rdb_hdr_ps", 2476, 48);
}

// The section as the channel-translation upgrade from the 25.001 layout makes it.
std::vector<unsigned char> UpgradedCtt(unsigned char const* oldSection)
{
  // Builds the expected current section by calling UpgradeCtt directly on the source entries, so
  // the step is checked against that conversion.
  std::vector<D::CTTEntry_Rev_25_001> old(4);
  std::memcpy(old.data(), oldSection, 8896);
  std::vector<CTTEntry> entries(4);
  UpgradeCtt(entries.data(), old.data());
  std::vector<unsigned char> bytes(5568);
  std::memcpy(bytes.data(), entries.data(), 5568);
  return bytes;
}

TEST(StepsFrom24, From25_003To26_0)
{
  boost::shared_ptr<Rev_25_003_Header> const source = Source<Rev_25_003_Header>();
  HeaderPtr const target = Up<Rev_25_003_Header, Rev_26_0_Header>(source);
  Converted const c = Compare<Rev_26_0_Header, Rev_25_003_Header>(target, source);

  // Bytes 56 to 79 are left out; the step table's Spares::Zero checks them.
  c.Same("rdb_hdr_rec", 80, 80, 2320);  // rdb_hdr_run_int to rdb_hdr_miro_blur
  c.Zero("rdb_hdr_rec", 2400, 1696);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_ps", "rdb_hdr_exam", "rdb_hdr_series",
        "rdb_hdr_image", "rdb_hdr_grad_data"})
  {
    c.Same(section);
  }
  std::vector<unsigned char> const ctt = UpgradedCtt(c.Source("rdb_hdr_cttentry"));
  // The whole 5568-byte section, four current entries.
  EXPECT_TRUE(SameBytes(c.Target("rdb_hdr_cttentry"), ctt.data(), ctt.size()));
}

TEST(StepsFrom24, From26_0To26_001)
{
  boost::shared_ptr<Rev_26_0_Header> const source = Source<Rev_26_0_Header>();
  HeaderPtr const target = Up<Rev_26_0_Header, Rev_26_001_Header>(source);
  Converted const c = Compare<Rev_26_001_Header, Rev_26_0_Header>(target, source);

  c.Same("rdb_hdr_rec", 80, 80, 2404);    // rdb_hdr_run_int to rdb_hdr_calmode
  c.Zero("rdb_hdr_rec", 2484, 32);        // rdb_hdr_cine_ctrl to rdb_hdr_cardt1map_ti
  c.Same("rdb_hdr_rec", 2516, 2484, 24);  // rdb_hdr_spindrelCtrl to rdb_hdr_npwfactor
  // 2540 + 1556 = 4096: the rest of the record is zero.
  c.Zero("rdb_hdr_rec", 2540, 1556);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_exam", "rdb_hdr_series", "rdb_hdr_image",
        "rdb_hdr_grad_data", "rdb_hdr_cttentry"})
  {
    c.Same(section);
  }
  c.Same("rdb_hdr_ps", 0, 0, 2474);  // command to dd_mode
  // rdb_hdr_ps grows from 2524 to 3188 bytes; the 714 new bytes are zero.
  c.Zero("rdb_hdr_ps", 2474, 714);
}

// The series and image records of the older arrangement re-arranged into the current one,
// rows shared by both steps into 26.002.
void ExpectCurrentSeriesAndImage(Converted const& c)
{
  c.Same("rdb_hdr_series", 808, 808, 34);   // se_exno to echo1_level
  // From se_typ on, fields sit two bytes earlier than in the older layout, where an int16 se_no
  // took bytes 842 and 843.
  c.Same("rdb_hdr_series", 842, 844, 60);   // se_typ to locMode
  c.Zero("rdb_hdr_series", 902, 58);        // short_padding
  c.Same("rdb_hdr_series", 960, 960, 135);  // se_verscre to end_ras
  c.Zero("rdb_hdr_series", 1095, 50);
  // The block from series_uid moves 50 bytes later, and the 50 bytes it leaves behind are zero.
  c.Same("rdb_hdr_series", 1145, 1095, 1244);  // series_uid to dzPETMR
  c.Zero("rdb_hdr_series", 2389, 171);         // se_padding
  c.Zero("rdb_hdr_series", 740, 68);           // defineFilter_noice_reduction to int_padding2
  c.Same("rdb_hdr_image", 0, 0, 1284);         // up to hoecc
  c.Zero("rdb_hdr_image", 1284, 4);
  c.Same("rdb_hdr_image", 1288, 1284, 4);     // user_bitmap2
  c.Same("rdb_hdr_image", 1368, 1368, 1080);  // imatrix_X to img_hdr_padding
}

// se_no: the older int16 at series byte 842, sign-extended into the int32 at byte 736.
template <class From>
void ExpectSeriesNumberWidened()
{
  // A source int16 and the int32 bits expected after widening.
  struct Case
  {
    std::int16_t older;
    std::uint32_t current;
  };
  // Sign extension fills the high 16 bits with ones only for negatives; for example, -32768
  // becomes 0xFFFF8000 and 32767 stays 32767.
  for (Case const& value :
       {Case{-1, 0xFFFFFFFFu}, Case{32767, 32767u}, Case{-32768, 0xFFFF8000u}, Case{5, 5u}})
  {
    SCOPED_TRACE(value.older);
    boost::shared_ptr<From> const source = Source<From>();
    std::size_t const series = SectionsOf<From>().at("rdb_hdr_series").offset;
    D::WriteInt16(source->Data(), series + 842, value.older);
    HeaderPtr const target = Up<From, Rev_26_002_Header>(source);
    // 195620 is where 26.002 puts rdb_hdr_series, its ninth offset word, so this reads series byte
    // 736.
    EXPECT_EQ(Word(*target, 195620 + 736), value.current);
  }
}

TEST(StepsFrom24, From26_001To26_002)
{
  boost::shared_ptr<Rev_26_001_Header> const source = Source<Rev_26_001_Header>();
  HeaderPtr const target = Up<Rev_26_001_Header, Rev_26_002_Header>(source);
  Converted const c = Compare<Rev_26_002_Header, Rev_26_001_Header>(target, source);

  // 56 + 4040 = 4096: the record copies whole after the offset table, spare words included.
  c.Same("rdb_hdr_rec", 56, 56, 4040);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_nex_tab", "rdb_hdr_nex_abort_tab",
        "rdb_hdr_tool", "rdb_hdr_ps", "rdb_hdr_exam", "rdb_hdr_grad_data", "rdb_hdr_cttentry"})
  {
    c.Same(section);
  }
  // Every slice entry grows by the three scales 1.0 and the three shifts 0.0.
  std::uint32_t const grown[] = {0x3F800000, 0x3F800000, 0x3F800000, 0, 0, 0};
  // 2048 slice entries grow from 48 to 72 bytes. That is 98304 bytes between data_acq_tab and
  // nex_tab in the 26.001 offsets, and 147456 in 26.002.
  for (std::size_t k = 0; k < 2048; ++k)
  {
    unsigned char const* const entry = c.Target("rdb_hdr_data_acq_tab") + 72 * k;
    ::testing::AssertionResult kept =
        SameBytes(entry, c.Source("rdb_hdr_data_acq_tab") + 48 * k, 48);
    ::testing::AssertionResult added =
        SameBytes(entry + 48, reinterpret_cast<unsigned char const*>(grown), 24);
    // Only the first failing entry is reported, with both messages.
    if (!kept || !added)
    {
      ADD_FAILURE() << "slice entry " << k << ": " << kept.message() << added.message();
      break;
    }
  }
  c.Same("rdb_hdr_series", 0, 0, 736);  // double_padding to eMiro_enable
  ExpectCurrentSeriesAndImage(c);
  c.Same("rdb_hdr_image", 1292, 1288, 20);  // the five int32 fields after user_bitmap2
  c.Zero("rdb_hdr_image", 1312, 56);        // saveOriginalImage to int_padding2
  // Builds its own sources for each se_no value.
  ExpectSeriesNumberWidened<Rev_26_001_Header>();
}

TEST(StepsFrom24, From25_004To26_002)
{
  boost::shared_ptr<Rev_25_004_Header> const source = Source<Rev_25_004_Header>();
  HeaderPtr const target = Up<Rev_25_004_Header, Rev_26_002_Header>(source);
  Converted const c = Compare<Rev_26_002_Header, Rev_25_004_Header>(target, source);

  c.Same("rdb_hdr_rec", 80, 80, 2324);  // rdb_hdr_run_int to rdb_hdr_slice_info_tab_checksum
  // 2404 + 1692 = 4096: the record past rdb_hdr_slice_info_tab_checksum is zero.
  c.Zero("rdb_hdr_rec", 2404, 1692);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_exam", "rdb_hdr_grad_data"})
  {
    c.Same(section);
  }
  // As in 26.0 to 26.001, rdb_hdr_ps grows from 2524 to 3188 bytes, with 714 zero bytes added.
  c.Same("rdb_hdr_ps", 0, 0, 2474);
  c.Zero("rdb_hdr_ps", 2474, 714);
  c.Same("rdb_hdr_series", 0, 0, 700);  // double_padding to isMRAC
  c.Zero("rdb_hdr_series", 700, 36);    // miro_blur_enable to eMiro_enable
  ExpectCurrentSeriesAndImage(c);
  c.Zero("rdb_hdr_image", 1292, 76);
  ExpectSeriesNumberWidened<Rev_25_004_Header>();

  // The coil section comes from the 25.001 layout, as in the step from 25.003.
  std::vector<unsigned char> const ctt = UpgradedCtt(c.Source("rdb_hdr_cttentry"));
  EXPECT_TRUE(SameBytes(c.Target("rdb_hdr_cttentry"), ctt.data(), ctt.size()));
}

TEST(StepsFrom24, From26_002To27_0)
{
  boost::shared_ptr<Rev_26_002_Header> const source = Source<Rev_26_002_Header>();
  HeaderPtr const target = Up<Rev_26_002_Header, Rev_27_000_Header>(source);
  Converted const c = Compare<Rev_27_000_Header, Rev_26_002_Header>(target, source);

  c.Same("rdb_hdr_rec", 56, 56, 4040);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_ps", "rdb_hdr_exam", "rdb_hdr_series",
        "rdb_hdr_image", "rdb_hdr_cttentry"})
  {
    c.Same(section);
  }
  c.Same("rdb_hdr_grad_data", 0, 0, 6144);         // rows 0 to 511, row 511 at 6132 to 6143
  c.Zero("rdb_hdr_grad_data", 6144, 6144);         // rows 512 to 1023
  c.Same("rdb_hdr_grad_data", 12288, 6144, 1344);  // rdb_hdr_hoec_bases

  // A CurrentHeader loaded from the target keeps every byte, so the step's output is exactly a
  // current-layout image.
  CurrentHeader current;
  current.UpdateHeader(target->Data(), target->Size());
  EXPECT_TRUE(SameBytes(current.Data(), target->Data(), target->Size()));
}

// ---------------------------------------------------------------------------------------------
// Downward steps

TEST(StepsFrom24, From26_002To25_004)
{
  boost::shared_ptr<Rev_26_002_Header> const source = Source<Rev_26_002_Header>();
  HeaderPtr const target = Down<Rev_26_002_Header, Rev_25_004_Header>(source);
  Converted const c = Compare<Rev_25_004_Header, Rev_26_002_Header>(target, source);

  // 56 + 2348 = 2404. The record is kept up to 2404 and is zero after it.
  c.Same("rdb_hdr_rec", 56, 56, 2348);
  c.Zero("rdb_hdr_rec", 2404, 1692);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_exam", "rdb_hdr_grad_data"})
  {
    c.Same(section);
  }
  c.Same("rdb_hdr_ps", 0, 0, 2474);  // command to dd_mode
  // rdb_hdr_ps shrinks from 3188 to 2524 bytes; the 50 bytes after dd_mode are zero.
  c.Zero("rdb_hdr_ps", 2474, 50);

  // Series and image in the arrangement that the step up from 25.004 reads.
  c.Same("rdb_hdr_series", 0, 0, 700);
  // The mirror of ExpectCurrentSeriesAndImage: 700 to 807 are zero, the series_uid block is 50
  // bytes earlier at 1095, and se_no is back to 16 bits at 842.
  c.Zero("rdb_hdr_series", 700, 108);
  c.Same("rdb_hdr_series", 808, 808, 34);
  c.Same("rdb_hdr_series", 842, 736, 2);  // se_no, its low 16 bits
  c.Same("rdb_hdr_series", 844, 842, 60);
  c.Zero("rdb_hdr_series", 904, 56);
  c.Same("rdb_hdr_series", 960, 960, 135);
  c.Same("rdb_hdr_series", 1095, 1145, 1244);
  c.Zero("rdb_hdr_series", 2339, 221);
  c.Same("rdb_hdr_image", 0, 0, 1284);
  c.Same("rdb_hdr_image", 1284, 1288, 4);  // user_bitmap2
  c.Zero("rdb_hdr_image", 1288, 80);
  c.Same("rdb_hdr_image", 1368, 1368, 1080);
}

TEST(StepsFrom24, From26_002To25_004ConvertsTheChannelEntries)
{
  boost::shared_ptr<Rev_26_002_Header> const source = Source<Rev_26_002_Header>();
  std::vector<CTTEntry> entries(4);
  std::memcpy(entries.data(), source->Header().rdb_hdr_cttentry, 5568);
  // Configuration 0: three channels whatever their roles, then slots beyond the count.
  unsigned char const pairs[3][2] = {{1, 2}, {3, 4}, {5, 6}};
  // Three different masks. The 25.001 layout has no mask, so roles must not change which channels
  // are kept.
  unsigned short const masks[3] = {0x12, 0x05, 0xFFFF};
  for (int j = 0; j < 3; ++j)
  {
    entries[0].channelTranslationMap[j].receiverID = pairs[j][0];
    entries[0].channelTranslationMap[j].receiverChannel = pairs[j][1];
    entries[0].channelTranslationMap[j].mask = masks[j];
  }
  // A receiver in the slot after the count, which must come out zero.
  entries[0].channelTranslationMap[3].receiverID = 9;
  entries[0].numChannels = 3;
  // Configuration 1: no channels, but a head and slot bytes.
  entries[1].channelTranslationMap[0].receiverID = 7;
  entries[1].numChannels = 0;
  // Configuration 2: a slot read as not in use.
  entries[2].channelTranslationMap[0].receiverID = 255;
  entries[2].channelTranslationMap[0].receiverChannel = 255;
  entries[2].numChannels = 1;
  // Configuration 3: every slot in use.
  entries[3].numChannels = 256;
  entries[3].channelTranslationMap[255].receiverID = 200;
  entries[3].channelTranslationMap[255].receiverChannel = 17;
  std::memcpy(source->Header().rdb_hdr_cttentry, entries.data(), 5568);

  HeaderPtr const target = Down<Rev_26_002_Header, Rev_25_004_Header>(source);
  std::vector<D::CTTEntry_Rev_25_001> old(4);
  // The 25.004 coil section holds four 25.001 entries, 8896 bytes.
  std::memcpy(old.data(), dynamic_cast<Rev_25_004_Header const&>(*target).Header().rdb_hdr_cttentry,
              8896);

  for (int e = 0; e < 4; ++e)
  {
    // The 172-byte heads (names, UID, connector, active flag) are copied unchanged.
    EXPECT_TRUE(SameBytes(reinterpret_cast<unsigned char const*>(&old[e]),
                          reinterpret_cast<unsigned char const*>(&entries[e]), 172))
        << "head of entry " << e;
  }
  EXPECT_EQ(old[0].numChannels, 3u);
  for (int j = 0; j < 3; ++j)
  {
    EXPECT_EQ(old[0].channelTranslationMap[j].receiverID, pairs[j][0]) << j;
    EXPECT_EQ(old[0].channelTranslationMap[j].receiverChannel, pairs[j][1]) << j;
  }
  // Slots from `from` to 255 must be zero in both fields. The down step writes zeros, not the
  // all-ones mark that the 25.001 fixtures use.
  auto const unusedZero = [&](int e, unsigned from)
  {
    for (unsigned s = from; s < 256; ++s)
    {
      if (old[e].channelTranslationMap[s].receiverID != 0 ||
          old[e].channelTranslationMap[s].receiverChannel != 0)
      {
        return ::testing::AssertionFailure() << "entry " << e << " slot " << s;
      }
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(unusedZero(0, 3));
  EXPECT_EQ(old[1].numChannels, 0u);
  EXPECT_TRUE(unusedZero(1, 0));
  EXPECT_EQ(old[2].channelTranslationMap[0].receiverID, 255u);
  EXPECT_EQ(old[2].channelTranslationMap[0].receiverChannel, 255u);
  EXPECT_EQ(old[3].numChannels, 256u);
  EXPECT_EQ(old[3].channelTranslationMap[255].receiverID, 200u);
  EXPECT_EQ(old[3].channelTranslationMap[255].receiverChannel, 17u);
}

TEST(StepsFrom24, From26_002To25_004RefusesMoreChannelsThanSlots)
{
  boost::shared_ptr<Rev_26_002_Header> const source = Source<Rev_26_002_Header>();
  // 208116 is the 26.002 coil section. Entries are 1392 bytes (5568 / 4), and numChannels takes
  // the last four, so this writes entry 2's count.
  D::WriteInt32(source->Data(), 208116 + 1392 * 2 + 1388, 257);  // numChannels of entry 2
  // ErrorOf runs the step, catches the AssertException and returns its message.
  std::string const error = VoTest::ErrorOf<VoTest::AssertException>(
      [&] { Down<Rev_26_002_Header, Rev_25_004_Header>(source); });
  EXPECT_NE(error.find("CTT to be upgraded has 257 channels but the limit is 256"),
            std::string::npos)
      << error;
}

TEST(StepsFrom24, From25_004To25_003)
{
  boost::shared_ptr<Rev_25_004_Header> const source = Source<Rev_25_004_Header>();
  HeaderPtr const target = Down<Rev_25_004_Header, Rev_25_003_Header>(source);
  Converted const c = Compare<Rev_25_003_Header, Rev_25_004_Header>(target, source);

  // 56 + 2344 = 2400. The record is kept up to where the blur words sit, and is zero from 2400 to
  // 4096.
  c.Same("rdb_hdr_rec", 56, 56, 2344);
  c.Zero("rdb_hdr_rec", 2400, 1696);
  // Each 72-byte source entry keeps its first 48 bytes; the 24 bytes added by the step up are
  // dropped.
  for (std::size_t k = 0; k < 2048; ++k)
  {
    ::testing::AssertionResult const kept = SameBytes(
        c.Target("rdb_hdr_data_acq_tab") + 48 * k, c.Source("rdb_hdr_data_acq_tab") + 72 * k, 48);
    if (!kept)
    {
      ADD_FAILURE() << "slice entry " << k << ": " << kept.message();
      break;
    }
  }
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_nex_tab", "rdb_hdr_nex_abort_tab",
        "rdb_hdr_tool", "rdb_hdr_ps", "rdb_hdr_exam", "rdb_hdr_series", "rdb_hdr_image",
        "rdb_hdr_grad_data", "rdb_hdr_cttentry"})
  {
    c.Same(section);
  }
}

TEST(StepsFrom24, From25_003To25_002)
{
  boost::shared_ptr<Rev_25_003_Header> const source = Source<Rev_25_003_Header>();
  HeaderPtr const target = Down<Rev_25_003_Header, Rev_25_002_Header>(source);
  Converted const c = Compare<Rev_25_002_Header, Rev_25_003_Header>(target, source);

  c.Same("rdb_hdr_rec", 56, 56, 4040);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_exam", "rdb_hdr_series", "rdb_hdr_image",
        "rdb_hdr_grad_data", "rdb_hdr_cttentry"})
  {
    c.Same(section);
  }
  c.Same("rdb_hdr_ps", 0, 0, 844);       // command to rec_std[127]
  c.Same("rdb_hdr_ps", 844, 1356, 512);  // rec_mean[0] to rec_mean[127]
  c.Same("rdb_hdr_ps", 1356, 2380, 96);  // line_width to dummy_for_32bit_align
  // rdb_hdr_ps ends at 1500 bytes, with its last 48 zero.
  c.Zero("rdb_hdr_ps", 1452, 48);
  auto const& header = dynamic_cast<Rev_25_002_Header const&>(*target);
  // The down step leaves the carried fields zero, so a later step up writes zero blur words.
  EXPECT_EQ(header.carriedBlurEnable, 0u);
  EXPECT_EQ(header.carriedBlur, 0u);
}

// ---------------------------------------------------------------------------------------------
// Walks

TEST(StepsFrom24, TheBlurWordsOf24_0ReachTheRecordOf25_003)
{
  boost::shared_ptr<Rev_24_0_Header> const source = Source<Rev_24_0_Header>();
  // The 24.0 blur words at 3456 and 3460 must appear at 2392 and 2396 of 25.003, carried through
  // the steps in between.
  D::WriteInt32(source->Data(), 3456, 1);
  D::WriteInt32(source->Data(), 3460, 0x3E99999A);
  HeaderPtr const walked = PoolHeader::Upgrade(source, 25.003f);
  ASSERT_EQ(walked->Revision(), 25.003f);
  EXPECT_EQ(Word(*walked, 2392), 1u);
  EXPECT_EQ(Word(*walked, 2396), 0x3E99999Au);
  // A 25.001 header read from a file has nothing to carry.
  HeaderPtr const read = Source<Rev_25_001_Header>();
  // The read 25.001 header carries no values, so both blur words come out zero.
  HeaderPtr const fromRead = PoolHeader::Upgrade(read, 25.003f);
  EXPECT_EQ(Word(*fromRead, 2392), 0u);
  EXPECT_EQ(Word(*fromRead, 2396), 0u);
}

TEST(StepsFrom24, AWalkFrom24_0To26_002ConvertsTheChannelEntriesTwice)
{
  boost::shared_ptr<Rev_24_0_Header> const source = Source<Rev_24_0_Header>();
  HeaderPtr const walked = PoolHeader::Upgrade(source, 26.002f);
  ASSERT_EQ(walked->Size(), 213684u);
  std::vector<D::CTTEntry_Rev_24_0> old(4);
  // 944 bytes: the four 236-byte 24.0 entries.
  std::memcpy(old.data(), source->Header().rdb_hdr_rec + 1696, 944);
  std::vector<CTTEntry> expected(4);
  // UpgradeCtt also takes 24.0 entries; the walk's two conversions must equal this single call.
  UpgradeCtt(expected.data(), old.data());
  // 208116 is where 26.002 puts its coil section.
  EXPECT_TRUE(SameBytes(walked->Data() + 208116,
                        reinterpret_cast<unsigned char const*>(expected.data()), 5568));
}

TEST(StepsFrom24, A26_002HeaderTakenDownTo25_004AndUpAgainKeepsWhatBothHold)
{
  boost::shared_ptr<Rev_26_002_Header> const source = Source<Rev_26_002_Header>();
  // -2 fits in 16 bits, so narrowing to the int16 se_no of 25.004 and widening back keeps it.
  D::WriteInt32(source->Data(), 195620 + 736, -2);  // se_no within 16 bits
  HeaderPtr const down = PoolHeader::Downgrade(source, 25.004f);
  ASSERT_EQ(down->Revision(), 25.004f);
  HeaderPtr const up = PoolHeader::Upgrade(down, 26.002f);
  ASSERT_EQ(up->Revision(), 26.002f);
  Converted const c = Compare<Rev_26_002_Header, Rev_26_002_Header>(up, source);

  // Bytes 56 to 79 are not compared, because the step up from 25.004 writes them zero.
  c.Same("rdb_hdr_rec", 0, 0, 4);
  c.Same("rdb_hdr_rec", 80, 80, 2324);
  for (char const* section :
       {"rdb_hdr_per_pass", "rdb_hdr_unlock_raw", "rdb_hdr_data_acq_tab", "rdb_hdr_nex_tab",
        "rdb_hdr_nex_abort_tab", "rdb_hdr_tool", "rdb_hdr_exam", "rdb_hdr_grad_data"})
  {
    c.Same(section);
  }
  c.Same("rdb_hdr_ps", 0, 0, 2474);
  struct Kept
  {
    char const* section;
    std::size_t offset;
    std::size_t length;
  };
  // Only ranges both layouts hold. Series 700 to 735 and 740 to 807, the gap at 902, the 50 bytes
  // at 1095, and image 1284 to 1287 and 1292 to 1367 are zero in the round trip.
  for (Kept const& kept : {Kept{"rdb_hdr_series", 0, 700}, Kept{"rdb_hdr_series", 736, 4},
                           Kept{"rdb_hdr_series", 808, 94}, Kept{"rdb_hdr_series", 960, 135},
                           Kept{"rdb_hdr_series", 1145, 1244}, Kept{"rdb_hdr_image", 0, 1284},
                           Kept{"rdb_hdr_image", 1288, 4}, Kept{"rdb_hdr_image", 1368, 1080}})
  {
    c.Same(kept.section, kept.offset, kept.offset, kept.length);
  }

  // The channel entries keep their heads, counts and used channels; roles and weights are
  // made anew by the upgrade.
  std::vector<CTTEntry> before(4);
  std::vector<CTTEntry> after(4);
  std::memcpy(before.data(), c.Source("rdb_hdr_cttentry"), 5568);
  std::memcpy(after.data(), c.Target("rdb_hdr_cttentry"), 5568);
  for (int e = 0; e < 4; ++e)
  {
    SCOPED_TRACE(e);
    EXPECT_TRUE(SameBytes(reinterpret_cast<unsigned char const*>(&after[e]),
                          reinterpret_cast<unsigned char const*>(&before[e]), 172));
    // ASSERT keeps the slot loop from reading past a count that differs.
    ASSERT_EQ(after[e].numChannels, before[e].numChannels);
    // Only receiver and channel are compared; masks and weights come from the upgrade.
    for (unsigned s = 0; s < before[e].numChannels; ++s)
    {
      EXPECT_EQ(after[e].channelTranslationMap[s].receiverID,
                before[e].channelTranslationMap[s].receiverID);
      EXPECT_EQ(after[e].channelTranslationMap[s].receiverChannel,
                before[e].channelTranslationMap[s].receiverChannel);
    }
  }
}

TEST(StepsFrom24, A25_003HeaderTakenDownAndUpLosesWhat25_002CannotHold)
{
  boost::shared_ptr<Rev_25_003_Header> const source = Source<Rev_25_003_Header>();
  HeaderPtr const down = PoolHeader::Downgrade(source, 25.002f);
  ASSERT_EQ(down->Revision(), 25.002f);
  HeaderPtr const up = PoolHeader::Upgrade(down, 25.003f);
  ASSERT_EQ(up->Revision(), 25.003f);
  Converted const c = Compare<Rev_25_003_Header, Rev_25_003_Header>(up, source);

  c.Same("rdb_hdr_ps", 0, 0, 844);
  c.Zero("rdb_hdr_ps", 844, 512);  // rec_std[128] to rec_std[255]
  c.Same("rdb_hdr_ps", 1356, 1356, 512);
  c.Zero("rdb_hdr_ps", 1868, 512);  // rec_mean[128] to rec_mean[255]
  c.Same("rdb_hdr_ps", 2380, 2380, 96);
  // Both blur words come back zero, since 25.002 cannot hold them.
  EXPECT_EQ(Word(*up, 2392), 0u);
  EXPECT_EQ(Word(*up, 2396), 0u);
  // 80 + 2312 = 2392, which stops just before the blur words.
  c.Same("rdb_hdr_rec", 80, 80, 2312);
}

// ---------------------------------------------------------------------------------------------
// The table builders for repeated entries

TEST(StepsFrom24, RepeatedRowsMoveEntryByEntryAndJoinedPartsKeepTheirOrder)
{
  std::vector<unsigned char> source(20);
  for (std::size_t i = 0; i < source.size(); ++i)
  {
    source[i] = static_cast<unsigned char>(i + 1);
  }
  // Copy(0, 1, 19) puts source byte 19, value 20, at target 0. Repeated(3, 4, 5, ...) applies its
  // rows three times, moving target offsets by 4 and source offsets by 5 each time: entry 1 copies
  // values 6 and 7 to target 5 and 6, and SetInt16 writes 0x0102 at target 7 as bytes 2 and 1. The
  // last Copy puts 19 at target 13.
  std::vector<D::ByteMove> const moves =
      D::Joined({{D::Copy(0, 1, 19)},
                 D::Repeated(3, 4, 5, {D::Copy(1, 2, 0), D::SetInt16(3, {0x0102})}),
                 {D::Copy(13, 1, 18)}});
  std::vector<unsigned char> target(14);
  D::ApplyMoves(moves, target.data(), target.size(), source.data(), source.size(), 0.0f);
  std::vector<unsigned char> const expected = {20, 1, 2, 2, 1, 6, 7, 2, 1, 11, 12, 2, 1, 19};
  EXPECT_EQ(target, expected);
  // Each of the 14 target bytes is named exactly once across the joined parts.
  std::vector<unsigned> const counts = D::TargetCoverage(moves, target.size());
  EXPECT_EQ(counts, std::vector<unsigned>(14, 1));
}

}  // namespace
