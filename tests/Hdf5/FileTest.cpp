// The HDF5 file: open modes, paths, group chains, queries, typed access by path and the
// comparison through h5diff.

#include "Hdf5/File.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using ::testing::HasSubstr;
using ::testing::StartsWith;
using VoHdf5::File;
using VoTest::ErrorOf;
// A chain of group or element names, for the overloads that take a path already split.
typedef std::vector<std::string> List;

class FileTest : public ::testing::Test
{
protected:
  // directory_ is declared before myPath, so it is built first; the initializer of myPath calls
  // directory_.File.
  VoTest::TempDirectory directory_;
  std::string myPath = directory_.File("file.h5");
};

TEST_F(FileTest, OpenOrCreateCreatesKeepsAndRefuses)
{
  {
    File file(myPath, File::OpenMode::OpenOrCreate);
    file.Write(5, "d");
  }
  {
    // Opening an existing file with OpenOrCreate keeps d and still accepts a new write.
    File file(myPath, File::OpenMode::OpenOrCreate);
    int value = 0;
    file.Read(value, List{"d"});
    EXPECT_EQ(5, value);
    file.Write(6, "e");
  }
  File file(myPath, File::OpenMode::ReadOnly);
  EXPECT_TRUE(file.ContainsDataset("d"));
  EXPECT_TRUE(file.ContainsDataset("e"));

  std::string const text = directory_.File("text.h5");
  VoTest::WriteFile(text, "not hdf5\n");
  for (File::OpenMode mode :
       {File::OpenMode::OpenOrCreate, File::OpenMode::ReadOnly, File::OpenMode::ReadOnlyInMemory})
  {
    // Every mode refuses a file that is not HDF5 with the same text, and the check that follows
    // shows that OpenOrCreate left its content unchanged.
    EXPECT_EQ("File " + text + " is not a valid HDF5 file!",
              ErrorOf([&] { File refused(text, mode); }));
  }
  EXPECT_EQ("not hdf5\n", VoTest::ReadFile(text));
}

// A FIFO or a directory where an HDF5 file is read is refused as what it is before the library
// opens the path (which would wait on a FIFO until someone writes to it).
TEST_F(FileTest, SomethingOtherThanARegularFileIsRefusedBeforeTheLibraryOpensIt)
{
  std::string const pipe = directory_.File("pipe.h5");
  // ASSERT stops the test if the FIFO or the directory cannot be made, as the checks below would
  // then be meaningless.
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  std::string const folder = directory_.File("folder.h5");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  for (std::string const& path : {pipe, folder})
  {
    std::string const kind = path == pipe ? "a FIFO" : "a directory";
    for (File::OpenMode mode : {File::OpenMode::ReadOnly, File::OpenMode::ReadOnlyInMemory})
    {
      // The trace names the path and the open mode's numeric value.
      SCOPED_TRACE(path + " " + std::to_string(static_cast<int>(mode)));
      VoTest::WithoutHang(path,
                          [&]
                          {
                            EXPECT_THAT(ErrorOf([&] { File refused(path, mode); }),
                                        testing::EndsWith("File Access Exception: " + path +
                                                          ". File Cannot Be Read. It is " + kind +
                                                          ", not a regular file"));
                          });
    }
    // Something is there: neither created over nor waited on.
    VoTest::WithoutHang(path,
                        [&]
                        {
                          // OpenOrCreate reports a path that exists but cannot be opened with its
                          // own text, different from the one the read-only modes give.
                          EXPECT_EQ(
                              "File " + path + " exists but cannot be opened: it is " + kind +
                                  ", not a regular file",
                              ErrorOf([&] { File refused(path, File::OpenMode::OpenOrCreate); }));
                        });
  }
}

// Read whole at the open: the same values as a read from the disk, no write accepted, and the
// file on the disk as it was.
TEST_F(FileTest, ReadOnlyInMemoryReadsAndNeverWrites)
{
  {
    File file(myPath, File::OpenMode::Create);
    // Each extra name argument adds a group, so line ends up in G/H.
    file.Write(7, "G", "d");
    blitz::Array<float, 1> line(3);
    line = 1.5f, -2.0f, 4.0f;
    file.Write(line, "G", "H", "line");
  }
  // The bytes on the disk before the in-memory open, compared afterwards to show that the refused
  // write never reached the file.
  std::string const before = VoTest::ReadFile(myPath);
  {
    File file(myPath, File::OpenMode::ReadOnlyInMemory);
    int value = 0;
    file.Read(value, "G", "d");
    EXPECT_EQ(7, value);
    blitz::Array<float, 1> line;
    file.Read(line, "G", "H", "line");
    ASSERT_EQ(3, line.extent(0));
    EXPECT_EQ(-2.0f, line(1));
    std::vector<std::string> const missing{"G", "X"};
    EXPECT_EQ("Subgroup X doesn't exist in HDF5 file!", ErrorOf([&] { file.OpenGroup(missing); }));
    // The write is refused with the element's name; only the start of the message is fixed.
    EXPECT_THAT(ErrorOf([&] { file.Write(8, "G", "e"); }),
                StartsWith("HDF5 Exception writing element e. "));
  }
  EXPECT_EQ(before, VoTest::ReadFile(myPath));
}

