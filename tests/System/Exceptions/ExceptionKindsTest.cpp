// The exception kinds: names, error texts, message arguments and the catch hierarchy.
#include <functional>
#include <string>
#include <vector>

#include <boost/chrono.hpp>
#include <boost/filesystem/path.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Exceptions/ExceptionRecords.h"
#include "System/Trace/TracePrinter.h"
#include "System/Utilities/FileAccessException.h"
#include "support/Waiting.h"

namespace
{

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using VoSystem::CommonExceptionBaseT;
using VoSystem::ExceptionBase;

// A short name for building each exception kind from its info type.
template <typename Info>
using Kind = CommonExceptionBaseT<Info>;

// What an exception made by `make` reports.
struct Made
{
  std::string name;
  std::string what;
};

// Runs make and returns the Name and what() of the ExceptionBase it throws. If nothing is thrown,
// it adds a failure and returns an empty Made. Other exception types pass through uncaught.
Made Catch(std::function<void()> const& make)
{
  try
  {
    make();
  }
  catch (ExceptionBase const& error)
  {
    return {error.Name(), error.what()};
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

TEST(ExceptionKindsTest, EachKindHasItsNameAndErrorText)
{
  struct Case
  {
    char const* name;
    char const* tail;  // after the header's closing "| "
    std::function<void()> make;
  };
  std::vector<Case> const cases = {
      {"Exception", "BaseException Error:  m 1",
       []
       {
         throw Kind<VoSystem::DefaultExceptionInfo>(VO_CODE_LOCATION, "m %d", 1, false);
       }},
      {"BadCastException", "BadCastException:  m 1",
       []
       {
         throw Kind<VoSystem::BadCastExceptionInfo>(VO_CODE_LOCATION, "m %d", 1, false);
       }},
      {"InvalidArgumentException", "InvalidArgumentException:  m 1",
       []
       {
         throw Kind<VoSystem::InvalidArgumentExceptionInfo>(VO_CODE_LOCATION, "m %d", 1, false);
       }},
      {"DataSourceException", "DataSourceException:  m 1",
       []
       {
         throw Kind<VoSystem::DataSourceExceptionInfo>(VO_CODE_LOCATION, "m %d", 1, false);
       }},
      {"Assert", "Assert Failed m 1",
       []
       {
         throw Kind<VoSystem::AssertExceptionInfo>(VO_CODE_LOCATION, "m %d", 1, false);
       }},
      {"TestError", "Test Failed m 1",
       []
       {
         throw Kind<VoSystem::TestExceptionInfo>(VO_CODE_LOCATION, "m %d", 1, false);
       }},
      {"ReconException", "Recon error occurred: m 1",
       []
       {
         throw Kind<VoRecon::ReconExceptionInfo>(VO_CODE_LOCATION, "m %d", 1, false);
       }},
      {"NotImplementedException", "This method is not implemented ",
       []
       {
         // This kind takes no format or arguments. Its fixed text ends with a space.
         throw Kind<VoSystem::NotImplementedExceptionInfo>(VO_CODE_LOCATION, false);
       }},
  };
  for (Case const& kind : cases)
  {
    // Names the failing kind in each assertion message, since all cases share one loop.
    SCOPED_TRACE(kind.name);
    std::size_t const before = VoSystemTest::ExceptionCursor();
    Made const made = Catch(kind.make);
    EXPECT_EQ(kind.name, made.name);
    // The tail comes straight after the last "| " of the header.
    EXPECT_THAT(made.what, EndsWith(std::string("| ") + kind.tail));
    // The header contains the file stem as a field, which shows the site was taken from this file.
    EXPECT_THAT(made.what, HasSubstr("|ExceptionKindsTest:"));
    EXPECT_EQ(2u, VoSystemTest::RecordsSince(before));
    // The older of the two records names the kind and its site.
    EXPECT_THAT(VoSystemTest::LatestExceptionRecords(2)[0],
                HasSubstr(std::string("| ") + kind.name + " occurred at ExceptionKindsTest:"));
  }
}

TEST(ExceptionKindsTest, MessagesCarryTheirArgumentsAsTheTraceFacilityPrintsThem)
{
  struct Case
  {
    char const* label;
    char const* tail;
    std::function<void()> make;
  };
  using Recon = Kind<VoRecon::ReconExceptionInfo>;
  std::vector<Case> const cases = {
      {"percent without arguments is left alone", "Recon error occurred: 100% of %d done",
       []
       {
         // With no arguments, the format is not processed, so "%" and "%d" stay in the text as
         // written.
         throw Recon(VO_CODE_LOCATION, "100% of %d done", false);
       }},
      {"six ints", "Recon error occurred: 1 2 3 4 5 6",
       []
       {
         throw Recon(VO_CODE_LOCATION, "%d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, false);
       }},
      {"texts and numbers", "Recon error occurred: a b/c lit 18446744073709551615 -3 0.5",
       []
       {
         // Mixed types are printed by value whatever the conversion letter is: the path as its
         // text, unsigned long -1 as its full unsigned value, and the float under %s as 0.5.
         throw Recon(VO_CODE_LOCATION, "%s %s %s %d %d %s", std::string("a"),
                     boost::filesystem::path("b/c"), "lit", static_cast<unsigned long>(-1),
                     static_cast<short>(-3), 0.5f, false);
       }},
      {"null text", "Recon error occurred: [<null string dropped>]",
       []
       {
         // A null char pointer is not read. It is replaced by a fixed marker inside the brackets.
         throw Recon(VO_CODE_LOCATION, "[%s]", static_cast<char const*>(nullptr), false);
       }},
      {"format that does not match", "Recon error occurred: (Bad Format) %d and %d",
       []
       {
         // Two conversions with one argument give "(Bad Format)" followed by the unformatted text.
         throw Recon(VO_CODE_LOCATION, "%d and %d", 7, false);
       }},
  };
  for (Case const& message : cases)
  {
    SCOPED_TRACE(message.label);
    EXPECT_THAT(Catch(message.make).what, EndsWith(std::string("| ") + message.tail));
  }
  // Printing the bad format on the console adds reports of its own; let them out before the
  // next test, which may count console lines.
  EXPECT_TRUE(VoSystem::TracePrinter::Instance()->Drain(VoTest::LastGuardTime()));
}

TEST(ExceptionKindsTest, TextLongerThanTheMessageRoomIsCutAndLaterArgumentsDropped)
{
  // 3000 characters, more than the room a message has, so the text must be cut.
  std::string const longText(3000, 'x');
  Made const made = Catch(
      [&] {
        // The %d after the cut text finds no room left, so the 5 is dropped and a
        // dropped-arguments note is appended.
        throw Kind<VoSystem::DefaultExceptionInfo>(VO_CODE_LOCATION, "%s %d", longText, 5, false);
      });
  // 2048 bytes: 2046 characters, "~" and the terminating zero.
  EXPECT_THAT(made.what, EndsWith("| BaseException Error:  " + std::string(2046, 'x') +
                                  "~ <dropped> (Argument(s) have been dropped from this entry.)"));
}

TEST(ExceptionKindsTest, CatchingByKindSelectsOnlyThatKind)
{
  bool caughtAsRecon = false;
  bool caughtAsBase = false;
  try
  {
    try
    {
      // A BadCast kind does not match the Recon handler, so it passes through to the outer
      // ExceptionBase catch.
      throw Kind<VoSystem::BadCastExceptionInfo>(VO_CODE_LOCATION, "%s to %s", "int", "float",
                                                 false);
    }
    catch (Kind<VoRecon::ReconExceptionInfo> const&)
    {
      caughtAsRecon = true;
    }
  }
  catch (ExceptionBase const& error)
  {
    caughtAsBase = true;
    EXPECT_THAT(error.what(), EndsWith("BadCastException:  int to float"));
  }
  EXPECT_FALSE(caughtAsRecon);
  EXPECT_TRUE(caughtAsBase);

  // FileAccessException is caught as an ExceptionBase, like the kinds.
  EXPECT_THROW(
      throw VoSystem::FileAccessException(
          VO_CODE_LOCATION, VoSystem::FileAccessException::FileDoesNotExist, "/no/such/file"),
      ExceptionBase);
  // Kinds can also be caught as std::exception.
  EXPECT_THROW(throw Kind<VoSystem::NotImplementedExceptionInfo>(VO_CODE_LOCATION, false),
               std::exception);
}

TEST(ExceptionKindsTest, TheMessageHeaderNamesTheThrowSiteNotTheEntryConstructor)
{
  // The line of the throw inside the lambda two lines down. Its function field is "operator()",
  // the lambda's call operator.
  int const line = __LINE__ + 2;
  Made const made = Catch(
      [] { throw Kind<VoSystem::TestExceptionInfo>(VO_CODE_LOCATION, "%s", "where", false); });
  EXPECT_THAT(made.what,
              MatchesRegex(VoSystemTest::StreamLinePattern("Exception", "ExceptionKindsTest", line,
                                                           "operator()", "Test Failed where")));
}

}  // namespace
