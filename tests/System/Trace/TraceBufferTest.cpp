/*
 * Tests TraceBuffer rings. Entries traced into a named buffer are recorded in its ring. When the
 * buffer has links, they are also copied by level into the shared Critical and Error buffers, and
 * each printed entry advances the TracePrinter's print key. Each test measures effects by taking a
 * Snapshot first, then comparing cursor movement modulo the ring size and the change in print key.
 * Later tests read configuration from program options. Because that configuration is fixed for a
 * process once the option store is ready, each check runs in a death-test child. There it gathers
 * failures in Checks and reports them through its exit code.
 */
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "System/Trace/Trace.h"
#include "System/Trace/TracePrinter.h"
#include "System/Utilities/ProgramOptions.h"
#include "TraceTestSupport.h"

using VoSystem::Trace;
using VoSystem::TraceBuffer;
using VoSystem::TraceBufferBase;
using VoSystem::TraceEntry;
using VoSystem::TraceFilters;
using VoSystem::TraceLevel;
using VoSystemTest::Body;
using VoSystemTest::NewestEntry;
using VoSystemTest::PrintedBodies;

namespace
{

// How far a ring's cursor moved.
std::size_t Moved(TraceBufferBase const& buffer, std::size_t before)
{
  // Adding NumberEntries keeps the unsigned subtraction from wrapping. For example, with 10
  // entries, before 9 and cursor 0, the result is (0 + 10 - 9) % 10 = 1. A move of a full ring or
  // more cannot be seen.
  return (buffer.Cursor() + buffer.NumberEntries() - before) % buffer.NumberEntries();
}

struct Counters
{
  std::size_t own;
  std::size_t critical;
  std::size_t error;
  std::uint32_t printKey;
};

Counters Snapshot(TraceBufferBase const& buffer)
{
  // Takes the cursors of the given buffer, Critical and Error, and the next print key, all before
  // a trace.
  return {buffer.Cursor(), TraceBuffer::CriticalBuffer()->Cursor(),
          TraceBuffer::ErrorBuffer()->Cursor(), VoSystem::TracePrinter::Instance()->NextPrintKey()};
}

struct RouteCase
{
  TraceLevel level;
  std::size_t own;
  std::size_t critical;
  std::size_t error;
  std::uint32_t printed;
};

TEST(TraceBuffer, EntriesAreRoutedByLevel)
{
  Trace handle("RouteTest", 10);
  TraceBuffer& buffer = handle.Buffer();
  // Expected routing with the handle's filters: Debug and Detail are not recorded, and Info is
  // recorded but not printed. Notice and above are also printed. Critical is copied only into
  // Critical, and Error only into Error.
  RouteCase const cases[] = {
      {TraceLevel::Debug, 0, 0, 0, 0},    {TraceLevel::Detail, 0, 0, 0, 0},
      {TraceLevel::Info, 1, 0, 0, 0},     {TraceLevel::Notice, 1, 0, 0, 1},
      {TraceLevel::Critical, 1, 1, 0, 1}, {TraceLevel::Error, 1, 0, 1, 1},
  };
  for (RouteCase const& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.level));
    Counters const before = Snapshot(buffer);
    buffer.Trace(c.level, VO_CODE_LOCATION, "routed %d", static_cast<int>(c.level));
    EXPECT_EQ(c.own, Moved(buffer, before.own));
    EXPECT_EQ(c.critical, Moved(*TraceBuffer::CriticalBuffer(), before.critical));
    EXPECT_EQ(c.error, Moved(*TraceBuffer::ErrorBuffer(), before.error));
    // The print keys are unsigned, so their difference stays correct even if the key wraps around.
    EXPECT_EQ(c.printed, VoSystem::TracePrinter::Instance()->NextPrintKey() - before.printKey);
  }
  // The copy belongs to the target: its name and its own entry size.
  std::string const copied =
      VoSystemTest::Printed(const_cast<TraceEntry&>(NewestEntry(*TraceBuffer::ErrorBuffer())));
  EXPECT_EQ(0u, copied.find("Error|"));
  EXPECT_NE(std::string::npos, copied.find("| routed 5"));
}

