// The file access exception: reason texts, message, records and no core request.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "System/Exceptions/ExceptionRecords.h"
#include "System/Utilities/FileAccessException.h"

namespace
{

using ::testing::EndsWith;
using ::testing::MatchesRegex;
using VoSystem::FileAccessException;

TEST(FileAccessExceptionTest, ReasonTexts)
{
  struct Case
  {
    int reason;
    char const* text;
  };
  // Reasons 0 and 1 have texts of their own. 7 and -1, outside the enumeration, fall back to
  // "Unknown Error".
  Case const cases[] = {{0, "File Does Not Exist"},
                        {1, "File Cannot Be Read"},
                        {7, "Unknown Error"},
                        {-1, "Unknown Error"}};
  for (Case const& reason : cases)
  {
    SCOPED_TRACE(reason.reason);
    EXPECT_EQ(reason.text,
              FileAccessException::ReasonAsString(
                  static_cast<FileAccessException::FileAccessExceptionReason>(reason.reason)));
  }
}

TEST(FileAccessExceptionTest, MessageNamesTheFileAndTheReason)
{
  struct Case
  {
    int reason;
    char const* text;
  };
  Case const cases[] = {{1, "File Cannot Be Read"}, {7, "Unknown Error"}};
  for (Case const& reason : cases)
  {
    SCOPED_TRACE(reason.reason);
    std::string const file = "/data/exam 12/P00000.7";
    // The cursor marks how many exception records exist before the throw, so RecordsSince counts
    // only the ones it adds.
    std::size_t const before = VoSystemTest::ExceptionCursor();
    // The throw sits four lines below, and VO_CODE_LOCATION records its line. Inserting lines
    // between here and the throw breaks the expected texts.
    int const line = __LINE__ + 4;
    try
    {
      auto const why = static_cast<FileAccessException::FileAccessExceptionReason>(reason.reason);
      throw FileAccessException(VO_CODE_LOCATION, why, file);
    }
    catch (FileAccessException const& error)
    {
      EXPECT_EQ(file, error.FileName());
      EXPECT_EQ(reason.reason, static_cast<int>(error.Reason()));
      // A file access exception does not ask for a core dump.
      EXPECT_FALSE(error.CoreRequested());
      EXPECT_STREQ("FileAccessException.", error.Name());
      // The message ends with file:line|function|, then the exception name, "File Access
      // Exception: ", the file name, ". " and the reason text.
      EXPECT_THAT(error.what(), EndsWith("|FileAccessExceptionTest:" + std::to_string(line) +
                                         "|TestBody| FileAccessException. File Access Exception: " +
                                         file + ". " + reason.text));
    }
    // Constructing one exception adds exactly two records. The first of the latest two holds the
    // "occurred at" location text.
    ASSERT_EQ(2u, VoSystemTest::RecordsSince(before));
    EXPECT_THAT(VoSystemTest::LatestExceptionRecords(2)[0],
                EndsWith("| FileAccessException. occurred at FileAccessExceptionTest:" +
                         std::to_string(line) + ":TestBody"));
  }
}

}  // namespace
