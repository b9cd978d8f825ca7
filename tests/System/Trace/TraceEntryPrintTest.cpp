/*
 * Checks the text a TraceEntry prints: the full stream line with its bar-separated header, the
 * shorter line printed to std::cout, and the header fields chosen by TraceEntryFilters switches.
 * It also covers how arguments format by type and how dropped arguments, bad formats and line
 * breaks are handled. Printed, Body and NewestEntry come from the test support header. Some tests
 * expect printing to report problems into the shared error buffer, which is a ring: ErrorCursor
 * notes its cursor before printing and ErrorRecordsSince measures how far the cursor moved
 * afterwards.
 */
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "System/Trace/Trace.h"
#include "System/Trace/TraceEntry.h"
#include "TraceTestSupport.h"

using VoSystem::TraceBuffer;
using VoSystem::TraceEntry;
using VoSystem::TraceEntryFilters;
using VoSystemTest::Body;
using VoSystemTest::NewestEntry;
using VoSystemTest::Printed;

namespace
{

// Counts the bar separators so that a layout test also pins the number of header fields: six in
// the stream line, four in the console line.
std::size_t Bars(std::string const& text)
{
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '|'));
}

std::size_t ErrorCursor()
{
  // Makes the error and critical buffers before ErrorBuffer() is read.
  TraceBuffer::CreateErrorAndCriticalBuffers();
  return TraceBuffer::ErrorBuffer()->Cursor();
}

std::size_t ErrorRecordsSince(std::size_t before)
{
  std::size_t const count = TraceBuffer::ErrorBuffer()->NumberEntries();
  // Adding count before subtracting keeps the unsigned difference from wrapping once the cursor
  // has passed the end of the ring. With 100 slots, before 99 and cursor 1, this gives (1 + 100 -
  // 99) % 100 = 2. The result is only right while fewer records than slots were added.
  return (TraceBuffer::ErrorBuffer()->Cursor() + count - before) % count;
}

TEST(TraceEntryPrint, StreamLineShowsWallTimeAndFunction)
{
  TraceEntry entry("Pfile", 128);
  // The expected location is the line of the Trace call just below, so these two lines must stay
  // together.
  int const line = __LINE__ + 1;
  entry.Trace(VO_CODE_LOCATION, "hello %d", 5);
  std::string const text = Printed(entry);
  // Fields in order: buffer name, thread name, a seconds.nanoseconds stamp, a wall clock time with
  // optional nanoseconds, file and line, function, then a space and the body.
  std::regex const layout(
      "Pfile\\|Unknown\\|[0-9]+\\.[0-9]{9}\\|[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{9})?\\|"
      "TraceEntryPrintTest:" +
      std::to_string(line) + "\\|TestBody\\| hello 5");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
  EXPECT_EQ(6u, Bars(text));
}

TEST(TraceEntryPrint, ConsoleLineOmitsWallTimeAndFunction)
{
  TraceEntry entry("Pfile", 128);
  int const line = __LINE__ + 1;
  entry.Trace(VO_CODE_LOCATION, "hello %s", "world");
  std::string text;
  {
    VoSystemTest::CoutCapture capture;
    // Printing to std::cout itself gives the console layout, so the capture stands in for reading
    // the terminal.
    entry.Print(std::cout);
    text = capture.Stop();
  }
  // The same as the stream line but without the wall clock time and the function, which leaves
  // four bars.
  std::regex const layout("Pfile\\|Unknown\\|[0-9]+\\.[0-9]{9}\\|TraceEntryPrintTest:" +
                          std::to_string(line) + "\\| hello world");
  EXPECT_TRUE(std::regex_match(text, layout)) << text;
  EXPECT_EQ(4u, Bars(text));
}

