/*
 * Checks the Trace handle: the buffer sizes it makes, the printed form of a buffer, the names and
 * contents of dump files, dumps into a missing directory, and the external handler list.
 * LogDirectory points the process-wide log path at a fresh temporary directory for one test and
 * restores the old path when it goes away, so dumps never reach the real log directory. The
 * handler test runs in a child process because handlers cannot be removed once registered.
 */
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/function.hpp>
#include <gtest/gtest.h>

#include "System/Trace/Trace.h"
#include "System/Utilities/Path.h"
#include "TraceTestSupport.h"
#include "support/TestFiles.h"

using VoSystem::Trace;
using VoSystem::TraceBufferBase;
using VoSystem::TraceDumpAddTimestamp;
using VoSystem::TraceLevel;
using VoSystemTest::Printed;

namespace fs = boost::filesystem;

namespace
{

// The banner line printed above and below a buffer's title.
std::string const Stars(60, '*');

// Splits on newlines and keeps empty lines, because the printed layout has blank lines that the
// tests count.
std::vector<std::string> Lines(std::string const& text)
{
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line))
  {
    lines.push_back(line);
  }
  return lines;
}

// Points the log directory at a fresh temporary directory while it lives.
class LogDirectory
{
public:
  LogDirectory()
  {
    // Paths must be initialised before the current log base can be read.
    VoSystem::Path::InitialzePaths();
    myPrevious = VoSystem::Path::BaseGet(VoSystem::Path::LogKey());
    // MustExist checks the new directory, which the temporary directory already satisfies.
    VoSystem::Path::BaseSet(VoSystem::Path::LogKey(), myDirectory.Path(),
                            VoSystem::SetPathOption::MustExist);
  }
  ~LogDirectory()
  {
    // NoCheck is used because the earlier path need not exist.
    VoSystem::Path::BaseSet(VoSystem::Path::LogKey(), myPrevious, VoSystem::SetPathOption::NoCheck);
  }
  fs::path const& Path() const { return myDirectory.Path(); }

private:
  VoSystemTest::TempDir myDirectory;
  fs::path myPrevious;
};

TEST(Trace, HandlesSizeTheirBuffers)
{
  // The defaults are 100 entries of 128 bytes; the second argument sets the entry count and the
  // third the bytes per entry. Each buffer here is linked to the critical and error buffers.
  struct Case
  {
    Trace handle;
    unsigned long entries;
    unsigned short bytes;
  } const cases[] = {
      {Trace("Sized"), 100, 128},
      {Trace("Sized", 500), 500, 128},
      {Trace("Sized", 100, 256), 100, 256},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(c.entries, c.handle.Buffer().NumberEntries());
    EXPECT_EQ(c.bytes, c.handle.Buffer().BytesPerEntry());
    EXPECT_TRUE(c.handle.Buffer().HasCriticalLink());
    EXPECT_TRUE(c.handle.Buffer().HasErrorLink());
  }
  EXPECT_EQ(Trace::Instance().get(), Trace::Instance().get());
  EXPECT_STREQ("Trace", Trace::Instance()->Buffer().Name());
}

TEST(Trace, PrintListsEntriesOldestFirstBetweenBanners)
{
  struct Case
  {
    std::vector<char const*> traced;
    std::vector<std::string> printed;
  } const cases[] = {
      {{"A", "B", "C", "D"}, {"B", "C", "D"}},
      {{"A", "B"}, {"A", "B"}},
      {{}, {}},
  };
  for (Case const& c : cases)
  {
    // A three-entry ring: four traces overwrite A, and the print lists the rest oldest first.
    Trace handle("Order", 3);
    for (char const* text : c.traced)
    {
      handle.Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "%s", text);
    }
    std::vector<std::string> const lines = Lines(Printed(handle.Buffer()));
    // Four header lines (banner, title, banner, blank), then the entries, then two blank lines.
    ASSERT_EQ(4 + c.printed.size() + 2, lines.size());
    EXPECT_EQ(Stars, lines[0]);
    EXPECT_EQ(" Trace: Order", lines[1]);
    EXPECT_EQ(Stars, lines[2]);
    EXPECT_EQ("", lines[3]);
    for (std::size_t i = 0; i < c.printed.size(); ++i)
    {
      std::string const& line = lines[4 + i];
      EXPECT_EQ(0u, line.find("Order|Unknown|")) << line;
      // The body ends the line: "| " plus the text starts two bytes before the text's own length
      // from the end.
      EXPECT_EQ(line.size() - c.printed[i].size() - 2, line.rfind("| " + c.printed[i])) << line;
    }
    EXPECT_EQ("", lines[lines.size() - 2]);
    EXPECT_EQ("", lines[lines.size() - 1]);
  }
}

TEST(Trace, DumpFileNamesFollowTheBufferSuffixAndStamp)
{
  LogDirectory log;
  std::string name;
  // Name pattern: log directory, "trace", buffer name, suffix, ".txt". An empty name gives plain
  // trace.txt.
  TraceBufferBase::BuildFileName(name, "Pfile", "", TraceDumpAddTimestamp::NoTimestamp);
  EXPECT_EQ((log.Path() / "tracePfile.txt").string(), name);
  TraceBufferBase::BuildFileName(name, "", "", TraceDumpAddTimestamp::NoTimestamp);
  EXPECT_EQ((log.Path() / "trace.txt").string(), name);

  // With a stamp, "_", eight digits, "_" and nine digits come before ".txt".
  TraceBufferBase::BuildFileName(name, "Pfile", "Crash", TraceDumpAddTimestamp::AddTimestamp);
  EXPECT_EQ(log.Path().string(), fs::path(name).parent_path().string());
  EXPECT_TRUE(std::regex_match(fs::path(name).filename().string(),
                               std::regex("tracePfileCrash_[0-9]{8}_[0-9]{9}\\.txt")))
      << name;
}