TEST(TraceBuffer, RingKeepsTheNewestEntries)
{
  Trace handle("RingTest", 3);
  TraceBuffer& buffer = handle.Buffer();
  for (char const* text : {"A", "B", "C", "D"})
  {
    buffer.Trace(TraceLevel::Info, VO_CODE_LOCATION, "%s", text);
  }
  // With room for three entries, A is overwritten by D. The ring reads back oldest first.
  EXPECT_EQ((std::vector<std::string>{"B", "C", "D"}), PrintedBodies(buffer));
  EXPECT_EQ(1u, buffer.Cursor());  // the slot of B, the oldest
}

TEST(TraceBuffer, BufferWithoutLinksCopiesNothing)
{
  // The two false arguments are expected to give a buffer with no Critical or Error link, as the
  // HasCriticalLink and HasErrorLink checks confirm.
  boost::shared_ptr<TraceBuffer> buffer =
      TraceBuffer::Create("Unlinked", 5, 64, TraceBufferBase::PrintFirst, false, false,
                          TraceFilters::DefaultTraceFilters());
  EXPECT_FALSE(buffer->HasCriticalLink());
  EXPECT_FALSE(buffer->HasErrorLink());
  Counters const before = Snapshot(*buffer);
  buffer->Trace(TraceLevel::Critical, VO_CODE_LOCATION, "critical");
  buffer->Trace(TraceLevel::Error, VO_CODE_LOCATION, "error");
  // Both entries are recorded and printed in the buffer's own ring, and nothing is copied
  // elsewhere.
  EXPECT_EQ(2u, Moved(*buffer, before.own));
  EXPECT_EQ(0u, Moved(*TraceBuffer::CriticalBuffer(), before.critical));
  EXPECT_EQ(0u, Moved(*TraceBuffer::ErrorBuffer(), before.error));
  EXPECT_EQ(2u, VoSystem::TracePrinter::Instance()->NextPrintKey() - before.printKey);
}

TEST(TraceBuffer, ErrorEntryTracedIntoErrorIsRecordedOnce)
{
  TraceBuffer& error = *TraceBuffer::ErrorBuffer();
  Counters const before = Snapshot(error);
  // Tracing straight into Error records one entry, not an extra copy of itself, and prints it
  // once.
  error.Trace(TraceLevel::Error, VO_CODE_LOCATION, "direct");
  EXPECT_EQ(1u, Moved(error, before.error));
  EXPECT_EQ(0u, Moved(*TraceBuffer::CriticalBuffer(), before.critical));
  EXPECT_EQ(1u, VoSystem::TracePrinter::Instance()->NextPrintKey() - before.printKey);
}

TEST(TraceBuffer, FilledEntriesAreRecordedWhateverTheirLevel)
{
  Trace handle("CopyTest", 4);
  TraceEntry entry("Exception", 2048);
  entry.Trace(VO_CODE_LOCATION, "message %d", 7);
  Counters const before = Snapshot(handle.Buffer());
  // An entry filled in advance is recorded even at Debug level, but it is not printed.
  handle.Buffer().Trace(TraceLevel::Debug, entry);
  EXPECT_EQ(1u, Moved(handle.Buffer(), before.own));
  EXPECT_EQ(0u, VoSystem::TracePrinter::Instance()->NextPrintKey() - before.printKey);
  EXPECT_EQ("message 7", Body(NewestEntry(handle.Buffer())));
}

