// The option store: command line, declarations, lookups and the usage listing. Each test
// works on a store of its own, so the process-wide store stays as the test main set it up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include "System/Exceptions/ExceptionBase.h"
#include "System/Utilities/ProgramOptionsImpl.h"
#include "System/Utilities/OptionsTestSupport.h"

namespace po = boost::program_options;
using VoSystem::ProgramOptionsImpl;
using VoSystemTest::ScopedEnvironment;
using VoSystemTest::TemporaryDirectory;

namespace
{

// Fixture that points TOPDIR at a fresh temporary directory and gives each test its own store.
// Members are built in declaration order: the directory first, then the TOPDIR setting that reads
// its path, and store_ last, so TOPDIR is set before the store is made. Destruction runs the other
// way, so the store goes before TOPDIR is restored and the directory removed.
class ProgramOptionsImplTest : public ::testing::Test
{
protected:
  ProgramOptionsImplTest()
      : topDir_(),
        top_("TOPDIR", topDir_.Path().string()),
        configDir_(topDir_ / "recon/System/Config")
  {
    // The config directory has to exist before files can be written into it.
    boost::filesystem::create_directories(configDir_);
    // Present (empty) System files keep the set-up from tracing failed registrations.
    VoSystemTest::WriteText(configDir_ / "System.voopts", "");
    VoSystemTest::WriteText(configDir_ / "SystemLinuxSim.voopts", "");
  }

  void Setup(std::vector<const char*> arguments)
  {
    // Arguments are taken by value, so the program name is put in front of a local copy to serve
    // as argv[0].
    arguments.insert(arguments.begin(), "prog");
    store_.SetupCommandLine(static_cast<int>(arguments.size()), arguments.data());
  }

  void Declare(const po::options_description& group) { store_.AddOptions(group); }

  TemporaryDirectory topDir_;
  ScopedEnvironment top_;
  boost::filesystem::path configDir_;
  ProgramOptionsImpl store_;
};

po::options_description OptionsGroup(const char* caption = "")
{
  // An empty group with the given caption; the caption heads the group in the usage listing.
  return po::options_description(caption);
}

TEST_F(ProgramOptionsImplTest, RefusesLookupsBeforeTheCommandLineIsSetUp)
{
  auto group = OptionsGroup();
  group.add_options()("Test.Value", po::value<int>()->default_value(3), "a value");
  Declare(group);  // declaring works before set-up

  // Before SetupCommandLine the store is not ready and each lookup raises an assertion exception,
  // whose name, file and function the test pins.
  EXPECT_FALSE(store_.Ready());
  try
  {
    store_.Has("Test.Value");
    FAIL() << "a lookup before set-up must throw";
  }
  catch (const VoSystem::ExceptionBase& error)
  {
    EXPECT_STREQ("Assert", error.Name());
    EXPECT_STREQ("ProgramOptionsImpl", error.Location().FileName());
    EXPECT_EQ(202, error.Location().LineNumber());
    EXPECT_STREQ("AllOptionsInternal", error.Location().FunctionName());
  }
  EXPECT_THROW(store_.Get<int>("Test.Value"), VoSystem::ExceptionBase);

  Setup({});
  EXPECT_TRUE(store_.Ready());
  // After set-up the declared default is visible even with no arguments.
  EXPECT_EQ(3, store_.Get<int>("Test.Value").value());
}

TEST_F(ProgramOptionsImplTest, DeclaresItsOwnOptionsWithDefaultsUnderTopDir)
{
  Setup({});
  // Help is present only when it is given on the command line.
  EXPECT_FALSE(store_.Has("Help"));
  EXPECT_EQ((configDir_ / "System.voopts").string(),
            store_.Get<std::string>("VoSystem.SystemOptions").value());
  EXPECT_EQ((configDir_ / "SystemLinuxSim.voopts").string(),
            store_.Get<std::string>("VoSystem.SystemPlatformOptions").value());
  // ConfigFiles groups the registered files by kind; the two System files are the store's own
  // defaults.
  const auto files = store_.ConfigFiles();
  ASSERT_EQ(1u, files.count(ProgramOptionsImpl::System));
  EXPECT_EQ(2u, files.at(ProgramOptionsImpl::System).size());
}

TEST_F(ProgramOptionsImplTest, TypedLookups)
{
  auto group = OptionsGroup();
  group.add_options()("Test.Int", po::value<int>(), "")(
      "Test.Unsigned", po::value<unsigned int>(), "")("Test.Float",
                                                      po::value<float>()->default_value(1.5f), "")(
      "Test.Text", po::value<std::string>(), "")("Test.List", po::value<std::vector<std::string>>(),
                                                 "")("Test.Switch", po::bool_switch(), "");
  Declare(group);
  // Values may follow after '=' or as the next argument; a repeated list option collects each
  // value; an undeclared option and a loose argument are dropped without error.
  Setup({"--Test.Int=-4", "--Test.Unsigned", "7", "--Test.List=a", "--Test.List=b", "--Test.Switch",
         "--Not.Declared=1", "loose"});

  EXPECT_EQ(-4, store_.Get<int>("Test.Int").value());
  EXPECT_EQ(7u, store_.Get<unsigned int>("Test.Unsigned").value());
  EXPECT_FLOAT_EQ(1.5f, store_.Get<float>("Test.Float").value());  // the declared default
  // An option with neither a value nor a default gives an empty optional and is not Has.
  EXPECT_FALSE(store_.Get<std::string>("Test.Text"));
  EXPECT_FALSE(store_.Has("Test.Text"));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}),
            store_.Get<std::vector<std::string>>("Test.List").value());
  EXPECT_TRUE(store_.Get<bool>("Test.Switch").value());
  EXPECT_FALSE(store_.Has("Not.Declared"));  // unknown options are ignored

  // No conversion between types.
  EXPECT_THROW(store_.Get<int>("Test.Unsigned"), boost::bad_any_cast);
  EXPECT_THROW(store_.Get<float>("Test.Int"), boost::bad_any_cast);
  EXPECT_THROW(store_.Get<std::string>("Test.Switch"), boost::bad_any_cast);

  // AllOptions returns the parsed view as a variables_map.
  const po::variables_map all = store_.AllOptions();
  EXPECT_EQ(1u, all.count("Test.Int"));
}

