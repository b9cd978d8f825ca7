// Stand-alone option files: parsing against a group, lookups, and writing whole files.

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <gtest/gtest.h>

#include "System/Trace/Trace.h"
#include "System/Utilities/ConfigurationFile.h"
#include "System/Utilities/OptionsTestSupport.h"
#include "support/TraceCapture.h"
#include "support/Waiting.h"

namespace po = boost::program_options;
using VoSystem::ConfigurationFile;
using VoSystemTest::ReadText;
using VoSystemTest::TemporaryDirectory;
using VoSystemTest::WriteText;

namespace
{

// Builds the options group every test parses against: a bool switch, a string key that may repeat,
// and an int whose default is 7. Only names in this group are kept from a file. The 80 and 40 are
// the help layout widths that boost::program_options takes for the line and for descriptions.
po::options_description Group()
{
  po::options_description group("Test", 80, 40);
  group.add_options()("Cf.Flag", po::value<bool>(), "")(
      "Cf.Key", po::value<std::vector<std::string>>(), "")("Cf.Number",
                                                           po::value<int>()->default_value(7), "");
  return group;
}

TEST(ConfigurationFileTest, ReadsDeclaredKeysAndIgnoresOthers)
{
  TemporaryDirectory dir;
  // Cf.Key appears twice so the vector collects both values in file order. Cf.Unknown is not in
  // the group, and the test expects the parse to drop it rather than fail.
  WriteText(dir / "a.cfg", "Cf.Flag=true\nCf.Key=one\nCf.Key=two\nCf.Unknown=3\n");
  ConfigurationFile const file(dir / "a.cfg", Group());

  EXPECT_TRUE(file.Has("Cf.Flag"));
  EXPECT_TRUE(file.SwitchEnabled("Cf.Flag"));
  std::vector<std::string> keys;
  EXPECT_TRUE(file.Get("Cf.Key", keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(file.Has("Cf.Unknown"));
  // The group's default is entered by the parse.
  int number = 0;
  // Cf.Number is absent from the file, so the 7 read here can only come from the group's
  // default_value.
  EXPECT_TRUE(file.Get("Cf.Number", number));
  EXPECT_EQ(number, 7);
}

TEST(ConfigurationFileTest, MissingFileHoldsNothing)
{
  TemporaryDirectory dir;
  // A missing file makes the constructor neither throw nor parse. Even Cf.Number's default is
  // absent afterwards, as the next lines check.
  ConfigurationFile const file(dir / "missing.cfg", Group());
  EXPECT_FALSE(file.Has("Cf.Flag"));
  EXPECT_FALSE(file.Has("Cf.Number"));
  EXPECT_FALSE(file.SwitchEnabled("Cf.Flag"));
  std::vector<std::string> keys{"kept"};
  // A failed Get returns false and leaves its output argument as it was, so a caller's preset
  // value survives.
  EXPECT_FALSE(file.Get("Cf.Key", keys));
  EXPECT_EQ(keys, std::vector<std::string>{"kept"});
}

// A FIFO or a directory in the file's place holds nothing either, is not waited on, and the
// trace names it.
TEST(ConfigurationFileTest, SomethingOtherThanARegularFileHoldsNothing)
{
  TemporaryDirectory dir;
  // mkfifo makes a named pipe in the file's place. Opening a FIFO for reading can block until a
  // writer appears, which is why the construction below runs under WithoutHang.
  ASSERT_EQ(0, ::mkfifo((dir / "pipe.cfg").c_str(), 0600));
  boost::filesystem::create_directory(dir / "folder.cfg");
  for (char const* name : {"pipe.cfg", "folder.cfg"})
  {
    SCOPED_TRACE(name);
    // The capture is made per name, and the expectation below lists exactly one body. So the
    // constructor must trace this single message and nothing else for each kind.
    VoTest::TraceCapture const trace(VoSystem::Trace::Instance()->Buffer());
    VoTest::WithoutHang(name,
                        [&]
                        {
                          ConfigurationFile const file(dir / name, Group());
                          EXPECT_FALSE(file.Has("Cf.Flag"));
                          EXPECT_FALSE(file.Has("Cf.Number"));
                        });
    // The kind word in the trace text differs between the FIFO and the directory case.
    std::string const kind = name == std::string("pipe.cfg") ? "a FIFO" : "a directory";
    EXPECT_EQ(std::vector<std::string>{"Option file " + (dir / name).string() +
                                       " is not read: it is " + kind + ", not a regular file."},
              trace.Bodies());
  }
}

TEST(ConfigurationFileTest, WrongTypeAndBadValuesThrow)
{
  TemporaryDirectory dir;
  WriteText(dir / "a.cfg", "Cf.Flag=false\n");
  ConfigurationFile const file(dir / "a.cfg", Group());
  EXPECT_FALSE(file.SwitchEnabled("Cf.Flag"));
  int wrong = 0;
  // Asking for the wrong type throws boost::bad_any_cast instead of returning false. SwitchEnabled
  // on an int option throws the same way.
  EXPECT_THROW(file.Get("Cf.Flag", wrong), boost::bad_any_cast);
  EXPECT_THROW(file.SwitchEnabled("Cf.Number"), boost::bad_any_cast);

  WriteText(dir / "bad.cfg", "Cf.Flag=perhaps\n");
  // A value that does not convert to bool makes the constructor itself throw a program_options
  // error.
  EXPECT_THROW(ConfigurationFile(dir / "bad.cfg", Group()), po::error);
}

TEST(ConfigurationFileTest, WriteGivesSortedLinesAndNothingElse)
{
  TemporaryDirectory dir;
  boost::filesystem::path const target = dir / "out.cfg";
  // The old content is longer than the new text, so any leftover tail would show up if Write did
  // not replace the whole file.
  WriteText(target, "old content that is much longer than the new one\n");
  // std::map orders by key, so the output lists a.Key before b.Key whatever order the literal
  // uses.
  std::map<std::string, std::string> const pairs{{"b.Key", "2"}, {"a.Key", "one"}};
  ASSERT_TRUE(ConfigurationFile::Write(target, pairs));
  EXPECT_EQ(ReadText(target), "a.Key=one\nb.Key=2\n");
  // No temporary file is left beside the target.
  EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.Path()),
                          boost::filesystem::directory_iterator()),
            1);

