// The handle on the process-wide option store, as the test main set it up (program name
// only). Options declared here have names of their own; option files registered here are
// removed again before each test ends.

#include <gtest/gtest.h>

#include <boost/any.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Utilities/Path.h"
#include "System/Utilities/ProgramOptions.h"
#include "System/Utilities/OptionsTestSupport.h"

namespace po = boost::program_options;
using VoSystem::ProgramOptions;
using VoSystem::ProgramOptionsImpl;

namespace
{

// Declares the handle test's options once in the process-wide store.
ProgramOptions HandleWithOptions()
{
  po::options_description group;
  group.add_options()("HandleTest.Int", po::value<int>(), "")(
      "HandleTest.Unsigned", po::value<unsigned int>()->default_value(9u), "")(
      "HandleTest.Float", po::value<float>(), "")("HandleTest.Text", po::value<std::string>(), "")(
      "HandleTest.Switch", po::bool_switch(), "")("HandleTest.Given", po::value<bool>(), "");
  return ProgramOptions(group);
}

TEST(ProgramOptionsTest, TheTestMainSetTheStoreUp)
{
  const ProgramOptions options;
  EXPECT_TRUE(options.Ready());
  EXPECT_FALSE(options.Has("Help"));
  EXPECT_TRUE(options.Get<std::string>("VoSystem.SystemOptions"));
}

TEST(ProgramOptionsTest, HandlesShareOneStore)
{
  const ProgramOptions first;
  const ProgramOptions second(first);
  EXPECT_EQ(&first.Impl(), &second.Impl());
  EXPECT_EQ(&first.Impl(), &ProgramOptions().Impl());
  EXPECT_EQ(&first.Impl(), ProgramOptionsImpl::Instance().get());
}

TEST(ProgramOptionsTest, TypedLookupsOfAbsentAndDefaultedOptions)
{
  const ProgramOptions options = HandleWithOptions();
  EXPECT_FALSE(options.Get<int>("HandleTest.Int"));
  EXPECT_EQ(9u, options.Get<unsigned int>("HandleTest.Unsigned").value());
  EXPECT_THROW(options.Get<int>("HandleTest.Unsigned"), boost::bad_any_cast);
  EXPECT_FALSE(options.SwitchEnabled("HandleTest.Switch"));
  EXPECT_FALSE(options.SwitchEnabled("HandleTest.Given"));  // no value at all
  EXPECT_FALSE(options.SwitchEnabled("HandleTest.Undeclared"));

  std::string text = "unchanged";
  EXPECT_FALSE(options.Get<std::string>("HandleTest.Text", text));
  EXPECT_EQ("unchanged", text);
}

TEST(ProgramOptionsTest, ValuesFromAnOptionFile)
{
  const ProgramOptions options = HandleWithOptions();
  VoSystemTest::ScopedOptionFile file(
      "HandleTest.Int=-3\nHandleTest.Float=2.5\nHandleTest.Text=from file\n"
      "HandleTest.Switch=true\nHandleTest.Given=false\n");
  EXPECT_EQ(-3, options.Get<int>("HandleTest.Int").value());
  EXPECT_FLOAT_EQ(2.5f, options.Get<float>("HandleTest.Float").value());
  EXPECT_THROW(options.Get<float>("HandleTest.Int"), boost::bad_any_cast);
  EXPECT_TRUE(options.SwitchEnabled("HandleTest.Switch"));
  EXPECT_FALSE(options.SwitchEnabled("HandleTest.Given"));
  EXPECT_THROW(options.SwitchEnabled("HandleTest.Text"), boost::bad_any_cast);

  std::string text;
  EXPECT_TRUE(options.Get<std::string>("HandleTest.Text", text));
  EXPECT_EQ("from file", text);
}

TEST(ProgramOptionsTest, RepeatedDeclarationsOfTheSameKeysStayUsable)
{
  // Components that declare their keys every time they are made (trace buffers of one
  // name) must not make later lookups ambiguous.
  for (int i = 0; i < 3; ++i)
  {
    HandleWithOptions();
  }
  VoSystemTest::ScopedOptionFile file("HandleTest.Int=5\n");
  EXPECT_EQ(5, HandleWithOptions().Get<int>("HandleTest.Int").value());
}

TEST(ProgramOptionsTest, SystemPathKeysAreConstantObjects)
{
  EXPECT_EQ("VoSystem.Path.Log", VoSystem::Path::LogKey());
  EXPECT_EQ("VoSystem.Path.Tmp", VoSystem::Path::TmpKey());
  EXPECT_EQ("VoSystem.Path.UnitTestData", VoSystem::Path::UnitTestDataKey());
  EXPECT_EQ(&VoSystem::Path::LogKey(), &VoSystem::Path::LogKey());
  EXPECT_EQ(&VoSystem::Path::TmpKey(), &VoSystem::Path::TmpKey());
}

}  // namespace
