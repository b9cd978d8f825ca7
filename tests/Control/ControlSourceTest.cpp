// The control-source base: parameter creation, the shared trace channel, the update refusal
// and the invalid-parameter exception with its system-log record.
#include <functional>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Common/ReconException.h"
#include "Control/ControlSource.h"
#include "Control/InvalidParamException.h"
#include "Control/RealtimeUpdate.h"
#include "Common/GradwarpMode.h"
#include "System/Utilities/SyslogEntry.h"
#include "System/Utilities/TraceCapture.h"

namespace
{

using VoRecon::Control::ControlSource;
using VoRecon::Control::ProcessingControl;
// The exception type the control code raises; the tests below catch it by this name.
typedef VoSystem::CommonExceptionBaseT<VoRecon::ReconExceptionInfo> ReconException;

// A minimal concrete source that only supplies parameter creation, so every other call in these
// tests runs the base class's own behavior.
class TestSource : public ControlSource
{
public:
  boost::shared_ptr<ProcessingControl> CreateQuorvantaProcessingControl() const override
  {
    boost::shared_ptr<ProcessingControl> const control = ProcessingControl::Create();
    // Seeds one int parameter, value 8, that later tests replace, read back or expect to be left
    // untouched.
    CreateAndAddParam(*control, "NumChannels", 8);
    return control;
  }
};

// Each CreateAndAddParam call records a kind code chosen from the C++ type of its value; the
// GradwarpMode enum gets the same code as the bool. Adding a name that already exists throws
// rather than overwriting.
TEST(ControlSourceTest, CreateAndAddParamStoresTheKindsCode)
{
  boost::shared_ptr<TestSource> const source = boost::make_shared<TestSource>();
  boost::shared_ptr<ProcessingControl> const control = source->CreateQuorvantaProcessingControl();
  source->CreateAndAddParam(*control, "Flag", true);
  source->CreateAndAddParam(*control, "Short", static_cast<short>(1));
  source->CreateAndAddParam(*control, "Long", 1ul);
  source->CreateAndAddParam(*control, "Mode", VoRecon::GradwarpMode::TwoD);
  EXPECT_EQ(900, control->Get("NumChannels")->Type());
  EXPECT_EQ(66, control->Get("Flag")->Type());
  EXPECT_EQ(76, control->Get("Short")->Type());
  EXPECT_EQ(1000, control->Get("Long")->Type());
  EXPECT_EQ(66, control->Get("Mode")->Type());
  // Although its code matches the bool's, the enum value still reads back under its own type.
  EXPECT_EQ(VoRecon::GradwarpMode::TwoD, control->ValueStrict<VoRecon::GradwarpMode>("Mode"));
  EXPECT_THROW(source->CreateAndAddParam(*control, "NumChannels", 16), ReconException);
}

// Unlike CreateAndAddParam, this call overwrites an existing name (8 becomes 16) and adds a
// missing one, and it works through a const source.
TEST(ControlSourceTest, AddOrReplaceParamReplacesOrAdds)
{
  TestSource const source;
  boost::shared_ptr<ProcessingControl> const control = source.CreateQuorvantaProcessingControl();
  source.AddOrReplaceParam(*control, "NumChannels", 16);
  source.AddOrReplaceParam(*control, "Flag", true);
  EXPECT_EQ(16, control->Value<int>("NumChannels"));
  EXPECT_TRUE(control->ValueStrict<bool>("Flag"));
}

// Separate instances return the very same trace pointer, equal to the static OurTrace, and its
// buffer holds 500 entries.
TEST(ControlSourceTest, SourcesShareOneTraceChannel)
{
  TestSource const first;
  TestSource const second;
  EXPECT_EQ(first.ControlTrace(), second.ControlTrace());
  EXPECT_EQ(ControlSource::OurTrace(), first.ControlTrace());
  EXPECT_EQ(500u, first.ControlTrace()->Buffer().NumberEntries());
}

// The base UpdateProcessingControl always throws, so FAIL() is reached only if no exception
// escapes. The message is matched as a substring of what(), and the control keeps its value of 8
// afterwards.
TEST(ControlSourceTest, BaseRefusesRealtimeUpdates)
{
  TestSource const source;
  boost::shared_ptr<ProcessingControl> const control = source.CreateQuorvantaProcessingControl();
  VoRecon::Control::RealtimeUpdate update(42);
  try
  {
    source.UpdateProcessingControl(*control, update);
    FAIL();
  }
  catch (ReconException const& error)
  {
    EXPECT_NE(std::string::npos, std::string(error.what())
                                     .find("UpdateProcessingControl called for a ProcessingControl "
                                           "that doesn't support updates!"));
  }
  EXPECT_EQ(8, control->Value<int>("NumChannels"));
}

// Table-driven: each case throws an InvalidParamException built from one value type and checks the
// message format for that type and the number written to the system log.
TEST(InvalidParamExceptionTest, MessageAndSyslogRecord)
{
  struct Case
  {
    char const* description;
    std::function<void()> raise;
    char const* message;
    char const* code;
  };
  // The float is printed with six decimals (1.5 gives "1.500000"), and the string form has no
  // "Value was" part.
  Case const cases[] = {
      {"short",
       []
       {
         throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "Slices",
                                                       static_cast<short>(-3));
       },
       "Invalid short value for: Slices, Value was: -3", "2227938"},
      {"int", [] { throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "Echoes", 99); },
       "Invalid int value for: Echoes, Value was: 99", "2227919"},
      {"float",
       [] { throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "Fov", 1.5f); },
       "Invalid float value for: Fov, Value was: 1.500000", "2227920"},
      {"text",
       []
       {
         throw VoRecon::Control::InvalidParamException(VO_CODE_LOCATION, "Coil",
                                                       std::string("unknown coil"));
       },
       "Invalid value for: Coil, unknown coil", "2228304"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.description);
    // The capture is created anew in each pass, before the throw, so it holds only the records
    // written while that case's exception is built and thrown.
    VoSystemTest::TraceCapture const syslog(VoSystem::SyslogInterface::SharedTrace()->Buffer());
    try
    {
      c.raise();
      FAIL();
    }
    catch (VoSystem::ExceptionBase const& error)
    {
      EXPECT_STREQ("InvalidParam.", error.Name());
      EXPECT_NE(std::string::npos, std::string(error.what()).find(c.message)) << error.what();
      EXPECT_NE(std::string::npos, std::string(error.what()).find("InvalidParam.")) << error.what();
      // This exception always asks for a core, whichever value type it was built from.
      EXPECT_TRUE(error.CoreRequested());
    }
    // Bodies are joined with newlines so a single find searches every captured record for the
    // case's number.
    std::string all;
    for (std::string const& body : syslog.Bodies())
    {
      all += body + "\n";
    }
    EXPECT_NE(std::string::npos, all.find(c.code)) << all;
  }
}

}  // namespace
