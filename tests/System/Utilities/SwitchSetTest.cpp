// Switch sets: flags and keys from the option store and from the switch file, and the
// precedence between them.

#include <memory>
#include <ostream>
#include <string>

#include <boost/program_options/errors.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

#include "System/Utilities/OptionsTestSupport.h"
#include "System/Utilities/SwitchSet.h"
#include "support/ExceptionKinds.h"

using VoSystem::SwitchConfig;
using VoSystemTest::ScopedOptionFile;
using VoSystemTest::TemporaryDirectory;
using VoSystemTest::WriteText;

namespace
{

struct PrecedenceCase
{
  char const* label;
  char const* store;       // option-file lines of the process-wide store
  char const* switchFile;  // lines of the set's own switch file
  bool anyKeyEnabled;      // a key listed nowhere
  bool listedKeyEnabled;   // "Listed", given in the switch file

  // Test names show the case's label rather than its bytes.
  friend void PrintTo(PrecedenceCase const& c, std::ostream* out) { *out << c.label; }
};

class SwitchSetPrecedence : public ::testing::TestWithParam<PrecedenceCase>
{
};

TEST_P(SwitchSetPrecedence, FlagsAndKeys)
{
  PrecedenceCase const& c = GetParam();
  std::string const name = std::string("SwPrec") + c.label;
  std::string store = c.store;
  std::string file = c.switchFile;
  for (std::string* text : {&store, &file})
  {
    for (std::string::size_type at = text->find("N."); at != std::string::npos;
         at = text->find("N.", at + name.size()))
    {
      text->replace(at, 1, name);
    }
  }
  ScopedOptionFile const options(store);
  TemporaryDirectory dir;
  WriteText(dir / "switches.cfg", file + name + ".Key=Listed\n");
  SwitchConfig const set(name, dir / "switches.cfg");
  EXPECT_EQ(set.IsEnabled("Other"), c.anyKeyEnabled);
  EXPECT_EQ(set.IsEnabled("Listed"), c.listedKeyEnabled);
  EXPECT_EQ(set.IsDisabled("Listed"), !c.listedKeyEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    SwitchSetCases, SwitchSetPrecedence,
    ::testing::Values(PrecedenceCase{"Nothing", "", "", false, true},
                      // The store's AllDisabled beats everything.
                      PrecedenceCase{"StoreDisabled", "N.AllDisabled=true\nN.AllEnabled=true\n",
                                     "N.AllEnabled=true\n", false, false},
                      // The store's AllEnabled settles it before the file's AllDisabled is read.
                      PrecedenceCase{"StoreEnabledFileDisabled", "N.AllEnabled=true\n",
                                     "N.AllDisabled=true\n", true, true},
                      // A false flag in the store hides the same flag in the file.
                      PrecedenceCase{"StoreFalseFileDisabled", "N.AllDisabled=false\n",
                                     "N.AllDisabled=true\n", false, true},
                      PrecedenceCase{"FileDisabled", "", "N.AllDisabled=true\nN.AllEnabled=true\n",
                                     false, false},
                      PrecedenceCase{"FileEnabled", "", "N.AllEnabled=true\n", true, true},
                      PrecedenceCase{"StoreEnabledFalseFileEnabled", "N.AllEnabled=false\n",
                                     "N.AllEnabled=true\n", false, true}),
    [](::testing::TestParamInfo<PrecedenceCase> const& info) { return info.param.label; });

TEST(SwitchSetTest, KeysOfStoreAndFileAreUnited)
{
  ScopedOptionFile const options("SwUnion.Key=FromStore\n");
  TemporaryDirectory dir;
  WriteText(dir / "switches.cfg", "SwUnion.Key=FromFile\nSwUnion.Key=Second\n");
  SwitchConfig const set("SwUnion", dir / "switches.cfg");
  EXPECT_TRUE(set.IsEnabled("FromStore"));
  EXPECT_TRUE(set.IsEnabled("FromFile"));
  EXPECT_TRUE(set.IsEnabled("Second"));
  EXPECT_FALSE(set.IsEnabled("fromfile"));  // exact, case-sensitive
  EXPECT_FALSE(set.IsEnabled("Missing"));
}

TEST(SwitchSetTest, MissingSwitchFileGivesNothing)
{
  TemporaryDirectory dir;
  SwitchConfig const set("SwMissing", dir / "none.cfg");
  EXPECT_FALSE(set.IsEnabled("Anything"));
  EXPECT_TRUE(set.IsDisabled("Anything"));
}

TEST(SwitchSetTest, RejectedSwitchFileThrows)
{
  TemporaryDirectory dir;
  WriteText(dir / "switches.cfg", "SwBad.AllEnabled=sometimes\n");
  EXPECT_THROW(SwitchConfig("SwBad", dir / "switches.cfg"), boost::program_options::error);
}

TEST(SwitchSetTest, ChangesInMemory)
{
  TemporaryDirectory dir;
  SwitchConfig set("SwMemory", dir / "none.cfg");
  set.Enable("A");
  EXPECT_TRUE(set.IsEnabled("A"));
  set.Disable("NotThere");  // changes nothing
  EXPECT_TRUE(set.IsEnabled("A"));
  set.Disable("A");
  EXPECT_FALSE(set.IsEnabled("A"));

  set.DisableAll(true);
  set.Enable("B");
  EXPECT_FALSE(set.IsEnabled("B"));
  set.EnableAll(true);  // clears all disabled
  EXPECT_TRUE(set.IsEnabled("C"));
  set.EnableAll(false);  // neither flag is set now
  EXPECT_FALSE(set.IsEnabled("C"));
  EXPECT_TRUE(set.IsEnabled("B"));

  set.EnableAll(true);
  set.DisableAll(true);  // clears all enabled
  set.DisableAll(false);
  EXPECT_FALSE(set.IsEnabled("C"));
  EXPECT_TRUE(set.IsEnabled("B"));
}

TEST(SwitchSetTest, LoadedOnceOnly)
{
  TemporaryDirectory dir;
  WriteText(dir / "switches.cfg", "SwOnce.Key=Early\n");
  SwitchConfig const set("SwOnce", dir / "switches.cfg");
  WriteText(dir / "switches.cfg", "SwOnce.Key=Late\n");
  EXPECT_TRUE(set.IsEnabled("Early"));
  EXPECT_FALSE(set.IsEnabled("Late"));
}

// The child of a "threadsafe" death test runs the binary anew, with an option store that
// has not been set up.
TEST(SwitchSetDeathTest, ConstructionBeforeTheStoreIsReadyFails)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        try
        {
          SwitchConfig const set("SwEarly", "/nonexistent/switches.cfg");
        }
        catch (VoTest::AssertException const&)
        {
          std::_Exit(3);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