TEST_F(ProgramOptionsImplTest, OptionDeclaredAfterSetupGetsItsCommandLineValue)
{
  // An option given before it is declared is not visible yet; once it is declared, the value given
  // at set-up shows up.
  Setup({"--Late.Option=late"});
  EXPECT_FALSE(store_.Has("Late.Option"));
  auto group = OptionsGroup();
  group.add_options()("Late.Option", po::value<std::string>(), "");
  Declare(group);
  EXPECT_EQ("late", store_.Get<std::string>("Late.Option").value());
}

TEST_F(ProgramOptionsImplTest, SecondSetupChangesNothing)
{
  Setup({"--VoSystem.SystemOptions=/first"});
  // A second SetupCommandLine is ignored, so the first value stays.
  Setup({"--VoSystem.SystemOptions=/second"});
  EXPECT_EQ("/first", store_.Get<std::string>("VoSystem.SystemOptions").value());
}

TEST_F(ProgramOptionsImplTest, RepeatedDeclarationOfTheSameTypeIsSkipped)
{
  // The same group is declared three times with the same types.
  for (int i = 0; i < 3; ++i)
  {
    auto group = OptionsGroup();
    group.add_options()("Test.Entries", po::value<unsigned short>(), "")("Test.Other",
                                                                         po::value<int>(), "");
    Declare(group);
  }
  Setup({"--Test.Entries=12"});
  EXPECT_EQ(12, store_.Get<unsigned short>("Test.Entries").value());
  std::ostringstream listing;
  VoSystemTest::DrainTracePrinter();
  testing::internal::CaptureStdout();
  store_.PrintUsage();
  const std::string usage = testing::internal::GetCapturedStdout();
  // find and rfind meet only when the option appears once in the listing.
  EXPECT_EQ(usage.find("--Test.Entries"), usage.rfind("--Test.Entries")) << usage;
}