TEST_F(FileTest, OpenOrCreateNeverTruncatesWhatItCannotOpen)
{
  // A directory cannot be an HDF5 file; it is refused, named, and left as it is.
  std::string const folder = directory_.File("folder.h5");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  // Only the folder's path in the message and the folder still being a directory afterwards are
  // checked; the rest of the text is free.
  std::string const message = ErrorOf([&] { File refused(folder, File::OpenMode::OpenOrCreate); });
  EXPECT_NE(std::string::npos, message.find(folder)) << message;
  EXPECT_TRUE(boost::filesystem::is_directory(folder));
}

TEST_F(FileTest, ReadOnlyOnAMissingFileAndCreateTruncates)
{
  std::string const missing = directory_.File("missing.h5");
  EXPECT_THAT(ErrorOf([&] { File refused(missing, File::OpenMode::ReadOnly); }),
              StartsWith("HDF5 Exception creating/opening " + missing + ". "));
  // A refused read-only open leaves no file behind.
  EXPECT_FALSE(boost::filesystem::exists(missing));
  {
    File file(myPath, File::OpenMode::Create);
    file.Write(1, "d");
  }
  // Create over an existing HDF5 file empties it, so d is gone.
  File file(myPath, File::OpenMode::Create);
  EXPECT_FALSE(file.ContainsDataset("d"));
  // A text file is truncated to an empty HDF5 file.
  std::string const text = directory_.File("text.h5");
  VoTest::WriteFile(text, "text");
  // Create turns even a text file into an HDF5 file, which IsHdfFile then recognizes.
  File replaced(text, File::OpenMode::Create);
  replaced.Close();
  EXPECT_TRUE(VoHdf5::Util::IsHdfFile(text));
}

