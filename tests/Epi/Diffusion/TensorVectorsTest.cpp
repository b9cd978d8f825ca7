// The tensor-direction file: its name in the input application-data directory, the block of
// the object's count found by its header line, the direction lines split on white space, the
// refusal of a line without three numbers, the defaults for what the file lacks, and the
// re-read after the file changes.
#include "Epi/Diffusion/TensorVectors.h"

#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "Common/Path.h"
#include "System/Utilities/FileSource.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

namespace
{

namespace fs = boost::filesystem;
using VoRecon::Epi::Diffusion::TensorVectors;
typedef blitz::TinyVector<float, 3> Direction;

// Reads indices 0 to count - 1 through TensorVector in order, giving one list to compare with a
// case's expected table in a single assertion.
std::vector<Direction> All(TensorVectors const& vectors, unsigned long count)
{
  std::vector<Direction> all;
  for (unsigned long i = 0; i < count; ++i)
  {
    all.push_back(vectors.TensorVector(i));
  }
  return all;
}

::testing::AssertionResult Same(std::vector<Direction> const& actual,
                                std::vector<Direction> const& expected)
{
  // A length mismatch fails before the loop, so the loop never indexes past the end of expected.
  if (actual.size() != expected.size())
  {
    return ::testing::AssertionFailure() << actual.size() << " directions";
  }
  for (std::size_t i = 0; i < actual.size(); ++i)
  {
    for (int d = 0; d < 3; ++d)
    {
      // Exact float equality: each expected component is written as the same literal as the file's
      // text, so no tolerance is needed.
      if (actual[i](d) != expected[i](d))
      {
        return ::testing::AssertionFailure() << "direction " << i << " component " << d << ": "
                                             << actual[i](d) << " not " << expected[i](d);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(TensorVectorsTest, FileNameFromTheNumberInTheInputDirectory)
{
  VoTest::TempDirectory const directory;
  VoRecon::Path::Initialize();
  // The input application-data directory is pointed at the empty temporary directory, so the file
  // names built from a number resolve inside it.
  VoRecon::Path::InputAppData(directory.Path(), VoSystem::SetPathOption::NoCheck);
  // The number 3 is appended to the name; zero and a negative number both give the name without a
  // number.
  std::pair<int, std::string> const cases[] = {
      {3, "tensor3.dat"}, {0, "tensor.dat"}, {-1, "tensor.dat"}};
  for (auto const& c : cases)
  {
    TensorVectors const vectors(2, c.first);
    auto const source = boost::dynamic_pointer_cast<VoSystem::FileSource>(
        vectors.VoSystem::SourcedDataBase::Source());
    // ASSERT ends the whole test if the source is not a FileSource.
    ASSERT_TRUE(source);
    EXPECT_EQ(directory.Path() / c.second, source->AbsoluteFilePath()) << c.first;
  }
  // Nothing exists there: the first direction asked for reports the missing file.
  TensorVectors const missing(2, 3);
  // Only the read is wrapped in ErrorOf, so constructing on a missing file must not throw; the
  // test asks only for a non-empty message.
  EXPECT_NE("", VoTest::ErrorOf<std::exception>([&] { missing.TensorVector(0); }));
}

TEST(TensorVectorsTest, DirectionsOfTheBlockOfTheCount)
{
  struct Case
  {
    char const* what;
    unsigned long count;
    std::string text;
    std::vector<Direction> expected;
  };
  Direction const zero(0.0f, 0.0f, 0.0f);
  // In the first case the 60 block and its single line are skipped; the second accepts a header
  // whose first word is 2, passes over 12x and ignores a fourth number; in the third the header 3
  // does not match the count 2, so nothing is read.
  Case const cases[] = {
      {"the header's number is compared whole: 60 is not 6",
       6,
       "# site directions\n60\n9 9 9\n6\n1 0 0\n0 1 0\n0 0 1\n0.5 -0.5 0.7071\n-1 0 0\n0 -1 0\n",
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5f, -0.5f, 0.7071f}, {-1, 0, 0}, {0, -1, 0}}},
      {"a header with further words; fields split on blanks and tabs",
       2,
       "12x\n2 directions follow\n  1\t2   3\n4 5 6 7\n",
       {{1, 2, 3}, {4, 5, 6}}},
      {"no header for the count", 2, "3\n1 2 3\n", {zero, zero}},
      {"an empty file", 3, "", {zero, zero, zero}},
      {"the file ends before the last direction", 3, "3\n1 1 1\n", {{1, 1, 1}, zero, zero}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.what);
    VoTest::TempDirectory const directory;
    fs::path const file = directory / "tensor.dat";
    VoTest::WriteFile(file, c.text);
    // Here the constructor takes the file path itself instead of a number resolved in the input
    // directory.
    TensorVectors const vectors(c.count, file);
    EXPECT_TRUE(Same(All(vectors, c.count), c.expected));
    // Beyond the count: (0, 0, 0).
    EXPECT_TRUE(
        Same({vectors.TensorVector(c.count), vectors.TensorVector(c.count + 7)}, {zero, zero}));
  }
}

TEST(TensorVectorsTest, ALineWithoutThreeNumbersIsRefused)
{
  // Each bad line is the second direction, after the valid 1 0 0, so the error names direction 1
  // counting from zero, yet it is raised on asking for direction 0: the whole block is read at the
  // first request.
  for (std::string const line : {"0.5 0.25", "0.7", "1 x 3", "", "1 2 3e"})
  {
    VoTest::TempDirectory const directory;
    fs::path const file = directory / "tensor2.dat";
    VoTest::WriteFile(file, "2\n1 0 0\n" + line + "\n");
    TensorVectors const vectors(2, file);
    std::string const error =
        VoTest::ErrorOf<VoTest::ReconException>([&] { vectors.TensorVector(0); });
    // The message must also name the file's full path.
    EXPECT_NE(std::string::npos, error.find(file.string())) << line << ": " << error;
    EXPECT_NE(std::string::npos, error.find("direction 1 does not have three numbers")) << error;
  }
}

TEST(TensorVectorsTest, AChangedFileIsReadAgain)
{
  VoTest::TempDirectory const directory;
  fs::path const file = directory / "tensor.dat";
  VoTest::WriteFile(file, "1\n1 2 3\n");
  TensorVectors const vectors(1, file);
  EXPECT_TRUE(Same({vectors.TensorVector(0)}, {{1, 2, 3}}));
  VoTest::WriteFile(file, "1\n4 5 6\n");
  // A later write time marks the file as changed.
  fs::last_write_time(file, fs::last_write_time(file) + 5);
  // Same const object: the second request must see 4 5 6, not a kept copy of 1 2 3.
  EXPECT_TRUE(Same({vectors.TensorVector(0)}, {{4, 5, 6}}));
}

}  // namespace
