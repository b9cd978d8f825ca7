/*
 * Checks how a TraceEntry stores a trace's arguments in its fixed-size argument area and what
 * happens at the edges. The cases are scalars that exactly fill the area, texts cut with a tilde
 * or refused, texts kept by address, null texts, clearing, copying between entries of different
 * sizes, and cloning. Overflows and null texts are reported to the shared error buffer, which the
 * tests check by how far its cursor moved. The TraceUtils tests cover what decides whether a text
 * may be kept by address: parsing a memory map listing into blocks of read-only program and
 * library memory, and the lookup in those blocks. They also cover the filter that strips line
 * breaks and tabs.
 */
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "System/Trace/Trace.h"
#include "System/Trace/TraceEntry.h"
#include "System/Trace/TraceUtils.h"
#include "System/Utilities/StringHashKey.h"
#include "TraceTestSupport.h"

using VoSystem::CodeLocation;
using VoSystem::TraceBuffer;
using VoSystem::TraceEntry;
using VoSystem::TraceDetails::TraceUtils;
using VoSystemTest::Body;
using VoSystemTest::NewestEntry;

namespace
{

// A string literal, which the tests expect to be kept by address.
char const* const Literal = "a literal text";
// A writable static array: it lasts for the whole run but can change, so the tests expect it to be
// copied.
char WritableStatic[] = "writable static text";

// Repeats the lowercase alphabet, so the letters show where a cut happened.
std::string EntryText(std::size_t length)
{
  std::string text;
  for (std::size_t i = 0; i < length; ++i)
  {
    text.push_back(static_cast<char>('a' + i % 26));
  }
  return text;
}

TEST(TraceEntry, ScalarsThatEndAtTheLastByteFitAndTheNextOneOverflows)
{
  TraceBuffer::CreateErrorAndCriticalBuffers();
  TraceBuffer& error = *TraceBuffer::ErrorBuffer();

  // Two 4-byte ints fill the 8-byte area exactly, and both print.
  TraceEntry fits("Eight", 8);
  fits.Trace(VO_CODE_LOCATION, "%d %d", 1, 2);
  EXPECT_EQ("1 2", Body(fits));

  std::size_t const before = error.Cursor();
  TraceEntry overflows("Eight", 8);
  int const line = __LINE__ + 1;
  overflows.Trace(VO_CODE_LOCATION, "%d %d %d", 1, 2, 3);
  EXPECT_EQ("1 2 <dropped> (Argument(s) have been dropped from this entry.)", Body(overflows));
  // Exactly one record was added: the cursor moved by one, modulo the ring size.
  ASSERT_EQ((before + 1) % error.NumberEntries(), error.Cursor());
  EXPECT_EQ("Trace made from TraceEntryTest:" + std::to_string(line) +
                "|TestBody has overflown the buffer. This can be fixed by removing some of the "
                "arguments, or splitting up the trace.",
            Body(NewestEntry(error)));
}

// One call to BufferString: area size, start offset, text length, whether the text is stored, what
// the area then holds from the start offset, and the offset the call leaves behind.
struct CutCase
{
  unsigned short bytes;
  unsigned long offset;
  std::size_t length;
  bool fits;
  std::string stored;
  unsigned long offsetAfter;
};

TEST(TraceEntry, CopiedTextsAreCutWithATildeOrRefused)
{
  // 15 letters plus the zero would fill bytes 0 to 15, so the fifteenth letter becomes a tilde. 14
  // letters end on byte 14, are stored whole and leave offset 15. At offset 12, 3 letters would
  // also reach byte 15 and are cut to 2 plus a tilde. At offset 13, 2 letters are refused. Both a
  // cut and a refusal leave the offset at the end of the area.
  CutCase const cases[] = {
      {16, 0, 15, true, EntryText(14) + "~", 16},  // the zero would end on the last byte
      {16, 0, 14, true, EntryText(14), 15},
      {16, 13, 1, true, EntryText(1), 15},  // 3 bytes left
      {16, 13, 2, false, "", 16},
      {16, 12, 3, true, EntryText(2) + "~", 16},  // 4 bytes left
  };
  for (CutCase const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    TraceEntry entry("Cut", c.bytes);
    unsigned long offset = c.offset;
    std::string const text = EntryText(c.length);
    EXPECT_EQ(c.fits, entry.BufferString(offset, 0, text.c_str(), true));
    EXPECT_EQ(c.offsetAfter, offset);
    // Bit 0 of CopiedText is set exactly when the text was stored.
    EXPECT_EQ(c.fits, entry.CopiedText().test(0));
    if (c.fits)
    {
      EXPECT_EQ(c.stored, std::string(entry.ArgumentArea() + c.offset));
    }
  }
}

TEST(TraceEntry, AfterACutTextEveryLaterArgumentIsDropped)
{
  TraceEntry entry("Cut", 16);
  // The 15 letters are cut to fill the 16-byte area to its last byte, so the one-byte char after
  // them has no room and prints as dropped.
  entry.Trace(VO_CODE_LOCATION, "%s %s", EntryText(15), static_cast<unsigned char>('x'));
  EXPECT_EQ(EntryText(14) + "~ <dropped> (Argument(s) have been dropped from this entry.)",
            Body(entry));
}

TEST(TraceEntry, PersistentTextsAreKeptByAddressOthersAreCopied)
{
  // The heap, stack and writable static texts should all be copied; only the literal should be
  // kept by address.
  std::string const heapText(Literal);
  char stackText[32];
  std::strcpy(stackText, Literal);

  TraceEntry entry("Texts", 128);
  entry.Trace(VO_CODE_LOCATION, "%s|%s|%s|%s", Literal, heapText, stackText, WritableStatic);
  EXPECT_FALSE(entry.CopiedText().test(0));
  char const* kept = nullptr;
  // A kept text is stored as its pointer at the start of the area; memcpy reads it without
  // assuming alignment.
  std::memcpy(&kept, entry.ArgumentArea(), sizeof(kept));
  EXPECT_EQ(Literal, kept);
  EXPECT_TRUE(entry.CopiedText().test(1));
  EXPECT_TRUE(entry.CopiedText().test(2));
  // Writable memory can change before the entry prints: it is copied too.
  EXPECT_TRUE(entry.CopiedText().test(3));

  // Changing the stack and static texts after tracing must not change what prints, which shows
  // that they were copied.
  std::strcpy(stackText, "changed");
  WritableStatic[0] = 'W';
  EXPECT_EQ(std::string(Literal) + "|" + Literal + "|" + Literal + "|writable static text",
            Body(entry));
  // Restores the global so that later tests see its first value.
  WritableStatic[0] = 'w';
}

TEST(TraceEntry, APersistentTextWithoutRoomForAnAddressIsCopied)
{
  TraceEntry entry("Small", 11);
  // 7 bytes are too few for an 8-byte address, so even the literal is copied: "abc" and its zero
  // take 4 bytes.
  entry.Trace(VO_CODE_LOCATION, "%d %s", 7, "abc");  // 7 bytes left after the int
  EXPECT_TRUE(entry.CopiedText().test(1));
  EXPECT_EQ("7 abc", Body(entry));
}

TEST(TraceEntry, NullTextsPrintAsDroppedAndAreReported)
{
  TraceBuffer::CreateErrorAndCriticalBuffers();
  TraceBuffer& error = *TraceBuffer::ErrorBuffer();
  char const* const none = nullptr;

  std::size_t before = error.Cursor();
  TraceEntry roomy("Null", 64);
  int line = __LINE__ + 1;
  // A null text prints as a marker in its place, and the argument after it still prints.
  roomy.Trace(VO_CODE_LOCATION, "[%s] %d", none, 4);
  EXPECT_EQ("[<null string dropped>] 4", Body(roomy));
  ASSERT_EQ((before + 1) % error.NumberEntries(), error.Cursor());
  EXPECT_EQ("Trace made from TraceEntryTest:" + std::to_string(line) +
                "|TestBody has a null string argument.",
            Body(NewestEntry(error)));

  // Fewer than 8 bytes left: nothing is stored and that argument and every later one
  // print as dropped; it is not an overflow.
  before = error.Cursor();
  // After the 4-byte int only 6 bytes remain.
  TraceEntry tight("Null", 10);
  tight.Trace(VO_CODE_LOCATION, "%d %s %d", 1, none, 2);
  EXPECT_EQ("1 <dropped> <dropped> (Argument(s) have been dropped from this entry.)", Body(tight));
  ASSERT_EQ((before + 1) % error.NumberEntries(), error.Cursor());
  EXPECT_NE(std::string::npos, Body(NewestEntry(error)).find("null string argument"));
}

TEST(TraceEntry, EveryArgumentKindIsPackedWithItsSize)
{
  enum class Mode : int
  {
    Seven = 7
  };
  TraceEntry entry("Kinds", 128);
  entry.Trace(VO_CODE_LOCATION, "%d %d %d %d %d", static_cast<unsigned char>('A'),
              static_cast<short>(-3), static_cast<unsigned short>(4), Mode::Seven, 9ul);
  // 1 + 2 + 2 + 4 + 8 bytes, no padding: the last value starts at byte 9.
  unsigned long last = 0;
  // Byte 9 is not aligned for an unsigned long, so the value is read with memcpy.
  std::memcpy(&last, entry.ArgumentArea() + 9, sizeof(last));
  EXPECT_EQ(9ul, last);
  EXPECT_EQ("A -3 4 7 9", Body(entry));

  TraceEntry more("Kinds", 128);
  // All six values go through %s. The null pointer's text is not checked, only what comes before
  // and after it.
  more.Trace(VO_CODE_LOCATION, "%s %s %s %s %s %s", 1.5f, -2l, 3u,
             static_cast<void const*>(nullptr), boost::filesystem::path("/a/b"), std::string("s"));
  EXPECT_EQ(0, Body(more).find("1.5 -2 3 "));
  EXPECT_NE(std::string::npos, Body(more).find(" /a/b s"));

  // A key is packed as a copy of its name: the key may be gone before the entry prints.
  TraceEntry keyed("Kinds", 128);
  {
    VoSystem::StringHashKey const key(std::string("TraceKeyName"));
    keyed.Trace(VO_CODE_LOCATION, "key %s", key);
  }
  // Bit 0 set shows that the key's name was copied into the area.
  EXPECT_TRUE(keyed.CopiedText().test(0));
  EXPECT_EQ("key TraceKeyName", Body(keyed));
}

TEST(TraceEntry, ClearEmptiesTheEntry)
{
  TraceEntry entry("Clear", 32);
  entry.Trace(VO_CODE_LOCATION, "%s %d", std::string("copied"), 5);
  // A print key is set first so the test can see that Clear resets it.
  entry.PrintKey(12);
  ASSERT_TRUE(entry.Valid());

  entry.Clear();
  EXPECT_FALSE(entry.Valid());
  EXPECT_EQ(VoSystem::InvalidTracePrintKey, entry.PrintKey());
  EXPECT_TRUE(entry.CopiedText().none());
  for (int i = 0; i < 32; ++i)
  {
    EXPECT_EQ(0, entry.ArgumentArea()[i]);
  }
  EXPECT_STREQ("Unknown", entry.Header().Location().FileName());
  EXPECT_EQ(0, entry.Header().Location().LineNumber());
  std::ostringstream printed;
  // A cleared entry is not valid, so Print writes nothing and returns false.
  EXPECT_FALSE(entry.Print(printed));
  EXPECT_EQ("", printed.str());
}

TEST(TraceEntry, CopyKeepsTheTargetsAreaSizeAndName)
{
  TraceEntry big("Exception", 2048);
  big.Trace(VO_CODE_LOCATION, "%d %s", 1, EntryText(300));
  big.PrintKey(3);

  TraceEntry small("Small", 256);
  // Copy takes the print key and as many argument bytes as the target holds, here 256, but keeps
  // the target's own name and area size.
  small.Copy(big);
  EXPECT_EQ(3u, small.PrintKey());
  EXPECT_EQ(0, std::memcmp(big.ArgumentArea(), small.ArgumentArea(), 256));
  // The copied text lost its end with the cut: it is read as dropped, never past the area.
  EXPECT_EQ("1 <dropped> (Argument(s) have been dropped from this entry.)", Body(small));
  // The printed line begins with the target's name, not the source's.
  EXPECT_EQ(0u, VoSystemTest::Printed(small).find("Small|"));

  TraceEntry source("Small", 256);
  // Filling the source area with 0x5a before tracing makes any carried-over source byte visible;
  // the target's bytes from 256 to 2047 must still read zero.
  std::memset(const_cast<char*>(source.ArgumentArea()), 0x5a, 256);
  source.Trace(VO_CODE_LOCATION, "%d", 2);
  TraceEntry target("Exception", 2048);
  target.Copy(source);
  EXPECT_EQ("2", Body(target));
  for (int i = 256; i < 2048; ++i)
  {
    ASSERT_EQ(0, target.ArgumentArea()[i]);
  }
}

// A TraceEntryBase that is not a TraceEntry, with minimal overrides, so Copy is handed an entry of
// the wrong kind.
class OtherEntry : public VoSystem::TraceEntryBase
{
public:
  void Clear() override { TraceEntryBase::Clear(); }
  bool Valid() const override { return true; }
  boost::shared_ptr<TraceEntryBase> Clone() const override { return {}; }
  bool Print(std::ostream&) override { return true; }
};

TEST(TraceEntry, CopyFromAnotherEntryKindThrowsBadCast)
{
  TraceEntry entry("Copy", 16);
  OtherEntry other;
  EXPECT_THROW(entry.Copy(other), std::bad_cast);
}

TEST(TraceEntry, CloneSharesTheCommonValuesAndCopiesTheArguments)
{
  TraceEntry entry("Clone", 32);
  entry.Trace(VO_CODE_LOCATION, "%s", std::string("kept"));
  boost::shared_ptr<VoSystem::TraceEntryBase> clone = entry.Clone();
  // Clearing the original after cloning shows that the clone holds its own copy of the arguments
  // while sharing the CommonValues object.
  entry.Clear();
  TraceEntry& copy = static_cast<TraceEntry&>(*clone);
  EXPECT_EQ(entry.Common().get(), copy.Common().get());
  EXPECT_EQ("kept", Body(copy));
}

TEST(TraceUtils, OnlyReadOnlyMappingsOfTheProgramAndLibrariesArePersistent)
{
  // Only the Name line of the status text matters here: it tells the program's own mappings apart
  // from the others.
  std::istringstream status("Name:\tSystemTests\nUmask:\t0022\n");
  // Expected blocks: the read-only program mapping at 1000-2000 and the library at 4000-5000. Left
  // out are the writable program mapping, the heap, an anonymous mapping, [vvar], a file that is
  // neither the program nor a library, the blank line, and a bracketed entry that merely contains
  // the program name.
  std::istringstream maps(
      "1000-2000 r--p 00000000 08:01 11 /usr/bin/SystemTests\n"
      "2000-3000 rw-p 00001000 08:01 11 /usr/bin/SystemTests\n"
      "4000-5000 r-xp 00000000 08:01 12 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
      "6000-7000 rw-p 00000000 00:00 0 [heap]\n"
      "7000-8000 r--p 00000000 00:00 0 \n"
      "8000-9000 r--p 00000000 00:00 0 [vvar]\n"
      "9000-a000 r--p 00000000 08:01 13 /data/other.bin\n"
      "\n"
      "b000-c000 r--p 00000000 00:00 0 [SystemTests-stack]\n");
  TraceUtils::BlockTable const blocks = TraceUtils::ParseMaps(&status, &maps);
  ASSERT_EQ(2u, blocks.size());
  EXPECT_TRUE(TraceUtils::InBlocks(blocks, 0x1000));  // a block's start is inside
  EXPECT_TRUE(TraceUtils::InBlocks(blocks, 0x1fff));
  EXPECT_FALSE(TraceUtils::InBlocks(blocks, 0x2000));  // its end is not
  EXPECT_TRUE(TraceUtils::InBlocks(blocks, 0x4800));
  EXPECT_FALSE(TraceUtils::InBlocks(blocks, 0x6800));
  EXPECT_FALSE(TraceUtils::InBlocks(blocks, 0x9800));
  EXPECT_FALSE(TraceUtils::InBlocks(blocks, 0xb800));
  EXPECT_FALSE(TraceUtils::InBlocks(blocks, 0x0800));

  // Without a process name only libraries count.
  std::istringstream sameMaps(
      "1000-2000 r--p 00000000 08:01 11 /usr/bin/SystemTests\n"
      "4000-5000 r-xp 00000000 08:01 12 /usr/lib/libm.so.6\n");
  // Without the status text the program's own mapping is not recognised, so only the library block
  // remains. Without the maps text nothing is found.
  TraceUtils::BlockTable const libraries = TraceUtils::ParseMaps(nullptr, &sameMaps);
  ASSERT_EQ(1u, libraries.size());
  EXPECT_EQ(0x4000u, libraries.begin()->Start);
  EXPECT_TRUE(TraceUtils::ParseMaps(&status, nullptr).empty());
}

TEST(TraceUtils, ThisProcessKeepsLiteralsButNotStackHeapOrWritableData)
{
  // Uses the real mappings of the running process, so the results depend on where the loader
  // placed each text.
  TraceUtils const& utils = *TraceUtils::Instance();
  char stackText[8] = "stack";
  std::string const heapText(100, 'h');
  EXPECT_TRUE(utils.IsPersistent(Literal));
  EXPECT_TRUE(utils.IsPersistent("another literal"));
  EXPECT_FALSE(utils.IsPersistent(stackText));
  EXPECT_FALSE(utils.IsPersistent(heapText.c_str()));
  EXPECT_FALSE(utils.IsPersistent(WritableStatic));
  EXPECT_TRUE(utils.IsPersistent(Literal));  // the answer never changes
}

TEST(TraceUtils, FilterStringRemovesLineBreaksAndTabs)
{
  struct Case
  {
    std::string text;
    std::string filtered;
    bool removed;
  } const cases[] = {
      {"a\tb\rc\nd", "abcd", true},
      {"plain text", "plain text", false},
      {"", "", false},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.filtered);
    // The output starts non-empty to show that FilterString replaces its content rather than
    // appending to it.
    std::string out = "previous";
    EXPECT_EQ(c.removed, TraceUtils::FilterString(c.text, out));
    EXPECT_EQ(c.filtered, out);
    std::string inPlace = c.text;
    // The in-place overload must give the same text and the same return value.
    EXPECT_EQ(c.removed, TraceUtils::FilterString(inPlace));
    EXPECT_EQ(c.filtered, inPlace);
  }
}

}  // namespace