TEST(TraceBuffer, ConcurrentTracesAndDumpsLoseNoConsoleLine)
{
  Trace handle("Concurrent", 50);
  int const threads = 4;
  int const traces = 500;
  // Four threads each trace 500 Notice entries while a fifth dumps every buffer into a discarded
  // stream. Both the print-key change and the count of "Concurrent|" lines on the captured console
  // must equal 4 * 500 = 2000.
  std::uint32_t const before = VoSystem::TracePrinter::Instance()->NextPrintKey();
  VoSystemTest::CoutCapture capture;
  std::vector<boost::thread> workers;
  for (int t = 0; t < threads; ++t)
  {
    workers.emplace_back(
        [&handle, t]
        {
          for (int i = 0; i < traces; ++i)
          {
            handle.Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "thread %d trace %d", t, i);
          }
        });
  }
  boost::thread dumper(
      []
      {
        for (int i = 0; i < 20; ++i)
        {
          std::ostringstream sink;
          TraceBufferBase::DumpBuffers(sink);
        }
      });
  for (boost::thread& worker : workers)
  {
    worker.join();
  }
  dumper.join();
  std::string const text = capture.Stop();
  EXPECT_EQ(static_cast<std::uint32_t>(threads * traces),
            VoSystem::TracePrinter::Instance()->NextPrintKey() - before);
  std::size_t lines = 0;
  // Each search starts one past the previous match, so every occurrence is counted once.
  for (std::size_t at = text.find("Concurrent|"); at != std::string::npos;
       at = text.find("Concurrent|", at + 1))
  {
    ++lines;
  }
  EXPECT_EQ(static_cast<std::size_t>(threads * traces), lines);
}

std::size_t RegisteredWithName(std::string const& name)
{
  // The registry mutex is held while iterating. Entries are weak, and those whose buffer is gone
  // are skipped.
  boost::mutex::scoped_lock lock(TraceBufferBase::BufferRegistryMutex());
  std::size_t found = 0;
  for (auto const& entry : TraceBufferBase::Registry())
  {
    boost::shared_ptr<TraceBufferBase> buffer = entry.second.lock();
    if (buffer && name == buffer->Name())
    {
      ++found;
    }
  }
  return found;
}

TEST(TraceBuffer, HandlesOfOneNameMakeSeparateRegisteredBuffers)
{
  {
    Trace first("Twice");
    Trace second("Twice");
    EXPECT_NE(&first.Buffer(), &second.Buffer());
    EXPECT_EQ(2u, RegisteredWithName("Twice"));
    // A copied handle shares its source's buffer. Once all three handles are gone, no buffer with
    // that name is expected in the registry.
    Trace copy(first);
    EXPECT_EQ(&first.Buffer(), &copy.Buffer());
  }
  EXPECT_EQ(0u, RegisteredWithName("Twice"));
}

// ---------------------------------------------------------------------------------------
// Configuration is fixed for a process once the option store is ready, so every check
// runs in a child process of its own.

struct Checks
{
  // Failures are collected rather than passed to gtest, because the child reports only through its
  // exit code.
  std::vector<std::string> failures;
  void Expect(bool condition, std::string const& what)
  {
    if (!condition)
    {
      failures.push_back(what);
    }
  }
  [[noreturn]] void Finish()
  {
    for (std::string const& failure : failures)
    {
      std::cerr << "check failed: " << failure << std::endl;
    }
    // The child exits with 0 only when every check passed, which is what EXPECT_EXIT demands.
    std::exit(failures.empty() ? 0 : 1);
  }
};

bool Records(Trace& handle, TraceLevel level)
{
  // A filtered-out level leaves the cursor where it was, so any movement means the entry was
  // recorded.
  std::size_t const before = handle.Buffer().Cursor();
  handle.Buffer().Trace(level, VO_CODE_LOCATION, "probe");
  return handle.Buffer().Cursor() != before;
}