TEST(Trace, DumpsWriteThePrintedBuffersIntoTheLogDirectory)
{
  LogDirectory log;
  Trace handle("DumpMe", 5);
  handle.Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "first %d", 1);
  handle.Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "second %s", std::string("two"));

  fs::path const own = log.Path() / "traceDumpMe.txt";
  {
    // A longer old file checks that a dump replaces the file instead of writing over its start.
    std::ofstream old(own.string());
    old << "an earlier dump that is longer than the new one will be, by far, by far, by far\n";
  }
  handle.DumpBuffer(TraceDumpAddTimestamp::NoTimestamp);
  EXPECT_EQ(Printed(handle.Buffer()), VoTest::ReadFile(own));

  handle.DumpBuffer("Suffix", TraceDumpAddTimestamp::NoTimestamp);
  EXPECT_TRUE(fs::exists(log.Path() / "traceDumpMeSuffix.txt"));

  std::string gone;
  {
    // This handle is gone before the dump, so its buffer must not be written.
    Trace released("ReleasedBeforeDump");
    released.Buffer().Trace(TraceLevel::Info, VO_CODE_LOCATION, "never dumped");
  }
  Trace::DumpAllBuffers(TraceDumpAddTimestamp::NoTimestamp);
  std::string const all = VoTest::ReadFile(log.Path() / "trace.txt");
  std::size_t const mine = all.find(" Trace: DumpMe\n");
  ASSERT_NE(std::string::npos, mine);
  // The handle's buffer comes before the Critical and Error buffers in the combined file.
  EXPECT_LT(mine, all.find(" Trace: Critical\n"));
  EXPECT_LT(mine, all.find(" Trace: Error\n"));
  EXPECT_NE(std::string::npos, all.find(Printed(handle.Buffer())));
  EXPECT_EQ(std::string::npos, all.find("ReleasedBeforeDump"));

  Trace::DumpAllBuffersToFile(log.Path() / "named.txt");
  EXPECT_NE(std::string::npos, VoTest::ReadFile(log.Path() / "named.txt").find(" Trace: DumpMe\n"));

  // Writes one stamped file into the log directory; exactly one such file must exist.
  DumpVoSystemTraceBuffers("Stamped");
  int stamped = 0;
  for (fs::directory_iterator it(log.Path()), end; it != end; ++it)
  {
    std::string const file = it->path().filename().string();
    stamped += std::regex_match(file, std::regex("traceStamped_[0-9]{8}_[0-9]{9}\\.txt"));
  }
  EXPECT_EQ(1, stamped);
}

TEST(Trace, DumpIntoAMissingDirectoryIsSilent)
{
  LogDirectory log;
  // NoCheck lets the log path name a directory that does not exist.
  VoSystem::Path::BaseSet(VoSystem::Path::LogKey(), log.Path() / "missing",
                          VoSystem::SetPathOption::NoCheck);
  Trace handle("Nowhere");
  EXPECT_NO_THROW(handle.DumpBuffer(TraceDumpAddTimestamp::NoTimestamp));
  EXPECT_NO_THROW(Trace::DumpAllBuffers(TraceDumpAddTimestamp::NoTimestamp));
  // The dumps neither throw nor create the directory.
  EXPECT_FALSE(fs::exists(log.Path() / "missing"));
}

// The handler list only grows, so these run in child processes.
[[noreturn]] void ExternalHandlersInOrder()
{
  // With no handlers registered, this call does nothing.
  Trace::DumpExternalHandlers("nobody listens");
  std::vector<std::string> calls;
  // The lambdas hold calls by reference. That is only valid because this function ends the process
  // and never returns.
  Trace::RegisterExternalTraceHandler([&](std::string const& text)
                                      { calls.push_back("1:" + text); });
  Trace::RegisterExternalTraceHandler([&](std::string const& text)
                                      { calls.push_back("2:" + text); });
  Trace::DumpExternalHandlers("x");
  bool const ordered = calls == std::vector<std::string>{"1:x", "2:x"};
  // An empty function, which throws bad_function_call when called. Handlers 1 and 2 still run for
  // "y" before it, so calls reaches four.
  Trace::RegisterExternalTraceHandler(Trace::ExternalHandler());
  bool threw = false;
  try
  {
    Trace::DumpExternalHandlers("y");
  }
  catch (boost::bad_function_call const&)
  {
    threw = true;
  }
  // The exit code carries the result back to the parent test.
  std::exit(ordered && threw && calls.size() == 4 ? 0 : 1);
}

TEST(TraceDeathTest, ExternalHandlersAreCalledInRegistrationOrder)
{
  // The threadsafe style starts the child by running the test binary again, rather than forking a
  // process that may already be running other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExternalHandlersInOrder(), testing::ExitedWithCode(0), "");
}

}  // namespace
