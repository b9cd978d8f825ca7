// Reads bounded before they allocate: datasets that declare more bytes than the dataset limit
// (made by h5py with chunked storage, so that the file stays a few kilobytes), read in a child
// process whose address space could not hold them; the limit's option; the refusal texts that
// readers build on; and files made in memory whose bytes a writer stores itself.

#include "Hdf5/DatasetLimit.h"
#include "Hdf5/File.h"
#include "Hdf5/Util.h"
#include "support/ChildProcess.h"
#include "support/ChildScenario.h"
#include "support/ErrorOf.h"
#include "support/ResourceLimits.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <string>
#include <vector>

namespace
{

using ::testing::HasSubstr;
using VoHdf5::File;
using VoHdf5::Util::DimensionList;
namespace fs = boost::filesystem;

// Every test of this fixture works on the one file that Path() names under Tmp(), so what the
// parent makes with Craft is what the child process opens.
class DatasetLimitTest : public VoTest::ChildScenarioTest
{
protected:
  DatasetLimitTest() : ChildScenarioTest("hdf5limit", "VO_HDF5_DATASET_LIMIT_TEST_DIRECTORY") {}

  std::string Path() const { return (Tmp() / "declared.h5").string(); }

  // Makes the file with h5py in the parent; the child finds it made.
  void Craft(std::string const& script) const
  {
    // A file already at the path is used as it is, whatever script the caller passes this time;
    // the script runs only when nothing is there.
    if (fs::exists(Path()))
    {
      return;
    }
    // The script gets the path as sys.argv[1] and the file opened for writing as f, so the
    // caller's lines only add datasets. An ASSERT inside this void helper returns from Craft
    // alone, and the calling test goes on after it.
    VoTest::ProcessResult const result = VoTest::RunPython(
        "import sys, h5py, numpy as np\nf = h5py.File(sys.argv[1], 'w')\n" + script, {Path()});
    ASSERT_EQ(0, result.exitCode) << result.output;
  }
};

TEST_F(DatasetLimitTest, DatasetsThatDeclareTooManyBytesAreRefusedBeforeAnythingIsAllocated)
{
  VO_SKIP_ADDRESS_SPACE_LIMIT_UNDER_ASAN();
  // 32 GiB each, in a file of a few kilobytes: no chunk is ever written.
  Craft(
      "f.create_dataset('g/array', shape=(2, 65536, 65536), dtype=np.float32, chunks=(1, 64, "
      "64))\n"
      "f.create_dataset('vector', shape=(1 << 33,), dtype=np.float32, chunks=(4096,))\n"
      "f.create_dataset('bytes', shape=(1 << 35,), dtype=np.int8, chunks=(4096,))\n");
  // Chunked datasets with no data written keep only their declared shape in the metadata, so the
  // file stays under 100000 bytes though each dataset declares 32 GiB.
  ASSERT_LT(fs::file_size(Path()), 100000u);
  // All three declare 34359738368 bytes: 2 × 65536 × 65536 × 4 for the array, 2^33 × 4 for the
  // float vector and 2^35 × 1 for the bytes, so one tail ends every message; 4294967296 is the
  // default limit that TheLimitIsAnOption checks.
  std::string const limit =
      "of 34359738368 bytes, more than the limit of 4294967296 bytes (VoHdf5.MaximumDatasetBytes)";
  struct Case
  {
    char const* name;
    std::function<void(File const&)> read;
    std::string message;
  };
  std::vector<Case> const cases = {
      {"array",
       [](File const& file)
       {
         blitz::Array<float, 3> a;
         file.Read(a, "g/array");
       },
       "dataset /g/array declares extents (2, 65536, 65536) " + limit},
      {"vector",
       [](File const& file)
       {
         std::vector<float> v;
         file.Read(v, "vector");
       },
       "dataset /vector declares extents (8589934592) " + limit},
      {"byte vector",
       [](File const& file)
       {
         std::vector<char> v;
         file.Read(v, "bytes");
       },
       "dataset /bytes declares extents (34359738368) " + limit},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each read runs in its own child that limits its address space before it opens the file, so
    // allocating the declared bytes could not succeed there; exiting with code 1 and the refusal
    // shows that the size is checked before anything is allocated. The text names the file's path,
    // then the dataset's absolute path.
    EXPECT_EXIT(VoTest::RunInChild({},
                                   [&]
                                   {
                                     VoTest::LimitAddressSpace();
                                     File const file(Path(), File::OpenMode::ReadOnly);
                                     c.read(file);
                                   }),
                ::testing::ExitedWithCode(1),
                HasSubstr("error: HDF5 file '" + Path() + "': " + c.message + "\n"));
  }
}

TEST_F(DatasetLimitTest, TheLimitIsAnOption)
{
  Craft(
      "f['ten'] = np.arange(10, dtype=np.float32)\nf['eleven'] = np.arange(11, "
      "dtype=np.float32)\n");
  // Without the option: 4 GiB.
  EXPECT_EQ(4294967296u, VoHdf5::DatasetLimit::Bytes());
  // With the limit set to 40 bytes, ten floats (40 bytes) are read and eleven (44 bytes) are
  // refused, so a dataset exactly at the limit passes and one element more fails; the refusal
  // names the second read because the first one succeeded.
  EXPECT_EXIT(VoTest::RunInChild({"--VoHdf5.MaximumDatasetBytes=40"},
                                 [&]
                                 {
                                   File const file(Path(), File::OpenMode::ReadOnly);
                                   std::vector<float> v;
                                   file.Read(v, "ten");
                                   blitz::Array<float, 1> a;
                                   file.Read(a, "eleven");
                                 }),
              ::testing::ExitedWithCode(1),
              HasSubstr("error: HDF5 file '" + Path() +
                        "': dataset /eleven declares extents (11) of 44 bytes, more than the "
                        "limit of 40 bytes (VoHdf5.MaximumDatasetBytes)\n"));
  // A minus sign, a unit suffix and 2^64, one past the largest 64-bit unsigned count, are each
  // refused as text that is not a decimal number of bytes.
  for (char const* value : {"-1", "4GB", "18446744073709551616"})
  {
    SCOPED_TRACE(value);
    EXPECT_EXIT(VoTest::RunInChild({std::string("--VoHdf5.MaximumDatasetBytes=") + value},
                                   [&]
                                   {
                                     File const file(Path(), File::OpenMode::ReadOnly);
                                     std::vector<float> v;
                                     file.Read(v, "ten");
                                   }),
                ::testing::ExitedWithCode(1),
                HasSubstr("The option VoHdf5.MaximumDatasetBytes holds '" + std::string(value) +
                          "', which is not a decimal number of bytes."));
  }
}

TEST(DatasetLimitTextTest, RefusalsNameTheExtentsAndTheExpectedOnesOrTheLimit)
{
  struct Case
  {
    char const* name;
    DimensionList declared;
    std::size_t elementSize;
    DimensionList const* expected;
    std::string refusal;
  };
  DimensionList const three{3};
  DimensionList const grid{4, 3};
  // With expected extents, the declared ones must match them in rank and in every length; without
  // them, the declared bytes are set against the limit: 1073741824 × 4 = 4294967296 is exactly the
  // limit and passes, while one element more gives 4294967300. A zero extent makes the product 0
  // even beside 2^62, and 2^40 × 2^40 × 8 = 2^83 is reported as 18446744073709551615.
  Case const cases[] = {
      {"expected extents", {3}, 4, &three, ""},
      {"another length", {4}, 4, &three, "declares extents (4) where (3) are expected"},
      {"another rank", {3, 1}, 4, &three, "declares extents (3, 1) where (3) are expected"},
      {"rank 0", {}, 4, &grid, "declares extents () where (4, 3) are expected"},
      {"at the limit", {1073741824}, 4, nullptr, ""},
      {"one element more",
       {1073741825},
       4,
       nullptr,
       "declares extents (1073741825) of 4294967300 bytes, more than the limit of 4294967296 "
       "bytes (VoHdf5.MaximumDatasetBytes)"},
      {"an empty extent", {0, 1ull << 62}, 8, nullptr, ""},
      {"a product beyond 64 bits",
       {1ull << 40, 1ull << 40},
       8,
       nullptr,
       "declares extents (1099511627776, 1099511627776) of 18446744073709551615 bytes, more "
       "than the limit of 4294967296 bytes (VoHdf5.MaximumDatasetBytes)"},
      {"a byte dataset of 8 GiB",
       {1ull << 33},
       1,
       nullptr,
       "declares extents (8589934592) of 8589934592 bytes, more than the limit"},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string const refusal =
        c.expected == nullptr ? VoHdf5::Util::ReadRefusal(c.declared, c.elementSize)
                              : VoHdf5::Util::ReadRefusal(c.declared, c.elementSize, *c.expected);
    // An empty expected refusal needs an empty result; otherwise only the start is compared, so a
    // case string may stop short, as the 8 GiB byte case does.
    if (c.refusal.empty())
    {
      EXPECT_EQ("", refusal);
    }
    else
    {
      EXPECT_THAT(refusal, ::testing::StartsWith(c.refusal));
    }
  }
  // Expected extents that are themselves too large are refused by the limit.
  DimensionList const huge{1ull << 33};
  // The declared extents equal the expected ones here, and the refusal still comes from the byte
  // limit.
  EXPECT_THAT(VoHdf5::Util::ReadRefusal(huge, 1, huge),
              ::testing::StartsWith("declares extents (8589934592) of 8589934592 bytes"));
}

TEST(InMemoryFileTest, AFileMadeInMemoryTouchesNoDiskAndGivesItsBytes)
{
  VoTest::TempDirectory const directory;
  std::string const name = directory.File("memory.h5");
  std::vector<unsigned char> image;
  {
    File const file(name, File::OpenMode::CreateInMemory);
    blitz::Array<float, 2> a(3, 4, blitz::ColumnMajorArray<2>());
    a = blitz::tensor::i + 10 * blitz::tensor::j;
    file.Write(a, "g/a");
    file.Write(7, "n");
    // The bytes are taken while the file is still open; after Close there is nothing left to ask
    // for them.
    image = file.Image();
    file.Close();
  }
  EXPECT_FALSE(fs::exists(name));
  std::string const stored = directory.File("stored.h5");
  VoTest::WriteFile(stored, std::string(image.begin(), image.end()));
  // The blitz array is 3 × 4 in column-major order, and h5py sees it as (4, 3), so a(1, 2) = 1 +
  // 10 × 2 = 21 appears at a[2, 1]; the scalar 7 is stored as a dataset of one element.
  VoTest::ProcessResult const checked = VoTest::RunPython(
      "import sys, h5py, numpy as np\n"
      "f = h5py.File(sys.argv[1], 'r')\n"
      "a = f['g/a'][()]\n"
      "assert a.shape == (4, 3) and a[2, 1] == 21, a\n"
      "assert list(f['n'][()]) == [7]\n",
      {stored});
  EXPECT_EQ(0, checked.exitCode) << checked.output;

  // The same content written by HDF5 to the disk gives the same bytes.
  std::string const direct = directory.File("direct.h5");
  {
    File const file(direct, File::OpenMode::Create);
    blitz::Array<float, 2> a(3, 4, blitz::ColumnMajorArray<2>());
    a = blitz::tensor::i + 10 * blitz::tensor::j;
    file.Write(a, "g/a");
    file.Write(7, "n");
  }
  // Identical bytes show that the in-memory image is a complete HDF5 file, the same as the one the
  // library writes to the disk.
  EXPECT_EQ(VoTest::ReadFile(direct), VoTest::ReadFile(stored));
}

}  // namespace