TEST(TraceEntryPrint, HeaderSwitchesChooseTheFields)
{
  // Each case pairs the seven switches with the whole line they must produce. From the cases, the
  // first switch shows the buffer name, the second and third the thread number and name, and the
  // last two the location and the function.
  struct Case
  {
    TraceEntryFilters filters;
    std::string pattern;
  } const cases[] = {
      {TraceEntryFilters(false, true, true, true, true, true, true), "Base: body"},
      {TraceEntryFilters(true, false, false, false, false, false, false), "Named\\| Base: body"},
      {TraceEntryFilters(true, true, true, false, false, false, false),
       "Named\\|[0-9]+\\|Unknown\\| Base: body"},
      {TraceEntryFilters(true, false, false, false, false, true, true),
       "Named\\|TraceEntryPrintTest:[0-9]+\\|TestBody\\| Base: body"},
  };
  for (auto const& c : cases)
  {
    SCOPED_TRACE(c.pattern);
    TraceEntry entry(
        boost::make_shared<TraceEntry::CommonValues>("Named", 64, c.filters, c.filters));
    entry.Trace(VO_CODE_LOCATION, "body");
    // The base string prints just before the body, separated by one space, whichever header fields
    // are shown.
    entry.BaseString("Base:");
    std::string const text = Printed(entry);
    EXPECT_TRUE(std::regex_match(text, std::regex(c.pattern))) << text;
  }
}

// An enum whose value is not its position, so the case below shows that an enum prints as its
// underlying number.
enum class Rotation : int
{
  Quarter = 90
};

TEST(TraceEntryPrint, ArgumentsPrintByTheirType)
{
  float const tenth = 0.1f;
  struct Case
  {
    std::string expected;
    std::string printed;
  };
  // Each case gets a fresh 128-byte entry. The strings are made while the array is built, before
  // the loop compares them.
  auto body = [](auto make)
  {
    TraceEntry entry("Args", 128);
    make(entry);
    return Body(entry);
  };
  // With no arguments the format prints unchanged, %% included. An unsigned char prints as its
  // character even under %d. A float prints in its shortest form under %s but with six decimals
  // under %f. ~0ul prints as the largest unsigned long, and a pointer prints in hexadecimal with
  // 0x.
  Case const cases[] = {
      {"%d and %%", body([](TraceEntry& e) { e.Trace(VO_CODE_LOCATION, "%d and %%"); })},
      {"A", body([](TraceEntry& e)
                 { e.Trace(VO_CODE_LOCATION, "%d", static_cast<unsigned char>(65)); })},
      {"90", body([](TraceEntry& e) { e.Trace(VO_CODE_LOCATION, "%d", Rotation::Quarter); })},
      {"0.1", body([&](TraceEntry& e) { e.Trace(VO_CODE_LOCATION, "%s", tenth); })},
      {"0.100000", body([&](TraceEntry& e) { e.Trace(VO_CODE_LOCATION, "%f", tenth); })},
      {"ff 007", body([](TraceEntry& e) { e.Trace(VO_CODE_LOCATION, "%x %03d", 255u, short(7)); })},
      {"-5 18446744073709551615",
       body([](TraceEntry& e) { e.Trace(VO_CODE_LOCATION, "%d %d", -5l, ~0ul); })},
      {"0x10", body(
                   [](TraceEntry& e) {
                     e.Trace(VO_CODE_LOCATION, "%s",
                             reinterpret_cast<void const*>(std::uintptr_t(16)));
                   })},
      {"1 2 3 4 5 6", body([](TraceEntry& e)
                           { e.Trace(VO_CODE_LOCATION, "%d %d %d %d %d %d", 1, 2, 3, 4, 5, 6); })},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.expected, c.printed);
  }
}

TEST(TraceEntryPrint, ArgumentsThatDidNotFitPrintAsDropped)
{
  // A 4-byte area holds only the first int. Each argument after it prints as <dropped>, and the
  // note is added once at the end.
  TraceEntry entry("Tiny", 4);
  entry.Trace(VO_CODE_LOCATION, "%d %d %d", 1, 2, 3);
  EXPECT_EQ("1 <dropped> <dropped> (Argument(s) have been dropped from this entry.)", Body(entry));
}