void SetupCommandLine(std::vector<char const*> arguments)
{
  // The program name is put first as argv[0]. arguments is a by-value copy, so the caller's list
  // is unchanged.
  arguments.insert(arguments.begin(), "SystemTests");
  VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

[[noreturn]] void ConfiguredBuffers()
{
  Checks checks;
  // Made before SetupCommandLine, so this buffer cannot read the Early keys even though a later
  // one does.
  Trace early("Early");
  SetupCommandLine(
      {"--VoSystem.Trace.LoadConfig", "--VoSystem.Trace.Early.IncludeLevel=0",
       "--VoSystem.Trace.CfgOn.IncludeLevel=0", "--VoSystem.Trace.Loud.ConsoleLevel=7",
       "--VoSystem.Trace.NoCritical.CriticalLevel=5", "--VoSystem.Trace.Archive.NumberEntries=3",
       "--VoSystem.Trace.Archive.BufferSize=16", "--VoSystem.Trace.Empty.NumberEntries=0"});
  checks.Expect(!Records(early, TraceLevel::Detail), "a buffer made before set-up reads no keys");
  Trace later("Early");
  checks.Expect(Records(later, TraceLevel::Detail), "a buffer made after set-up reads its keys");

  Trace configured("CfgOn");
  checks.Expect(Records(configured, TraceLevel::Debug), "include level 0 records level 0");
  // Configured thresholds give the buffer its own filter set. RestoreDefaultTraceFilters leaves
  // that set alone; only ResetFilters brings back the defaults, under which Detail is not
  // recorded.
  checks.Expect(configured.Buffer().Filters().get() != TraceFilters::DefaultTraceFilters().get(),
                "configured thresholds make a private set");
  TraceFilters::RestoreDefaultTraceFilters();
  checks.Expect(Records(configured, TraceLevel::Debug), "restoring defaults leaves a private set");
  configured.Buffer().ResetFilters();
  checks.Expect(!Records(configured, TraceLevel::Detail), "after ResetFilters the defaults hold");

  // A console level of 7 is out of range, so the buffer keeps the shared default set.
  Trace loud("Loud");
  checks.Expect(loud.Buffer().Filters().get() == TraceFilters::DefaultTraceFilters().get(),
                "a level above 5 is ignored and the default set kept");

  // With critical level 5 for this buffer, neither the Critical entry nor the Error entry reaches
  // the Critical buffer.
  Trace noCritical("NoCritical");
  std::size_t const critical = TraceBuffer::CriticalBuffer()->Cursor();
  noCritical.Buffer().Trace(TraceLevel::Critical, VO_CODE_LOCATION, "four");
  noCritical.Buffer().Trace(TraceLevel::Error, VO_CODE_LOCATION, "five");
  checks.Expect(TraceBuffer::CriticalBuffer()->Cursor() == critical,
                "critical level 5 copies nothing into Critical");

  // Two rounds show that a second buffer of the same name also takes the configured 3 entries of
  // 16 bytes, over the 100 and 128 passed to the constructor.
  for (int i = 0; i < 2; ++i)
  {
    Trace archive("Archive", 100, 128);
    checks.Expect(archive.Buffer().NumberEntries() == 3, "configured entry count");
    checks.Expect(archive.Buffer().BytesPerEntry() == 16, "configured entry size");
  }

  // An entry count of 0 is refused, so the constructor's 7 holds, and a message containing
  // "refused" is traced into the buffer.
  Trace empty("Empty", 7);
  checks.Expect(empty.Buffer().NumberEntries() == 7, "an entry count of 0 is refused");
  checks.Expect(Body(NewestEntry(empty.Buffer())).find("refused") != std::string::npos,
                "the refusal is traced");
  checks.Finish();
}

[[noreturn]] void UnconfiguredBuffers()
{
  Checks checks;
  // Without the LoadConfig switch, the per-buffer key is not applied.
  SetupCommandLine({"--VoSystem.Trace.CfgOff.IncludeLevel=0"});
  Trace off("CfgOff");
  checks.Expect(!Records(off, TraceLevel::Detail), "keys are ignored without the switch");
  checks.Expect(off.Buffer().Filters().get() == TraceFilters::DefaultTraceFilters().get(),
                "the default set is shared");
  checks.Finish();
}

TEST(TraceBufferConfigDeathTest, KeysApplyToBuffersMadeAfterSetUpWithTheSwitchOn)
{
  // The threadsafe style starts the child by running the test binary again, rather than by forking
  // a process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any stderr output, so only the exit code decides the result.
  EXPECT_EXIT(ConfiguredBuffers(), testing::ExitedWithCode(0), "");
}

TEST(TraceBufferConfigDeathTest, KeysAreIgnoredWithTheSwitchOff)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UnconfiguredBuffers(), testing::ExitedWithCode(0), "");
}

}  // namespace
