// Environment references $(NAME) in strings.

#include <gtest/gtest.h>

#include "System/Utilities/EnvironmentReferences.h"
#include "System/Utilities/SystemInfo.h"
#include "System/Utilities/OptionsTestSupport.h"

using VoSystemTest::ScopedEnvironment;

namespace
{

TEST(EnvironmentReferencesTest, GetEnvVariable)
{
  // With a string, ScopedEnvironment gives the variable that value, and with boost::none it
  // removes it. This yields the three cases: set, set to empty, and unset.
  ScopedEnvironment set("VO_ENV_SET", std::string("value"));
  ScopedEnvironment empty("VO_ENV_EMPTY", std::string(""));
  ScopedEnvironment unset("VO_ENV_UNSET", boost::none);
  EXPECT_EQ(std::make_pair(std::string("value"), true),
            VoSystem::SystemInfo::GetEnvVariable("VO_ENV_SET"));
  // An empty but set variable and an unset one both return an empty string. Only the bool tells
  // them apart.
  EXPECT_EQ(std::make_pair(std::string(""), true),
            VoSystem::SystemInfo::GetEnvVariable("VO_ENV_EMPTY"));
  EXPECT_EQ(std::make_pair(std::string(""), false),
            VoSystem::SystemInfo::GetEnvVariable("VO_ENV_UNSET"));
  // An empty name reads as unset.
  EXPECT_EQ(std::make_pair(std::string(""), false), VoSystem::SystemInfo::GetEnvVariable(""));
}

TEST(EnvironmentReferencesTest, Expansion)
{
  ScopedEnvironment home("VO_ENV_HOME", std::string("/home/u"));
  ScopedEnvironment a("VO_ENV_A", std::string("x"));
  ScopedEnvironment b("VO_ENV_B", std::string("y"));
  ScopedEnvironment n("N", std::string("z"));
  ScopedEnvironment empty("VO_ENV_EMPTY", std::string(""));
  ScopedEnvironment indirect("VO_ENV_INDIRECT", std::string("$(VO_ENV_B)"));
  ScopedEnvironment unset("VO_ENV_UNSET", boost::none);

  struct Case
  {
    const char* text;
    const char* defaultText;
    const char* expected;
  };
  // An unset or empty-named reference becomes the default only when the default is non-empty. With
  // an empty default the reference stays literally and scanning goes on past it, so a later
  // reference is still filled. An unclosed parenthesis or a missing one leaves the text alone.
  // Replacements and defaults are expanded again, as the INDIRECT rows show. The row "a$b(N)d"
  // shows "$b(N)" taken as a reference to N.
  const Case cases[] = {
      {"", "./", ""},
      {"/plain/path", "./", "/plain/path"},
      {"$(VO_ENV_HOME)/data", "", "/home/u/data"},
      {"$(VO_ENV_A)$(VO_ENV_B)", "", "xy"},
      {"$(VO_ENV_EMPTY)/d", "", "/d"},
      {"$(VO_ENV_UNSET)/x", "./", ".//x"},
      {"$(VO_ENV_UNSET)/x", "", "$(VO_ENV_UNSET)/x"},
      {"$(VO_ENV_UNSET)$(VO_ENV_A)", "", "$(VO_ENV_UNSET)x"},
      {"$(VO_ENV_A", "", "$(VO_ENV_A"},
      {"$VO_ENV_A", "", "$VO_ENV_A"},
      {"$()", "", "$()"},
      {"$()/y", "./", ".//y"},
      {"a$b(N)d", "", "azd"},
      {"$(VO_ENV_INDIRECT)", "", "y"},
      {"$(VO_ENV_UNSET)", "$(VO_ENV_A)", "x"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.text) + " with default " + c.defaultText);
    std::string text = c.text;
    VoSystem::FillEnvironmentVariables(text, c.defaultText);
    EXPECT_EQ(c.expected, text);
  }
}

TEST(EnvironmentReferencesTest, SelfReferenceStopsAfterBoundedReplacements)
{
  ScopedEnvironment loop("VO_ENV_LOOP", std::string("a$(VO_ENV_LOOP)"));
  std::string text = "$(VO_ENV_LOOP)";
  VoSystem::FillEnvironmentVariables(text, "");
  // Each replacement puts one 'a' in front of a fresh reference, so after
  // MaxEnvironmentReplacements passes the text is that many 'a's followed by the still-unexpanded
  // reference.
  EXPECT_EQ(std::string(VoSystem::MaxEnvironmentReplacements, 'a') + "$(VO_ENV_LOOP)", text);

  // A default that refers to an unset variable again.
  ScopedEnvironment unset("VO_ENV_UNSET", boost::none);
  std::string viaDefault = "$(VO_ENV_UNSET)";
  // The default re-creates the same unset reference, so the text ends exactly as it started
  // instead of looping.
  VoSystem::FillEnvironmentVariables(viaDefault, "$(VO_ENV_UNSET)");
  EXPECT_EQ("$(VO_ENV_UNSET)", viaDefault);
}

}  // namespace
