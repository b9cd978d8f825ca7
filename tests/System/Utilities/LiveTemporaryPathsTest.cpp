// The process's live temporary paths, as a process ended at once removes them.
#include "System/Utilities/LiveTemporaryPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "System/Utilities/TemporarySiblingFile.h"
#include "support/ChildScenario.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using VoSystem::LiveTemporaryPaths;
using VoSystem::TemporarySiblingFile;

// The remover of a folder: the folder alone, which is empty only when the files in it went
// first.
void RemoveEmptyFolder(std::string const& path)
{
  ::rmdir(path.c_str());
}

// In a process of its own, as RemoveAll is for good: a folder made through the record with a
// temporary file in it, a second temporary file committed and a third removed by its object
// already; RemoveAll removes the file and then the folder and nothing else, and afterwards no
// temporary file is made.
void RemoveTheLivePaths(fs::path const& directory)
{
  auto const check = [](bool holds, char const* what)
  {
    if (!holds)
    {
      throw std::runtime_error(what);
    }
  };
  fs::path const folder = directory / "folder.tmp1_1";
  LiveTemporaryPaths::Key const key = LiveTemporaryPaths::Make(
      folder.string(), &RemoveEmptyFolder, [&] { return ::mkdir(folder.c_str(), 0777) == 0; });
  check(key != 0 && fs::is_directory(folder), "the folder is made and recorded");
  // Never destroyed: the process ends before these objects would remove their files.
  auto* const live = new TemporarySiblingFile(folder / "live");
  auto* const committed = new TemporarySiblingFile(directory / "committed");
  check(live->IsOpen() && committed->Write("kept") && committed->Commit(), "the files are made");
  {
    TemporarySiblingFile const gone(directory / "gone");
  }
  check(LiveTemporaryPaths::RemoveAll(std::chrono::milliseconds(1000)), "the removal runs");
  check(!fs::exists(live->Path()) && !fs::exists(folder), "the file, then the folder, are gone");
  check(VoTest::ReadFile(directory / "committed") == "kept", "the committed file stays");
  TemporarySiblingFile const later(directory / "later");
  check(!later.IsOpen() && later.Error().value() == ECANCELED, "no file is made afterwards");
  check(VoTest::ListTree(directory) == std::vector<std::string>{"committed"},
        "the committed file is all that is left");
  std::fprintf(stderr, "removed\n");
}

TEST(LiveTemporaryPathsTest, RemoveAllRemovesWhatIsLiveAndMakesNothingAfter)
{
  VoTest::ChildScenario const scenario("VO_LIVE_TEMPORARY_PATHS_DIR");
  EXPECT_EXIT(VoTest::ChildScenario::Run([&] { RemoveTheLivePaths(scenario.Path()); }),
              testing::ExitedWithCode(0), "removed");
}

}  // namespace
