/*
 * Checks TracePrinter, which takes queued trace entries and writes each one as a line to standard
 * output. The tests cover the key sequence and order across the key wrap and across threads. They
 * also cover one write per line, behaviour after Stop, entries whose buffer slot is reused,
 * entries whose printing throws, and lines traced just before the process exits. Output is caught
 * with CoutCapture and filtered by line prefix, since other components may print at the same time.
 * Drain waits up to Patience for the queue to empty.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "System/Threading/ThreadNameLookup.h"
#include "System/Trace/Trace.h"
#include "System/Trace/TracePrinter.h"
#include "TraceTestSupport.h"
#include "support/Waiting.h"

using VoSystem::InvalidTracePrintKey;
using VoSystem::Trace;
using VoSystem::TraceBuffer;
using VoSystem::TraceEntry;
using VoSystem::TraceLevel;
using VoSystem::TracePrinter;
using VoSystemTest::Body;
using VoSystemTest::CoutCapture;
using VoSystemTest::NewestEntry;

namespace
{

// How long Drain may wait before a test treats the printer as stuck.
boost::posix_time::time_duration const Patience = VoTest::LastGuardTime();

// The lines of a text; with a prefix only those that start with it (other components may
// print while a test captures the output).
std::vector<std::string> LinesOf(std::string const& text, std::string const& prefix = "")
{
  // Only lines ended by a newline are returned; a trailing piece without one is left out. An empty
  // prefix matches every line.
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1)
  {
    std::string line = text.substr(start, end - start);
    if (line.compare(0, prefix.size(), prefix) == 0)
    {
      lines.push_back(line);
    }
  }
  return lines;
}

bool PrinterEndsWith(std::string const& text, std::string const& end)
{
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(TracePrinter, KeysSkipTheInvalidKey)
{
  // From 0xFFFFFFFE the next key is 0, and the test checks that this result is not
  // InvalidTracePrintKey.
  EXPECT_EQ(1u, TracePrinter::AdvanceKey(0));
  EXPECT_EQ(0xFFFFFFFEu, TracePrinter::AdvanceKey(0xFFFFFFFDu));
  EXPECT_EQ(0u, TracePrinter::AdvanceKey(0xFFFFFFFEu));
  EXPECT_NE(InvalidTracePrintKey, TracePrinter::AdvanceKey(0xFFFFFFFEu));
}

TEST(TracePrinter, PrintsEveryEntryAcrossTheKeyWrap)
{
  CoutCapture capture;
  {
    // Starting two keys before the wrap makes the three entries straddle it.
    TracePrinter printer(0xFFFFFFFEu);
    for (int i = 0; i < 3; ++i)
    {
      TraceEntry entry("Wrap", 64);
      entry.Trace(VO_CODE_LOCATION, "entry %d", i);
      // The entry is destroyed at the end of each pass, before it is printed, so the queue must
      // hold its own copy.
      printer.QueueTraceEntry(entry);
    }
    // Waits for all three lines before the next key is read. The printer is then destroyed at the
    // end of this block, before the capture stops.
    EXPECT_TRUE(printer.Drain(Patience));
    EXPECT_EQ(2u, printer.NextPrintKey());  // keys 0xFFFFFFFE, 0 and 1 were used
  }
  std::vector<std::string> const lines = LinesOf(capture.Stop(), "Wrap|");
  ASSERT_EQ(3u, lines.size());
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(0u, lines[i].find("Wrap|"));
    EXPECT_TRUE(PrinterEndsWith(lines[i], "| entry " + std::to_string(i))) << lines[i];
  }
}

// The program's threads write to standard output as well: a line written in parts could be
// cut by theirs.
TEST(TracePrinter, EachLineIsOneWrite)
{
  CoutCapture capture;
  {
    TracePrinter printer;
    TraceEntry entry("Whole", 64);
    entry.Trace(VO_CODE_LOCATION, "one line");
    printer.QueueTraceEntry(entry);
    EXPECT_TRUE(printer.Drain(Patience));
  }
  capture.Stop();
  // Writes() lists each separate write to standard output. The line must be one of them, whole and
  // with its newline.
  std::vector<std::string> const writes = capture.Writes();
  auto const line = std::find_if(writes.begin(), writes.end(),
                                 [](std::string const& write)
                                 { return write.find("one line") != std::string::npos; });
  ASSERT_NE(writes.end(), line);
  EXPECT_EQ(0u, line->find("Whole|")) << *line;
  EXPECT_TRUE(PrinterEndsWith(*line, "| one line\n")) << *line;
}

TEST(TracePrinter, AfterStopNothingIsPrinted)
{
  CoutCapture capture;
  TracePrinter printer;
  printer.Stop();
  std::vector<boost::shared_ptr<VoSystem::TraceEntryBase>> batch;
  // After Stop, FillOrWait returns false instead of waiting for entries.
  EXPECT_FALSE(printer.FillOrWait(batch));
  TraceEntry entry("Stopped", 64);
  entry.Trace(VO_CODE_LOCATION, "never printed");
  printer.QueueTraceEntry(entry);
  // Nothing queued after Stop is printed, so Drain gives up after its 50 ms.
  EXPECT_FALSE(printer.Drain(boost::posix_time::milliseconds(50)));
  // A second Stop is allowed.
  EXPECT_NO_THROW(printer.Stop());
  EXPECT_EQ(std::string::npos, capture.Stop().find("never printed"));
}

TEST(TracePrinter, LinesFollowTheOrderOfQueueingAcrossThreads)
{
  Trace handle("Threads", 10);
  CoutCapture capture;
  for (char const* name : {"WorkerA", "WorkerB", "WorkerC"})
  {
    boost::thread worker(
        [&handle, name]
        {
          // The registered name is what prints as the thread name; it is removed before the thread
          // ends.
          VoSystem::ThreadNameLookup::Instance()->RegisterThisThreadName(name);
          handle.Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "from %s", name);
          VoSystem::ThreadNameLookup::Instance()->UnregisterThisThreadName();
        });
    // Joining each worker before starting the next fixes the order in which the three entries are
    // queued.
    worker.join();
  }
  std::vector<std::string> const lines = LinesOf(capture.Stop(), "Threads|");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0u, lines[0].find("Threads|WorkerA|"));
  EXPECT_TRUE(PrinterEndsWith(lines[0], "| from WorkerA"));
  EXPECT_TRUE(PrinterEndsWith(lines[1], "| from WorkerB"));
  EXPECT_TRUE(PrinterEndsWith(lines[2], "| from WorkerC"));
}

TEST(TracePrinter, QueuedEntryKeepsItsContentWhenTheSlotIsReused)
{
  // A one-slot buffer: the second trace overwrites the slot that the first was queued from.
  Trace handle("Overwrite", 1);
  CoutCapture capture;
  handle.Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "first %s", std::string("kept"));
  handle.Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "second");
  std::string const text = capture.Stop();
  // The printed line still shows the first trace, so the queued copy was taken before the slot was
  // reused. The Info trace does not print, although the slot now holds it.
  EXPECT_NE(std::string::npos, text.find("| first kept\n"));
  EXPECT_EQ(std::string::npos, text.find("second"));
  EXPECT_EQ("second", Body(NewestEntry(handle.Buffer())));
}

// An entry whose printing fails, as a broken stream or clock would make it fail.
class FailingEntry : public VoSystem::TraceEntryBase
{
public:
  void Clear() override { TraceEntryBase::Clear(); }
  bool Valid() const override { return true; }
  boost::shared_ptr<TraceEntryBase> Clone() const override
  {
    // Returns a copy so that the entry can be queued like any other.
    return boost::make_shared<FailingEntry>(*this);
  }
  bool Print(std::ostream&) override { throw std::runtime_error("boom"); }
};

TEST(TracePrinter, AFailingEntryIsReportedAndPrintingGoesOn)
{
  // The printer reports the failure into the error buffer, which must exist first.
  TraceBuffer::CreateErrorAndCriticalBuffers();
  Trace handle("AfterFailure", 10);
  CoutCapture capture;
  // Queued straight into the shared printer. Its Print throws, and the trace after it must still
  // print.
  TracePrinter::Instance()->QueueTraceEntry(FailingEntry());
  handle.Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "still printed");
  std::string const text = capture.Stop();
  EXPECT_NE(std::string::npos, text.find("| still printed\n"));
  // The exception message is printed as a line of its own and is also stored in the error buffer
  // under the printer's thread name.
  EXPECT_NE(std::string::npos, text.find("| TracePrinter could not print an entry: boom\n"));

  TraceEntry const& report = NewestEntry(*TraceBuffer::ErrorBuffer());
  EXPECT_EQ("TracePrinter could not print an entry: boom", Body(report));
  EXPECT_EQ("TracePrinter", report.Header().Thread().Name());
}

// Run as a child process by the next test: traces and ends the process at once.
TEST(TracePrinterExitChild, TraceThenExit)
{
  // Skips unless the next test started this process with the variable set.
  if (std::getenv("VO_TRACE_EXIT_CHILD") == nullptr)
  {
    GTEST_SKIP() << "runs only as the child process of LinesTracedJustBeforeExitArePrinted";
  }
  Trace handle("ExitChild", 10);
  for (int i = 0; i < 300; ++i)
  {
    handle.Buffer().Trace(TraceLevel::Notice, VO_CODE_LOCATION, "exit line %d", i);
  }
  // std::exit skips the destructor of handle, so the lines still queued at this point must be
  // printed by work done at exit.
  std::exit(0);
}

TEST(TracePrinter, LinesTracedJustBeforeExitArePrinted)
{
  std::vector<char> self(4096, '\0');
  // readlink does not end the path with a zero; the zeroed buffer and size - 1 keep one in place.
  ssize_t const length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  ASSERT_GT(length, 0);
  // Runs only the child test, with the variable set. Standard error is discarded so that only
  // standard output is read.
  std::string const command = "VO_TRACE_EXIT_CHILD=1 '" + std::string(self.data()) +
                              "' --gtest_filter=TracePrinterExitChild.TraceThenExit 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;)
  {
    output.append(buffer, got);
  }
  // pclose gives 0 only when the child exited with code 0.
  EXPECT_EQ(0, pclose(pipe));

  int next = 0;
  // The child's lines must arrive in order, numbered from 0, and all 300 must be present.
  for (std::string const& line : LinesOf(output))
  {
    if (line.find("ExitChild|") == 0)
    {
      EXPECT_TRUE(PrinterEndsWith(line, "| exit line " + std::to_string(next))) << line;
      ++next;
    }
  }
  EXPECT_EQ(300, next);
}

}  // namespace