TEST(TraceEntryPrint, BadFormatsPrintTheFormatAndAreReportedTwice)
{
  struct Case
  {
    char const* name;
    int arguments;
  } const cases[] = {{"too few arguments", 1}, {"too many arguments", 2}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    TraceEntry entry("Bad", 64);
    // line + 3 is the Trace call in the first branch and line + 4 the one in the else branch; the
    // expected error text below depends on both offsets.
    int const line = __LINE__ + 3;
    // "too few arguments" traces two conversions with one argument; "too many arguments" traces
    // one conversion with two.
    if (c.arguments == 1)
    {
      entry.Trace(VO_CODE_LOCATION, c.arguments == 1 ? "%d of %d" : "%d", 1);
    }
    else
    {
      entry.Trace(VO_CODE_LOCATION, "only %d", 1, 2);
    }
    // The cursor is read after tracing and before printing, so only records made by Print are
    // counted.
    std::size_t const before = ErrorCursor();
    std::ostringstream stream;
    EXPECT_FALSE(entry.Print(stream));
    std::string const text = stream.str();
    std::string const format = c.arguments == 1 ? "%d of %d" : "only %d";
    EXPECT_NE(std::string::npos, text.find("|TestBody| (Bad Format) " + format)) << text;
    // The raw format is the last thing printed: no argument text follows it.
    EXPECT_EQ(text.size(), text.find(format) + format.size());

    // A bad format gives two error records: one naming the trace and its format and ending in "
    // ... ", then one starting with " ... due to: ".
    ASSERT_EQ(2u, ErrorRecordsSince(before));
    TraceBuffer const& error = *TraceBuffer::ErrorBuffer();
    std::size_t const count = error.NumberEntries();
    // The cursor is one past the newest record, so the slot two back holds the first record of the
    // pair. Adding count first keeps the index from going below zero.
    auto const& first =
        static_cast<TraceEntry const&>(*error.Slot((error.Cursor() + count - 2) % count));
    EXPECT_EQ("Failed to print trace made from TraceEntryPrintTest:" +
                  std::to_string(c.arguments == 1 ? line : line + 4) + "|TestBody (" + format +
                  ") ... ",
              Body(first));
    EXPECT_EQ(0u, Body(NewestEntry(error)).find(" ... due to: "));
  }
}

TEST(TraceEntryPrint, LineBreaksAndTabsAreFilteredAndReportedAtEveryPrint)
{
  TraceEntry format("Filter", 64);
  format.Trace(VO_CODE_LOCATION, "a\tb\n%d", 1);
  std::size_t before = ErrorCursor();
  // Body prints the entry each time, and each print filters and reports again, so two calls give
  // two records.
  EXPECT_EQ("ab1", Body(format));
  EXPECT_EQ("ab1", Body(format));
  EXPECT_EQ(2u, ErrorRecordsSince(before));
  EXPECT_NE(std::string::npos,
            Body(NewestEntry(*TraceBuffer::ErrorBuffer()))
                .find("had escape characters (\\n\\t\\r) filtered from the format string."));

  TraceEntry argument("Filter", 64);
  // A filtered argument is reported with its own message, once for the single print.
  argument.Trace(VO_CODE_LOCATION, "[%s]", std::string("x\r\ny"));
  before = ErrorCursor();
  EXPECT_EQ("[xy]", Body(argument));
  EXPECT_EQ(1u, ErrorRecordsSince(before));
  EXPECT_NE(
      std::string::npos,
      Body(NewestEntry(*TraceBuffer::ErrorBuffer())).find("filtered from one of the arguments."));
}

TEST(TraceEntryPrint, ThreadNumberPrecedesTheName)
{
  TraceEntryFilters const numbered(true, true, true, false, false, false, false);
  TraceEntry entry(boost::make_shared<TraceEntry::CommonValues>("T", 16, numbered, numbered));
  entry.Trace(VO_CODE_LOCATION, "x");
  // The number is given only after tracing, yet it still prints, between the buffer name and the
  // thread name.
  entry.Header().Thread().InitializeNumber();
  std::string const expected =
      "T|" + std::to_string(entry.Header().Thread().Number()) + "|Unknown| x";
  EXPECT_EQ(expected, Printed(entry));
}

}  // namespace
