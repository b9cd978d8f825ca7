// Assertions: a true condition does nothing; a false one throws its kind with a core request.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Exceptions/ExceptionRecords.h"
#include "System/Utilities/Assert.h"
#include "support/ExceptionKinds.h"

namespace
{

using ::testing::EndsWith;
using VoSystem::Assert;

using VoTest::AssertException;
using VoTest::ReconException;
using VoTest::TestException;

// A true condition neither throws nor adds an exception record, even when a format and arguments
// are given.
TEST(AssertTest, TrueConditionRecordsAndThrowsNothing)
{
  // Cursor into the exception records before the calls, so only records added by them are counted.
  std::size_t const before = VoSystemTest::ExceptionCursor();
  EXPECT_NO_THROW(Assert<AssertException>(true, VO_CODE_LOCATION));
  EXPECT_NO_THROW(
      Assert<AssertException>(1 + 1 == 2, VO_CODE_LOCATION, "%s %s", std::string("a"), "b"));
  EXPECT_EQ(0u, VoSystemTest::RecordsSince(before));
}

TEST(AssertTest, FalseConditionWithoutMessageThrowsWithTheEmptyFormat)
{
  // Line of the Assert call three lines down, which VO_CODE_LOCATION captures.
  int const line = __LINE__ + 3;
  try
  {
    Assert<AssertException>(false, VO_CODE_LOCATION);
    FAIL() << "nothing was thrown";
  }
  catch (AssertException const& error)
  {
    EXPECT_TRUE(error.CoreRequested());
    EXPECT_STREQ("Assert", error.Name());
    EXPECT_EQ(line, error.Location().LineNumber());
    EXPECT_STREQ("AssertTest", error.Location().FileName());
    // With no format, the message ends with the function name, the kind's failure text and a
    // trailing space where a formatted message would go.
    EXPECT_THAT(error.what(), EndsWith("|TestBody| Assert Failed "));
  }
}

TEST(AssertTest, FalseConditionThrowsTheGivenKindWithItsMessage)
{
  try
  {
    // The format is filled from the std::string arguments, giving "Expected [one] got [two]" after
    // the kind's text.
    Assert<TestException>(false, VO_CODE_LOCATION, "Expected [%s] got [%s]", std::string("one"),
                          std::string("two"));
    FAIL() << "nothing was thrown";
  }
  catch (TestException const& error)
  {
    EXPECT_TRUE(error.CoreRequested());
    EXPECT_STREQ("TestError", error.Name());
    EXPECT_THAT(error.what(), EndsWith("| Test Failed Expected [one] got [two]"));
  }

  unsigned long const size = 12;
  // size < 4 is false for 12, so the ReconException kind is thrown; mixed argument kinds go
  // through the same format.
  EXPECT_THROW(Assert<ReconException>(size < 4, VO_CODE_LOCATION, "size %lu above %d", size, 4),
               ReconException);
  // A format without arguments still throws the given kind.
  EXPECT_THROW(Assert<AssertException>(false, VO_CODE_LOCATION, "no arguments"), AssertException);
}

}  // namespace
