// The main of every test program: GoogleTest takes its flags, then the option store is set
// up with the program name alone, as a program's entry does before anything reads an
// option, so that option lookups, trace configuration and exceptions work in every test.
//
// A death test run in the "threadsafe" style starts the program again for the statement
// alone; that run leaves the store as a fresh process has it, so that the statement can set
// the command line up itself (or test what happens before it is set up).
#include <gtest/gtest.h>

#include "System/Utilities/ProgramOptions.h"

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  const bool deathTestChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  if (!deathTestChild)
  {
    const char* const programName[] = {argc > 0 ? argv[0] : "test"};
    VoSystem::ProgramOptions().SetupCommandLine(1, programName);
  }
  return RUN_ALL_TESTS();
}
