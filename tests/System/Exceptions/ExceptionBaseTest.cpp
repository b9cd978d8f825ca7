// The exception base: what() text, the records in "Exception", the recursive-exception
// line and the core switch.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <boost/chrono.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Exceptions/ExceptionOptions.h"
#include "System/Exceptions/ExceptionRecords.h"
#include "System/Trace/TracePrinter.h"
#include "System/Utilities/Assert.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/ExceptionKinds.h"
#include "support/Waiting.h"

namespace
{

using ::testing::MatchesRegex;
using VoSystem::CodeLocation;
using VoSystem::ExceptionBase;
using VoSystemTest::ExceptionCursor;
using VoSystemTest::LatestExceptionRecords;
using VoSystemTest::RecordsSince;
using VoSystemTest::StreamLinePattern;

using VoTest::AssertException;
using VoTest::DefaultException;
using VoTest::ReconException;

// Death-test children run the test binary anew, so each starts with a fresh option store.
void UseFreshProcessForDeathTests()
{
  // With the threadsafe style, gtest starts the test binary again for each death test and runs
  // only that test's statement in the child, rather than forking the parent's current state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// A child that aborts must not leave a core file behind.
void NoCoreFile()
{
  // A soft and hard limit of zero for RLIMIT_CORE stops a core file being written when the child
  // ends by SIGABRT. The result of setrlimit is not checked.
  struct rlimit const none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// Death-test children start with a store whose command line is not set up yet.
void SetUpCommandLine(std::vector<std::string> const& arguments)
{
  // The first element stands in the program-name slot, so the given arguments start at index 1, as
  // they would in a real argv.
  std::vector<char const*> argv(1, "SystemTests");
  for (std::string const& argument : arguments)
  {
    // The pointers point into the caller's strings, which outlive this call, so argv stays valid
    // while SetupCommandLine reads it.
    argv.push_back(argument.c_str());
  }
  VoSystem::ProgramOptions().SetupCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Shows the two latest records of "Exception" on the error stream, then aborts: lets a
// death test see what was recorded before the process ended.
void ReportRecordsAndAbort()
{
  // Indexes 0 and 1 without checking, so at least two records must exist. Index 0 is the older
  // "occurred at" record and index 1 the message record.
  std::vector<std::string> const records = LatestExceptionRecords(2);
  std::cerr << "records: " << records[0] << " || " << records[1] << std::endl;
  // std::abort raises SIGABRT, which the core death tests expect through KilledBySignal.
  std::abort();
}

TEST(ExceptionBaseTest, RecordsNameAndSiteThenTheMessageCarryingTheThrowSite)
{
  // The cursor is taken before the throw so that RecordsSince counts only the records this one
  // exception writes.
  std::size_t const before = ExceptionCursor();
  CodeLocation const site = VO_CODE_LOCATION;
  std::string what;
  try
  {
    // The trailing false is the core-request flag, which CoreRequested reports below.
    throw ReconException(site, "Param with key %s not found.", std::string("NumChannels"), false);
  }
  catch (ExceptionBase const& error)
  {
    what = error.what();
    EXPECT_STREQ("ReconException", error.Name());
    EXPECT_FALSE(error.CoreRequested());
  }

  // ASSERT rather than EXPECT, because the indexing into records below needs both entries to
  // exist.
  ASSERT_EQ(2u, RecordsSince(before));
  std::vector<std::string> const records = LatestExceptionRecords(2);
  std::string const siteText =
      "ExceptionBaseTest:" + std::to_string(site.LineNumber()) + ":TestBody";
  // The first record is written from ExceptionBase's HandleAction. It names the kind and the throw
  // site instead of carrying the message.
  EXPECT_THAT(records[0],
              MatchesRegex(StreamLinePattern("Exception", "ExceptionBase", -1, "HandleAction",
                                             "ReconException occurred at " + siteText)));
  std::string const message =
      StreamLinePattern("Exception", "ExceptionBaseTest", site.LineNumber(), "TestBody",
                        "Recon error occurred: Param with key NumChannels not found.");
  // what() is the whole message record. Its header carries the throw site's line and function,
  // followed by the kind's text "Recon error occurred: " and the formatted message.
  EXPECT_THAT(what, MatchesRegex(message));
  // The ring copy is the message entry itself: same time stamp, thread and text.
  EXPECT_EQ(what, records[1]);
}

// The message alone, for a reader that puts it after a text of its own: no record fields and
// no kind's error text in front.
TEST(ExceptionBaseTest, MessageIsTheTextWithoutTheRecordFieldsAndTheKindsText)
{
  try
  {
    throw ReconException(VO_CODE_LOCATION, "Param with key %s not found.",
                         std::string("NumChannels"), false);
  }
  catch (ExceptionBase const& error)
  {
    // Message holds only the formatted text, so what() is the record header, then the kind's text,
    // then exactly this string.
    EXPECT_EQ("Param with key NumChannels not found.", error.Message());
    EXPECT_THAT(error.what(), ::testing::EndsWith("Recon error occurred: " + error.Message()));
  }
  try
  {
    throw DefaultException(VO_CODE_LOCATION, "plain", false);
  }
  catch (ExceptionBase const& error)
  {
    // With no format arguments, the text is kept as given.
    EXPECT_EQ("plain", error.Message());
  }
}

TEST(ExceptionBaseTest, BothRecordsReachTheConsoleInOrder)
{
  ::testing::internal::CaptureStdout();
  CodeLocation const site = VO_CODE_LOCATION;
  try
  {
    throw DefaultException(site, "console check %d", 42, false);
  }
  catch (ExceptionBase const&)
  {
  }
  // Console output goes through TracePrinter, so it is drained before the capture ends. Otherwise
  // the two lines might not yet be in the captured text.
  bool const drained = VoSystem::TracePrinter::Instance()->Drain(VoTest::LastGuardTime());
  std::string const output = ::testing::internal::GetCapturedStdout();
  // Checked only after GetCapturedStdout, so the capture is always ended even when draining fails.
  ASSERT_TRUE(drained);

  std::vector<std::string> lines;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);)
  {
    // Only lines of the "Exception" buffer are kept, since other output can come between them.
    if (line.compare(0, 10, "Exception|") == 0)
    {
      lines.push_back(line);
    }
  }
  // Earlier output may leave older Exception lines, so the newest two are taken as this
  // exception's pair, in write order.
  ASSERT_GE(lines.size(), 2u) << output;
  std::string const siteText =
      "ExceptionBaseTest:" + std::to_string(site.LineNumber()) + ":TestBody";
  EXPECT_THAT(lines[lines.size() - 2],
              MatchesRegex(VoSystemTest::ConsoleLinePattern("Exception", "ExceptionBase", -1,
                                                            "Exception occurred at " + siteText)));
  // DefaultException's text is "BaseException Error:" followed by two spaces before the message,
  // and the pattern must keep both spaces.
  EXPECT_THAT(lines[lines.size() - 1], MatchesRegex(VoSystemTest::ConsoleLinePattern(
                                           "Exception", "ExceptionBaseTest", site.LineNumber(),
                                           "BaseException Error:  console check 42")));
}

TEST(ExceptionBaseTest, DefaultMadeExceptionRecordsOneEntryAndHasNoText)
{
  std::size_t const before = ExceptionCursor();
  // Even a default-made exception writes its "occurred at" record, with an unknown site printed as
  // "Unknown:0:Unknown", while its what() stays empty.
  ExceptionBase const error;
  EXPECT_STREQ("", error.what());
  EXPECT_STREQ("Exception", error.Name());
  EXPECT_FALSE(error.CoreRequested());
  ASSERT_EQ(1u, RecordsSince(before));
  EXPECT_THAT(LatestExceptionRecords(1)[0],
              MatchesRegex(StreamLinePattern("Exception", "ExceptionBase", -1, "HandleAction",
                                             "Exception occurred at Unknown:0:Unknown")));
}

TEST(ExceptionBaseTest, CopiesShareTheTextAndTheSite)
{
  CodeLocation const site = VO_CODE_LOCATION;
  ReconException const original(site, "value %d", 3, false);
  // The copy must report the same text and location, which is checked through both the line and
  // the file name.
  ReconException const copy(original);
  EXPECT_STREQ(original.what(), copy.what());
  EXPECT_EQ(site.LineNumber(), copy.Location().LineNumber());
  EXPECT_STREQ(site.FileName(), copy.Location().FileName());
}

// A message entry whose recording itself fails with an exception of the family.
class FailingRecordEntry : public VoSystem::ExceptionTraceEntryBase
{
public:
  // Ignores the location, so nothing of the throw site enters this entry's text.
  void Location(CodeLocation const&) override {}
  // Fixed text, so the outer exception's what() is expected to be exactly "outer message".
  void String(std::string& text) const override { text = "outer message"; }
  void Trace() override
  {
    // The line is stored so that the test can build the exact recursive line expected on standard
    // error.
    CodeLocation const site = VO_CODE_LOCATION;
    innerLine = site.LineNumber();
    try
    {
      // A failing Assert throws an AssertException while the outer exception is still recording
      // this entry.
      VoSystem::Assert<AssertException>(false, site, "inner %d", 7);
    }
    catch (ExceptionBase const& inner)
    {
      // The inner message is kept before the rethrow so that the test can compare it with the
      // stderr line.
      innerWhat = inner.what();
      throw;
    }
  }

  std::string innerWhat;
  int innerLine = 0;
};

TEST(ExceptionBaseTest, ExceptionDuringRecordingWritesOneLineAndNoRecord)
{
  // Shared with the exception, so the test can still read innerWhat and innerLine after the
  // exception is gone.
  boost::shared_ptr<FailingRecordEntry> const entry = boost::make_shared<FailingRecordEntry>();
  std::size_t const before = ExceptionCursor();
  ::testing::internal::CaptureStderr();
  std::string what;
  try
  {
    // The entry is passed directly with the core flag false, so its Trace runs while this
    // exception records itself.
    throw ExceptionBase(VO_CODE_LOCATION, "Outer", entry, false);
  }
  catch (ExceptionBase const& error)
  {
    what = error.what();
  }
  // Captured before any assertion, so the capture ends whatever the checks find.
  std::string const errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ("outer message", what);
  ASSERT_FALSE(entry->innerWhat.empty());
  // The whole of standard error must be this single line: the inner kind, its throw site, then " -
  // Reason " and the inner what().
  EXPECT_EQ("Recursive Exception Occured: Assert Thrown from ExceptionBaseTest:" +
                std::to_string(entry->innerLine) + " - Reason " + entry->innerWhat + "\n",
            errors);
  // Only the outer exception's first record: the inner one records nothing.
  EXPECT_EQ(1u, RecordsSince(before));
  // The inner exception still formats its full message, even though it writes no record.
  EXPECT_THAT(entry->innerWhat, ::testing::EndsWith("| Assert Failed inner 7"));
}

TEST(ExceptionBaseTest, ConcurrentExceptionsAreRecordedOneAfterTheOther)
{
  // Without the serialisation across threads, an exception made while another thread
  // records would take itself for a nested one and print the recursive line.
  ::testing::internal::CaptureStderr();
  // Counts the exceptions whose what() ends with their own text, which shows that no thread
  // received another thread's message.
  std::atomic<int> complete(0);
  std::vector<std::thread> threads;
  // Four threads of 50 exceptions each, so a complete run gives 200.
  for (int t = 0; t < 4; ++t)
  {
    threads.emplace_back(
        [t, &complete]
        {
          for (int i = 0; i < 50; ++i)
          {
            try
            {
              throw ReconException(VO_CODE_LOCATION, "thread %d exception %d", t, i, false);
            }
            catch (ExceptionBase const& error)
            {
              std::string const expected = "Recon error occurred: thread " + std::to_string(t) +
                                           " exception " + std::to_string(i);
              std::string const what = error.what();
              // The length must be strictly greater, because the record header always comes before
              // the text.
              if (what.size() > expected.size() &&
                  what.compare(what.size() - expected.size(), expected.size(), expected) == 0)
              {
                ++complete;
              }
            }
          }
        });
  }
  for (std::thread& thread : threads)
  {
    thread.join();
  }
  std::string const errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(200, complete.load());
  // The check passes only when no thread's exception printed the recursive-exception line.
  EXPECT_EQ(std::string::npos, errors.find("Recursive Exception")) << errors;
}

TEST(ExceptionBaseTest, CoreRequestWithoutTheSwitchIsThrownNormally)
{
  // A core request is thrown as usual while the core switch is off.
  EXPECT_THROW(throw DefaultException(VO_CODE_LOCATION, "core asked for", true), DefaultException);
  // A failed Assert without a message still throws an AssertException.
  EXPECT_THROW(VoSystem::Assert<AssertException>(false, VO_CODE_LOCATION), AssertException);
}

TEST(ExceptionCoreDeathTest, SwitchOnEndsTheProcessAfterBothRecords)
{
  UseFreshProcessForDeathTests();
  // With the switch on and a core request, the throw ends in std::terminate. The catch and exit(0)
  // are then never reached, and the handler prints both records before aborting.
  EXPECT_EXIT(
      {
        NoCoreFile();
        SetUpCommandLine({"--VoSystem.Exceptions.AllowExceptionCores"});
        std::set_terminate(&ReportRecordsAndAbort);
        try
        {
          // The final true asks for a core. The regex expects the "occurred at" record first and
          // then the message.
          throw DefaultException(VO_CODE_LOCATION, "core wanted %d", 5, true);
        }
        catch (...)
        {
        }
        std::cerr << "thrown normally" << std::endl;
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "records: Exception\\|.*\\| Exception occurred at ExceptionBaseTest:[0-9]+:TestBody \\|\\| "
      "Exception\\|.*\\| BaseException Error:  core wanted 5");
}

TEST(ExceptionCoreDeathTest, FailedAssertionEndsTheProcessWhenCoresAreAllowed)
{
  UseFreshProcessForDeathTests();
  EXPECT_EXIT(
      {
        NoCoreFile();
        SetUpCommandLine({"--VoSystem.Exceptions.AllowExceptionCores"});
        std::set_terminate(&ReportRecordsAndAbort);
        try
        {
          // No core flag is passed here, yet with the switch on a failed Assert still ends the
          // process.
          VoSystem::Assert<AssertException>(false, VO_CODE_LOCATION, "value %d", 3);
        }
        catch (...)
        {
        }
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGABRT),
      "records: .*\\| Assert occurred at .*\\| Assert Failed value 3");
}

TEST(ExceptionCoreDeathTest, SwitchOnWithoutCoreRequestIsThrownNormally)
{
  UseFreshProcessForDeathTests();
  EXPECT_EXIT(
      {
        NoCoreFile();
        SetUpCommandLine({"--VoSystem.Exceptions.AllowExceptionCores"});
        try
        {
          // With the core flag false, the exception reaches this catch even though the switch is
          // on.
          throw DefaultException(VO_CODE_LOCATION, "no core wanted", false);
        }
        catch (ExceptionBase const&)
        {
          // The exit code afterwards is 0 only when the switch was really read as on, so a normal
          // throw is not mistaken for an unset switch.
          std::cerr << "thrown normally" << std::endl;
        }
        std::exit(VoSystem::ExceptionOptions::Instance()->AllowExceptionCoreGeneration() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "thrown normally");
}

TEST(ExceptionCoreDeathTest, DisabledCoresAreNeverGenerated)
{
  UseFreshProcessForDeathTests();
  EXPECT_EXIT(
      {
        NoCoreFile();
        SetUpCommandLine({"--VoSystem.Exceptions.AllowExceptionCores"});
        VoSystem::ExceptionOptions* options = VoSystem::ExceptionOptions::Instance();
        options->DisableExceptionCoreGeneration();
        try
        {
          // DisableExceptionCoreGeneration was called after the switch was turned on, so even a
          // failed Assert is thrown normally.
          VoSystem::Assert<AssertException>(false, VO_CODE_LOCATION, "checked");
        }
        catch (ExceptionBase const&)
        {
          // The regex then expects the options' own trace to hold the "Initialized" record with
          // the switch true, followed by the "Disabled" record.
          std::cerr << "thrown normally" << std::endl;
        }
        std::vector<std::string> const records =
            VoSystemTest::LatestRecords(options->TraceHandle().Buffer(), 2);
        std::cerr << "options: " << records[0] << " || " << records[1] << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "thrown normally.*options: ExceptionOptions\\|.*\\| ExceptionOptions Initialized. "
      "AllowExceptionCores = true \\|\\| ExceptionOptions\\|.*\\| Exception Core Generation "
      "Disabled");
}

TEST(ExceptionCoreDeathTest, ConfiguredExceptionBufferSizesTheRingButNotTheMessage)
{
  UseFreshProcessForDeathTests();
  EXPECT_EXIT(
      {
        SetUpCommandLine({"--VoSystem.Trace.LoadConfig",
                          "--VoSystem.Trace.Exception.NumberEntries=20",
                          "--VoSystem.Trace.Exception.BufferSize=16"});
        std::string what;
        try
        {
          // The configured BufferSize of 16 limits the arguments the ring copy can keep, so it
          // holds four and marks two as dropped. what() still has all six, and NumberEntries sets
          // the slot count to 20.
          throw DefaultException(VO_CODE_LOCATION, "%d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, false);
        }
        catch (ExceptionBase const& error)
        {
          // The offset of the last "| " in what() is reused on the ring record, because both share
          // the same header.
          what = error.what();
        }
        boost::shared_ptr<VoSystem::TraceBuffer> const buffer =
            VoSystem::ExceptionTrace::Instance();
        std::cerr << "slots " << buffer->NumberEntries() << "\n"
                  << "what " << what.substr(what.rfind("| ")) << "\n"
                  << "ring " << LatestExceptionRecords(1)[0].substr(what.rfind("| ")) << std::endl;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "slots 20\n"
      "what \\| BaseException Error:  1 2 3 4 5 6\n"
      "ring \\| BaseException Error:  1 2 3 4 <dropped> <dropped> \\(Argument\\(s\\) have been "
      "dropped");
}

TEST(ExceptionCoreDeathTest, ExceptionIsStillMadeWhenItsBufferCannotBeCreated)
{
  UseFreshProcessForDeathTests();
  EXPECT_EXIT(
      {
        // The ring size key declared by other code as a text: reading it as a number fails.
        namespace po = boost::program_options;
        po::options_description clash("Clash");
        clash.add_options()("VoSystem.Trace.Exception.NumberEntries", po::value<std::string>(), "");
        VoSystem::ProgramOptions().AddOptions(clash);
        SetUpCommandLine(
            {"--VoSystem.Trace.LoadConfig", "--VoSystem.Trace.Exception.NumberEntries=7"});
        try
        {
          // The key declared as a text makes the Exception buffer fail to be created. This is
          // reported on stderr, yet the exception is still made, thrown and caught.
          throw DefaultException(VO_CODE_LOCATION, "still %s", "thrown", false);
        }
        catch (DefaultException const& error)
        {
          std::string const what = error.what();
          std::cerr << "caught: " << what.substr(what.rfind("| ")) << std::endl;
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "The \"Exception\" trace buffer cannot be created: .*caught: \\| BaseException Error:  still "
      "thrown");
}

// An exception made before the command line is read (a run refused at its very start, under a
// memory limit) is complete, with both records, and asks the option store for nothing: the core
// switch is off until the store is read, so a core request is thrown normally, and standard
// error holds no assertion of the store (which once answered the switch's lookup with one).
TEST(ExceptionCoreDeathTest, ExceptionBeforeCommandLineSetUpIsCompleteAndAsksTheStoreNothing)
{
  // The child never sets up the command line, so the option store is still not Ready when the
  // exceptions are made.
  UseFreshProcessForDeathTests();
  EXPECT_EXIT(
      {
        for (bool const core : {false, true})
        {
          // Runs once without and once with a core request. Both must be thrown normally and write
          // two records each.
          std::size_t const before = ExceptionCursor();
          try
          {
            // The last argument is the loop's core flag, first false and then true.
            throw DefaultException(VO_CODE_LOCATION, "early %s", "exception", core);
          }
          catch (ExceptionBase const& error)
          {
            std::string const what = error.what();
            std::string const expected = "| BaseException Error:  early exception";
            bool const complete =
                what.size() > expected.size() &&
                what.compare(what.size() - expected.size(), expected.size(), expected) == 0;
            // Prints exactly one line per exception, so the anchored regex fails on any extra
            // output, such as an assertion from the store.
            std::cerr << (complete ? "complete" : "incomplete: " + what) << ", records "
                      << RecordsSince(before) << std::endl;
          }
        }
        bool const allowed = VoSystem::ExceptionOptions::Instance()->AllowExceptionCoreGeneration();
        std::exit(!allowed && !VoSystem::ProgramOptions().Ready() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^complete, records 2\ncomplete, records 2\n$");
}

}  // namespace