TEST(FilePathTest, SplitAndJoin)
{
  struct Case
  {
    std::string path;
    List components;
  };
  // Split drops the empty components that repeated, leading and trailing separators make, keeps
  // spaces and dots inside a component, and gives an empty list for "", "/" and "///".
  Case const cases[] = {
      {"/a//b/", {"a", "b"}},
      {"", {}},
      {"/", {}},
      {"///", {}},
      {" a /b", {" a ", "b"}},
      {"a", {"a"}},
      {"a.b/c-d", {"a.b", "c-d"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.components, File::Split(c.path));
  }
  // Joining strings gives a relative path; joining a List gives an absolute one that ends in the
  // separator unless a final name follows, and "/" for an empty list.
  EXPECT_EQ("/", File::Separator());
  EXPECT_EQ("a/b/c", File::Join("a", "b", "c"));
  EXPECT_EQ("a/b", File::Join("a", "b"));
  EXPECT_EQ("/a/b/", File::Join(List{"a", "b"}));
  EXPECT_EQ("/a/b/d", File::Join(List{"a", "b"}, "d"));
  EXPECT_EQ("/", File::Join(List{}));
}

TEST_F(FileTest, GroupChainsAndQueries)
{
  File file(myPath, File::OpenMode::Create);
  file.CreateGroup(List{"A", "B"});
  // Creating an existing chain again is no error and adds nothing: A still holds one object.
  file.CreateGroup(List{"A", "B"});
  EXPECT_TRUE(file.ContainsGroupHierarchy(List{"A", "B"}));
  EXPECT_EQ(1u, file.OpenGroup("A").getNumObjs());

  EXPECT_EQ("Cannot open group, hierarchy is empty!", ErrorOf([&] { file.OpenGroup(List{}); }));
  EXPECT_EQ("Cannot create group, hierarchy is empty!", ErrorOf([&] { file.CreateGroup(List{}); }));
  EXPECT_EQ("Subgroup X doesn't exist in HDF5 file!", ErrorOf(
                                                          [&] {
                                                            file.OpenGroup(List{"A", "X"});
                                                          }));

  // A path string passed as one name is split into groups, so "A/B/d" is looked up under A and
  // then B.
  EXPECT_FALSE(file.ContainsDataset("A/B/d"));
  blitz::Array<float, 2> a(3, 4, blitz::ColumnMajorArray<2>());
  a = 1;
  file.Write(a, "A/B/d");
  file.Write(a, "A/d");
  file.Write(2, "d");
  EXPECT_TRUE(file.ContainsDataset("A/B/d"));
  EXPECT_TRUE(file.ContainsDataset("d"));
  EXPECT_FALSE(file.ContainsDataset("Q/B/d"));
  EXPECT_TRUE(file.ContainsDataset("A", "B", "d"));
  // With three names a missing group throws, while the two-name form below returns false for the
  // same kind of path.
  EXPECT_EQ("Subgroup Q doesn't exist in HDF5 file!",
            ErrorOf([&] { file.ContainsDataset("Q", "B", "d"); }));
  EXPECT_FALSE(file.ContainsGroupHierarchy(List{}));
  EXPECT_FALSE(file.ContainsDataset(List{}, "d"));
  EXPECT_FALSE(file.ContainsDataset("Q", "d"));
  // A/B is a group, and this query still answers true for it.
  EXPECT_TRUE(file.ContainsDataset("A", "B"));

  VoHdf5::Util::DimensionList const expected{4, 3};
  // The column-major 3 × 4 array is reported as {4, 3}, and a written scalar as one element.
  EXPECT_EQ(expected, file.Dimensions("A", "d"));
  EXPECT_EQ(expected, file.Dimensions(List{"A", "B"}, "d"));
  EXPECT_EQ(expected, file.Dimensions("A", "B", "d"));
  EXPECT_EQ(VoHdf5::Util::DimensionList{1}, file.Dimensions("d"));
}

TEST_F(FileTest, TypedAccessByPathForms)
{
  {
    File file(myPath, File::OpenMode::Create);
    file.Write(7, "G", "D");
    file.Write(1.25f, List{"root"});
    file.Write(3u, "A/B", "C", "D");
    // An empty vector is written as a dataset of shape (0,).
    file.Write(std::vector<char>{}, "bytes", "empty");
    blitz::Array<std::complex<float>, 4> z(2, 1, 3, 2, blitz::ColumnMajorArray<4>());
    z = std::complex<float>(1, -2);
    file.Write(z, "cal", "data", "z");
    // Writing twice overwrites.
    file.Write(8, List{"G", "D"});
  }
  // The script checks the overwrite (8), a float scalar stored with shape (1,), uint32 for an
  // unsigned value, 2 × 1 × 3 × 2 seen reversed as (2, 3, 1, 2), and that only the five top-level
  // names exist.
  VoTest::ProcessResult const checked = VoTest::RunPython(
      "import sys, h5py, numpy as np\n"
      "f = h5py.File(sys.argv[1], 'r')\n"
      "assert f['G/D'][0] == 8\n"
      "assert f['root'][0] == 1.25 and f['root'].shape == (1,)\n"
      "assert f['A/B/C/D'][0] == 3 and f['A/B/C/D'].dtype == np.uint32\n"
      "assert f['bytes/empty'].shape == (0,)\n"
      "assert f['cal/data/z'].shape == (2, 3, 1, 2)\n"
      "assert set(f.keys()) == {'G', 'root', 'A', 'bytes', 'cal'}, list(f.keys())\n",
      {myPath});
  EXPECT_EQ(0, checked.exitCode) << checked.output;

  File file(myPath, File::OpenMode::ReadOnly);
  int value = 0;
  file.Read(value, "G", "D");
  EXPECT_EQ(8, value);
  float root = 0;
  // An empty group name reads from the root.
  file.Read(root, "", "root");
  EXPECT_EQ(1.25f, root);
  unsigned int three = 0;
  // A group name holding a separator is split, so A, B/C, D reaches the same dataset as A/B/C/D.
  file.Read(three, "A", "B/C", "D");
  EXPECT_EQ(3u, three);
  // The vector starts with one element, so an empty read is shown to clear it rather than leave it
  // as it was.
  std::vector<char> bytes{'x'};
  file.Read(bytes, "bytes", "empty");
  EXPECT_TRUE(bytes.empty());
  // The array has no extents yet; the read gives it the stored shape.
  blitz::Array<std::complex<float>, 4> z(blitz::ColumnMajorArray<4>{});
  file.Read(z, "cal", "data", "z");
  EXPECT_EQ(3, z.extent(2));
  EXPECT_TRUE(blitz::all(z == std::complex<float>(1, -2)));
}

TEST_F(FileTest, EmptyPathsAndMissingGroupsChangeNothing)
{
  File file(myPath, File::OpenMode::Create);
  // An empty list, Split("/") and Split(Join("", "")) are three spellings of an empty path, and
  // all are refused for both writing and reading.
  for (List const& path : {List{}, File::Split("/"), File::Split(File::Join("", ""))})
  {
    EXPECT_EQ("Cannot write to file, element name is empty!",
              ErrorOf([&] { file.Write(1, path); }));
    int value = 0;
    EXPECT_EQ("Cannot read from file, element name is empty!",
              ErrorOf([&] { file.Read(value, path); }));
  }
  EXPECT_EQ("Cannot write to file, element name is empty!",
            ErrorOf([&] { file.Write(1, "", ""); }));
  int value = 0;
  EXPECT_EQ("Subgroup missing doesn't exist in HDF5 file!",
            ErrorOf([&] { file.Read(value, "missing", "d"); }));
  // A failed write keeps the groups made on the way; a failed read makes none.
  file.Write(1.5f, "G/d");
  // An int cannot overwrite a float dataset; G, made by the first write, still holds only d.
  EXPECT_EQ("Variable d is of type float. Cannot overwrite with type int",
            ErrorOf([&] { file.Write(1, "G", "d"); }));
  EXPECT_EQ(1u, file.OpenGroup("G").getNumObjs());
  file.Close();
  // Only G exists at the root, so the failed read under "missing" created no group.
  VoTest::ProcessResult const checked = VoTest::RunPython(
      "import sys, h5py\nf = h5py.File(sys.argv[1], 'r')\nassert list(f.keys()) == ['G'], "
      "list(f.keys())\n",
      {myPath});
  EXPECT_EQ(0, checked.exitCode) << checked.output;
}

TEST_F(FileTest, RemoveUnlinksWhatIsThereSoThatAnotherShapeCanBeWritten)
{
  File file(myPath, File::OpenMode::Create);
  file.Write(std::vector<char>{'a', 'b', 'c'}, "G", "text");
  file.Write(2, "d");
  // An overwrite must keep each extent; removing the dataset first lets a vector of another length
  // be written under the same name.
  EXPECT_EQ("Dimension [0] of text has extent 3. Attempting to overwrite with extent 2",
            ErrorOf(
                [&] {
                  file.Write(std::vector<char>{'x', 'y'}, "G", "text");
                }));
  EXPECT_TRUE(file.Remove(List{"G", "text"}));
  EXPECT_FALSE(file.ContainsDataset("G", "text"));
  file.Write(std::vector<char>{'x', 'y'}, "G", "text");
  std::vector<char> text;
  file.Read(text, "G", "text");
  EXPECT_EQ((std::vector<char>{'x', 'y'}), text);

  // Missing members and groups are no error; a whole group goes with its members.
  EXPECT_FALSE(file.Remove(List{"G", "missing"}));
  EXPECT_FALSE(file.Remove(List{"Q", "text"}));
  EXPECT_TRUE(file.Remove(List{"G"}));
  EXPECT_TRUE(file.Remove(List{"d"}));
  EXPECT_FALSE(file.ContainsDataset("G"));
  EXPECT_FALSE(file.ContainsDataset("d"));
  // An empty list is an error, not a false answer.
  EXPECT_EQ("Cannot remove from file, element name is empty!",
            ErrorOf([&] { file.Remove(List{}); }));
}

TEST_F(FileTest, CompareRunsH5Diff)
{
  blitz::Array<float, 1> a(4);
  a = 1, 2, 3, 4;
  std::string const second = directory_.File("second.h5");
  std::string const third = directory_.File("third.h5");
  {
    File file(myPath, File::OpenMode::Create);
    file.Write(a, "x");
  }
  boost::filesystem::copy_file(myPath, second);
  {
    File file(third, File::OpenMode::Create);
    a(3) = 4.5f;
    file.Write(a, "x");
  }
  std::string const text = directory_.File("text.h5");
  VoTest::WriteFile(text, "text");

  // The files differ only in the last element, 4 against 4.5: an absolute tolerance of 0.6 accepts
  // the difference and 0.4 does not, and a relative 0.2 accepts it since 0.5 / 4 is 0.125. A file
  // that is not HDF5 never compares equal.
  EXPECT_TRUE(File::Compare(myPath, second));
  EXPECT_TRUE(File::Compare(myPath, "x", second, "x"));
  EXPECT_FALSE(File::Compare(myPath, third));
  EXPECT_FALSE(File::Compare(myPath, text));
  EXPECT_TRUE(File::Compare(myPath, third, File::CompareMode::Absolute, 0.6));
  EXPECT_FALSE(File::Compare(myPath, third, File::CompareMode::Absolute, 0.4));
  EXPECT_TRUE(File::Compare(myPath, third, File::CompareMode::Relative, 0.2));
  // The search settles near the actual largest difference, 0.5.
  double const found = File::CompareAndSearch(myPath, third, File::CompareMode::Absolute, 0);
  EXPECT_GE(found, 0.4);
  EXPECT_LE(found, 0.7);
  // Against a file that is not HDF5 the search gives 0.0; for identical files it returns the
  // tolerance it was given, 0.25.
  EXPECT_EQ(0.0, File::CompareAndSearch(myPath, text, File::CompareMode::Absolute, 0));
  EXPECT_EQ(0.25, File::CompareAndSearch(myPath, second, File::CompareMode::Absolute, 0.25));
}

}  // namespace