TEST_F(ProgramOptionsImplTest, RedeclarationWithAnotherTypeFailsOnlyWhenGiven)
{
  auto first = OptionsGroup();
  first.add_options()("Test.Clash", po::value<int>(), "")("Test.Fine", po::value<int>(), "");
  auto second = OptionsGroup();
  second.add_options()("Test.Clash", po::value<std::string>(), "");
  Declare(first);
  // Both declarations are accepted; as long as the clashing key is not given, the other options
  // parse.
  Declare(second);
  Setup({"--Test.Fine=1"});
  EXPECT_EQ(1, store_.Get<int>("Test.Fine").value());

  ProgramOptionsImpl given;
  given.AddOptions(first);
  given.AddOptions(second);
  const char* arguments[] = {"prog", "--Test.Clash=2"};
  // Giving the clashing key makes set-up throw ambiguous_option.
  EXPECT_THROW(given.SetupCommandLine(2, arguments), po::ambiguous_option);
  // The command line was never parsed into a view: every lookup tries again and fails again.
  EXPECT_THROW(given.Has("Test.Fine"), po::ambiguous_option);
}

TEST_F(ProgramOptionsImplTest, CommandLineErrorsPropagateFromTheLookup)
{
  auto group = OptionsGroup();
  group.add_options()("Test.Number", po::value<int>(), "");
  Declare(group);
  // A value that does not convert throws at set-up and, since nothing was parsed, again at each
  // lookup.
  EXPECT_THROW(Setup({"--Test.Number=abc"}), po::invalid_option_value);
  EXPECT_THROW(store_.Has("Test.Number"), po::invalid_option_value);
}

TEST_F(ProgramOptionsImplTest, PositionalArgumentsAreBoundOnlyWhenDeclared)
{
  auto group = OptionsGroup();
  group.add_options()("Test.Input", po::value<std::string>(), "");
  Declare(group);
  // A loose argument is bound to no option until AddPositionalOption names one; after that the
  // lookup finds it, even though set-up already ran.
  Setup({"input.dat"});
  EXPECT_FALSE(store_.Has("Test.Input"));
  store_.AddPositionalOption("Test.Input", 1);
  EXPECT_EQ("input.dat", store_.Get<std::string>("Test.Input").value());
}

// The usage listing is the option library's standard layout after "Usage: ".
TEST_F(ProgramOptionsImplTest, HelpPrintsTheUsageListingAndTheRunGoesOn)
{
  // The expected default paths end in the fixture's config directory.
  const std::string dir = configDir_.string() + "/";
  const std::string expected =
      "\nUsage: \n"
      "  -H [ --Help ]                         Print usage\n"
      "  --VoSystem.SystemOptions arg (=" +
      dir +
      "System.voopts)\n"
      "                                        Specify the name of the System options \n"
      "                                        file\n"
      "  --VoSystem.SystemPlatformOptions arg (=" +
      dir +
      "SystemLinuxSim.voopts)\n"
      "                                        Specify the name of the \n"
      "                                        platform-specific (ex. Windows, Linux) \n"
      "                                        System options file\n"
      "\n";
  // Both the long and the short form print the listing and leave the store ready with Help set;
  // the run is not stopped.
  for (const char* help : {"--Help", "-H"})
  {
    SCOPED_TRACE(help);
    ProgramOptionsImpl store;
    const char* arguments[] = {"prog", help};
    VoSystemTest::DrainTracePrinter();
    testing::internal::CaptureStdout();
    store.SetupCommandLine(2, arguments);
    const std::string printed = testing::internal::GetCapturedStdout();
    // HasSubstr, so other output before or after the listing is allowed.
    EXPECT_THAT(printed, ::testing::HasSubstr(expected));
    EXPECT_TRUE(store.Ready());
    EXPECT_TRUE(store.Has("Help"));
  }
}

TEST_F(ProgramOptionsImplTest, UsageListsGroupsWithCaptionsInOrder)
{
  Setup({});
  auto group = OptionsGroup("Application options");
  group.add_options()("pipeline", po::value<std::string>(), "Pipeline to run");
  Declare(group);
  // A repeated declaration inside a new group keeps the group's caption for the rest.
  auto again = OptionsGroup("More options");
  again.add_options()("pipeline", po::value<std::string>(), "Pipeline to run")(
      "file", po::value<std::string>(), "Input file");
  Declare(again);

  VoSystemTest::DrainTracePrinter();
  testing::internal::CaptureStdout();
  store_.PrintUsage();
  const std::string printed = testing::internal::GetCapturedStdout();
  // pipeline appears only under its first caption; the second group lists only the new key.
  EXPECT_THAT(printed,
              ::testing::HasSubstr("\nApplication options:\n"
                                   "  --pipeline arg                        Pipeline to run\n"
                                   "\n"
                                   "More options:\n"
                                   "  --file arg                            Input file\n"));
}

}  // namespace