  // An empty map still succeeds and leaves an empty file, not a missing one.
  ASSERT_TRUE(ConfigurationFile::Write(target, {}));
  EXPECT_EQ(ReadText(target), "");
}

TEST(ConfigurationFileTest, WrittenFileReadsBack)
{
  TemporaryDirectory dir;
  // Written pairs parse back through the same group, so Write's key=value lines match what the
  // constructor reads.
  ASSERT_TRUE(ConfigurationFile::Write(dir / "w.cfg", {{"Cf.Flag", "true"}, {"Cf.Key", "x"}}));
  ConfigurationFile const file(dir / "w.cfg", Group());
  EXPECT_TRUE(file.SwitchEnabled("Cf.Flag"));
  std::vector<std::string> keys;
  EXPECT_TRUE(file.Get("Cf.Key", keys));
  EXPECT_EQ(keys, std::vector<std::string>{"x"});
}

TEST(ConfigurationFileTest, WriteRefusesDirectoriesAndUnwritablePlaces)
{
  TemporaryDirectory dir;
  boost::filesystem::create_directory(dir / "sub");
  // Writing onto a directory returns false, and the directory survives as it was.
  EXPECT_FALSE(ConfigurationFile::Write(dir / "sub", {{"a", "b"}}));
  EXPECT_TRUE(boost::filesystem::is_directory(dir / "sub"));
  // A directory that does not exist: nothing can be written, the result says so.
  EXPECT_FALSE(ConfigurationFile::Write(dir / "none" / "x.cfg", {{"a", "b"}}));
}

}  // namespace
