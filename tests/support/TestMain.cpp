// The main of every test program: GoogleTest takes its flags, then the option store is set
// up with the program name alone, as a program's entry does before anything reads an
// option, so that option lookups, trace configuration and exceptions work in every test.
//
// A death test run in the "threadsafe" style starts the program again for the statement
// alone; that run leaves the store as a fresh process has it, so that the statement can set
// the command line up itself (or test what happens before it is set up).
//
// Tests that capture standard output drain the trace printer themselves before they
// capture; the set-up here only makes sure that nothing from start-up is still queued.
#include <gtest/gtest.h>

#include "System/Trace/TracePrinter.h"
#include "System/Utilities/ProgramOptions.h"
#include "support/TempDirectory.h"
#include "support/Waiting.h"

#include <cstdlib>

#include <boost/date_time/posix_time/posix_time_types.hpp>

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  // A child that ends through exit leaves no directory of its own behind.
  std::atexit(VoTest::RemoveThisProcessesTempDirectories);
  if (!deathTestChild)
  {
    const char* const programName[] = {argc > 0 ? argv[0] : "test"};
    VoSystem::ProgramOptions options;
    options.SetupCommandLine(1, programName);
    // The first lookup reads the option files, and the lines it traces (missing system
    // option files, for instance) are printed by the printer thread later: let them out now,
    // so that they cannot land inside a test that captures standard output.
    options.Has("Help");
    VoSystem::TracePrinter::Instance()->Drain(VoTest::LastGuardTime());
  }
  return RUN_ALL_TESTS();
}
