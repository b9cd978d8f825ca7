// Datasets and groups of one HDF5 group: encoding checked with h5py, overwrite and read
// checks, and files crafted by h5py with wrong ranks, extents and types.

#include "Hdf5/File.h"
#include "Hdf5/Util.h"
#include "support/ChildProcess.h"
#include "support/ErrorOf.h"
#include "support/TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <vector>

namespace
{

using ::testing::HasSubstr;
using ::testing::StartsWith;
using VoTest::ErrorOf;
using VoTest::RunPython;

// Each test gets its own temporary directory and file util.h5. SetUp calls
// VoHdf5::File::Initialize before any file is opened.
class UtilTest : public ::testing::Test
{
protected:
  void SetUp() override { VoHdf5::File::Initialize(); }

  // Create makes or truncates the file; Open reopens it for reading and writing once h5py has
  // checked or crafted it.
  H5::H5File Create() { return H5::H5File(myPath, H5F_ACC_TRUNC); }
  H5::H5File Open() { return H5::H5File(myPath, H5F_ACC_RDWR); }

  // Runs an h5py check on the test file; prints what it says on failure.
  void Check(std::string const& script)
  {
    // Opens the file read-only in h5py, so each script holds only assertions. A failed assertion
    // exits nonzero and its traceback is printed.
    VoTest::ProcessResult const result = RunPython(
        "import sys, h5py, numpy as np\nf = h5py.File(sys.argv[1], 'r')\n" + script, {myPath});
    EXPECT_EQ(0, result.exitCode) << result.output;
  }

  // Makes the test file with h5py.
  void Craft(std::string const& script)
  {
    // Mode 'w' replaces any existing file. ASSERT stops the test when crafting fails, because
    // later reads would find no datasets.
    VoTest::ProcessResult const result = RunPython(
        "import sys, h5py, numpy as np\nf = h5py.File(sys.argv[1], 'w')\n" + script, {myPath});
    ASSERT_EQ(0, result.exitCode) << result.output;
  }

  VoTest::TempDirectory directory_;
  // Initialised from directory_, which is declared first and so is built first. Swapping the two
  // members would call File on an unbuilt directory.
  std::string myPath = directory_.File("util.h5");
};

// Fills a(i, j) = 10i + j in column-major storage; for example, a(2, 1) = 21.
blitz::Array<float, 2> Matrix3x4()
{
  blitz::Array<float, 2> a(3, 4, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 4; ++j)
    {
      a(i, j) = static_cast<float>(10 * i + j);
    }
  }
  return a;
}

TEST_F(UtilTest, ArrayIsStoredWithReversedExtentsContiguousWithoutAttributesOrTimes)
{
  {
    // The inner scope closes the file before h5py opens it.
    H5::H5File file = Create();
    VoHdf5::Util::Write(Matrix3x4(), file, "M");
  }
  // The 3 by 4 array appears as shape (4, 3) with d[j][i] equal to a(i, j), so d[1][2] is a(2, 1)
  // = 21. It must be contiguous, uncompressed and not extendable, and it must carry no attributes.
  Check(
      "d = f['M']\n"
      "assert d.shape == (4, 3), d.shape\n"
      "assert d.dtype == np.float32, d.dtype\n"
      "assert d[1][2] == 21.0, d[1][2]\n"
      "assert np.array_equal(d[()], np.array([[10*i + j for i in range(3)] for j in range(4)])), "
      "d[()]\n"
      "assert d.chunks is None and d.compression is None\n"
      "assert d.id.get_create_plist().get_layout() == h5py.h5d.CONTIGUOUS\n"
      "assert len(d.attrs) == 0 and len(f.attrs) == 0\n"
      "assert d.maxshape == d.shape\n");

  H5::H5File file = Open();
  // No access, modification or change times in the object header.
  H5O_info_t info;
  // H5O_INFO_TIME requests the object's times; zero means that none were recorded in its header.
  ASSERT_GE(H5Oget_info_by_name2(file.getId(), "M", &info, H5O_INFO_TIME, H5P_DEFAULT), 0);
  EXPECT_EQ(0, info.mtime);
  EXPECT_EQ(0, info.ctime);
  EXPECT_EQ(0, info.atime);
  // Empty target. Read sizes it back to 3 by 4, while Dimensions reports the extents in file
  // order.
  blitz::Array<float, 2> back(blitz::ColumnMajorArray<2>{});
  VoHdf5::Util::Read(back, file, "M");
  ASSERT_EQ(3, back.extent(0));
  ASSERT_EQ(4, back.extent(1));
  EXPECT_TRUE(blitz::all(back == Matrix3x4()));
  EXPECT_EQ((VoHdf5::Util::DimensionList{4, 3}), VoHdf5::Util::Dimensions(file, "M"));
}

TEST_F(UtilTest, RowMajorArrayAndItsColumnMajorCopyGiveTheSameDataset)
{
  // blitz's default storage is row-major, so R comes from a different memory layout than C, yet
  // both must give the same dataset.
  blitz::Array<float, 2> rowMajor(3, 4);
  rowMajor = Matrix3x4();
  {
    H5::H5File file = Create();
    VoHdf5::Util::Write(rowMajor, file, "R");
    VoHdf5::Util::Write(Matrix3x4(), file, "C");
    // A view with gaps (every other column) is copied, not written from its raw memory.
    blitz::Array<float, 2> wide(3, 8, blitz::ColumnMajorArray<2>());
    wide = 0;
    // Puts the matrix into columns 0, 2, 4 and 6 and leaves zeros between them. The Array built
    // from this strided view refers to wide's memory.
    wide(blitz::Range::all(), blitz::Range(0, 6, 2)) = Matrix3x4();
    VoHdf5::Util::Write(blitz::Array<float, 2>(wide(blitz::Range::all(), blitz::Range(0, 6, 2))),
                        file, "V");
  }
  Check(
      "assert np.array_equal(f['R'][()], f['C'][()])\n"
      "assert np.array_equal(f['V'][()], f['C'][()])\n"
      "assert f['R'].shape == (4, 3)\n");
}

TEST_F(UtilTest, ComplexArrayIsAnEightByteCompoundOfRealAndImag)
{
  // Sets a(i, j, k) = (100i + 10j + k, -(k + 1)), so h5py's d[3, 2, 1] is a(1, 2, 3) = (123, -4).
  blitz::Array<std::complex<float>, 3> a(2, 3, 4, blitz::ColumnMajorArray<3>());
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 4; ++k)
        a(i, j, k) = std::complex<float>(100.f * i + 10.f * j + k, -1.f * (k + 1));
  {
    H5::H5File file = Create();
    VoHdf5::Util::Write(a, file, "Z");
  }
  // Expects an 8-byte compound of little-endian floats, with real at offset 0 and imag at offset
  // 4, and extents reversed to (4, 3, 2).
  Check(
      "d = f['Z']\n"
      "assert d.shape == (4, 3, 2), d.shape\n"
      "t = d.dtype\n"
      "assert t.itemsize == 8 and t.names == ('real', 'imag'), t\n"
      "assert t.fields['real'] == (np.dtype('<f4'), 0) and t.fields['imag'] == (np.dtype('<f4'), "
      "4), t.fields\n"
      "v = d[3, 2, 1]\n"
      "assert v['real'] == 123.0 and v['imag'] == -4.0, v\n");

  H5::H5File file = Open();
  blitz::Array<std::complex<float>, 3> back(blitz::ColumnMajorArray<3>{});
  VoHdf5::Util::Read(back, file, "Z");
  EXPECT_TRUE(blitz::all(back == a));
}

TEST_F(UtilTest, ScalarsAndVectorsAreOneDimensionalDatasets)
{
  {
    H5::H5File file = Create();
    int const five = 5;
    VoHdf5::Util::Write(&five, VoHdf5::Util::DimensionList{1}, file, "i");
    // 4000000000 is above the int32 range, so the check shows that the type stays uint32.
    unsigned int const big = 4000000000u;
    VoHdf5::Util::Write(&big, VoHdf5::Util::DimensionList{1}, file, "u");
    VoHdf5::Util::Write(std::vector<float>{1.5f, 2.5f}, file, "v");
    // A char vector becomes a 1-byte type. The check converts it to uint8 so that the bytes
    // compare as b'abc'.
    VoHdf5::Util::Write(std::vector<char>{'a', 'b', 'c'}, file, "bytes");
  }
  Check(
      "assert f['i'].shape == (1,) and f['i'].dtype == np.int32 and f['i'][0] == 5\n"
      "assert f['u'].dtype == np.uint32 and f['u'][0] == 4000000000\n"
      "assert list(f['v'][()]) == [1.5, 2.5] and f['v'].dtype == np.float32\n"
      "assert f['bytes'].shape == (3,) and f['bytes'].dtype.itemsize == 1\n"
      "assert bytes(f['bytes'][()].astype(np.uint8)) == b'abc'\n");

  H5::H5File file = Open();
  int i = 0;
  VoHdf5::Util::Read(i, file, "i");
  EXPECT_EQ(5, i);
  unsigned int u = 0;
  VoHdf5::Util::Read(u, file, "u");
  EXPECT_EQ(4000000000u, u);
  std::vector<char> bytes;
  VoHdf5::Util::Read(bytes, file, "bytes");
  EXPECT_EQ((std::vector<char>{'a', 'b', 'c'}), bytes);
}

TEST_F(UtilTest, VectorReadTakesTheDatasetLength)
{
  H5::H5File file = Create();
  std::vector<float> ten(10);
  for (int k = 0; k < 10; ++k)
  {
    ten[k] = static_cast<float>(k);
  }
  VoHdf5::Util::Write(ten, file, "v");
  // Whatever the target's size before the read (20, longer; 2, shorter; or 0), the read leaves it
  // with exactly the ten stored values.
  for (std::size_t before : {20u, 2u, 0u})
  {
    SCOPED_TRACE(before);
    std::vector<float> target(before, -1.f);
    VoHdf5::Util::Read(target, file, "v");
    EXPECT_EQ(ten, target);
  }
}

TEST_F(UtilTest, OverwriteWithTheSameShapeReplacesValuesInPlace)
{
  H5::H5File file = Create();
  VoHdf5::Util::Write(Matrix3x4(), file, "M");
  blitz::Array<float, 2> second(3, 4, blitz::ColumnMajorArray<2>());
  second = 7;
  VoHdf5::Util::Write(second, file, "M");
  blitz::Array<float, 2> back;
  VoHdf5::Util::Read(back, file, "M");
  EXPECT_TRUE(blitz::all(back == 7.f));
}

// Overwrites that do not fit: the message, and the old values stay.
TEST_F(UtilTest, OverwriteChecksRankThenExtentsThenType)
{
  H5::H5File file = Create();
  VoHdf5::Util::Write(Matrix3x4(), file, "M");

  blitz::Array<float, 3> cube(2, 2, 2, blitz::ColumnMajorArray<3>());
  cube = 1;
  EXPECT_EQ("Variable M is 2-D. Attempting to overwrite with 3-D data",
            ErrorOf([&] { VoHdf5::Util::Write(cube, file, "M"); }));

  // Twenty zeros shaped {4, 5} in file order. The stored M is (4, 3), so dimension 0 matches and
  // dimension 1 reports 3 against 5.
  float const values[20] = {};
  EXPECT_EQ("Dimension [1] of M has extent 3. Attempting to overwrite with extent 5",
            ErrorOf(
                [&] {
                  VoHdf5::Util::Write(values, VoHdf5::Util::DimensionList{4, 5}, file, "M");
                }));

  blitz::Array<int, 2> ints(3, 4, blitz::ColumnMajorArray<2>());
  ints = 1;
  EXPECT_EQ("Variable M is of type float. Cannot overwrite with type int",
            ErrorOf([&] { VoHdf5::Util::Write(ints, file, "M"); }));
  blitz::Array<std::complex<float>, 2> complexes(3, 4, blitz::ColumnMajorArray<2>());
  complexes = std::complex<float>(1, 1);
  // TypeName has no name for the complex compound and reports it as "unknown".
  EXPECT_EQ("Variable M is of type float. Cannot overwrite with type unknown",
            ErrorOf([&] { VoHdf5::Util::Write(complexes, file, "M"); }));

  // A type and a rank mismatch together report the rank.
  blitz::Array<int, 1> line(12);
  line = 0;
  EXPECT_EQ("Variable M is 2-D. Attempting to overwrite with 1-D data",
            ErrorOf([&] { VoHdf5::Util::Write(line, file, "M"); }));

  // None of the refused writes changed the stored values.
  blitz::Array<float, 2> back;
  VoHdf5::Util::Read(back, file, "M");
  EXPECT_TRUE(blitz::all(back == Matrix3x4()));
}

TEST_F(UtilTest, ReadsCheckExistenceTypeAndRankAndLeaveTheTargetAlone)
{
  H5::H5File file = Create();
  float const one = 1.5f;
  VoHdf5::Util::Write(&one, VoHdf5::Util::DimensionList{1}, file, "f");
  VoHdf5::Util::Write(std::vector<float>{1, 2, 3}, file, "line");

  // Reading a float dataset into an int fails on type, and a missing name fails on existence;
  // neither touches the target.
  int value = 42;
  EXPECT_EQ("HDF5 type mismatch for variable f",
            ErrorOf([&] { VoHdf5::Util::Read(value, file, "f"); }));
  EXPECT_EQ("Variable nothing doesn't exist in the provided HDF5 group!",
            ErrorOf([&] { VoHdf5::Util::Read(value, file, "nothing"); }));
  EXPECT_EQ(42, value);

  std::vector<int> ints{9};
  EXPECT_EQ("HDF5 type mismatch for vector line",
            ErrorOf([&] { VoHdf5::Util::Read(ints, file, "line"); }));
  EXPECT_EQ("Vector nothing doesn't exist in the provided HDF5 group!",
            ErrorOf([&] { VoHdf5::Util::Read(ints, file, "nothing"); }));
  EXPECT_EQ(std::vector<int>{9}, ints);

  blitz::Array<float, 3> cube(1, 1, 1);
  cube = 8;
  // Arrays are checked for rank before type: the float cube of rank 3 gets the rank message, and
  // the int line of rank 1 gets the type message.
  EXPECT_EQ("HDF5 array rank mismatch for MDArray line",
            ErrorOf([&] { VoHdf5::Util::Read(cube, file, "line"); }));
  EXPECT_EQ("MDArray nothing doesn't exist in the provided HDF5 group!",
            ErrorOf([&] { VoHdf5::Util::Read(cube, file, "nothing"); }));
  blitz::Array<int, 1> intLine;
  EXPECT_EQ("HDF5 type mismatch for MDArray line",
            ErrorOf([&] { VoHdf5::Util::Read(intLine, file, "line"); }));
  EXPECT_EQ(8.f, cube(0, 0, 0));
}

TEST_F(UtilTest, ArrayReadAlwaysGivesTheTargetFreshStorage)
{
  H5::H5File file = Create();
  VoHdf5::Util::Write(Matrix3x4(), file, "M");
  blitz::Array<float, 2> target(3, 4, blitz::ColumnMajorArray<2>());
  target = -1;
  // sharer shares target's storage. After the read it still holds -1 and has a different data
  // pointer, so Read gives target new storage instead of writing into the shared block.
  blitz::Array<float, 2> sharer(target);
  VoHdf5::Util::Read(target, file, "M");
  EXPECT_TRUE(blitz::all(target == Matrix3x4()));
  EXPECT_TRUE(blitz::all(sharer == -1.f));
  EXPECT_NE(sharer.data(), target.data());

  // Other storage orders, directions and bases are kept and still get the written values.
  blitz::Array<float, 2> rowMajor(blitz::Range(1, 3), blitz::Range(1, 4));
  VoHdf5::Util::Read(rowMajor, file, "M");
  EXPECT_EQ(1, rowMajor.ordering(0));
  EXPECT_EQ(1, rowMajor.lbound(0));
  blitz::Array<float, 2> expected = Matrix3x4();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(expected(i, j), rowMajor(i + 1, j + 1));
}

TEST_F(UtilTest, GroupsAndMembers)
{
  H5::H5File file = Create();
  H5::Group g = VoHdf5::Util::CreateGroup(file, "G");
  int const five = 5;
  VoHdf5::Util::Write(&five, VoHdf5::Util::DimensionList{1}, g, "d");
  // Contains sees only direct members. d lies in G rather than in the file, the path G/d is not
  // resolved, and the empty name is absent.
  EXPECT_TRUE(VoHdf5::Util::Contains(file, "G"));
  EXPECT_TRUE(VoHdf5::Util::Contains(g, "d"));
  EXPECT_FALSE(VoHdf5::Util::Contains(file, "d"));
  EXPECT_FALSE(VoHdf5::Util::Contains(file, "G/d"));
  EXPECT_FALSE(VoHdf5::Util::Contains(file, ""));
  // Opening an existing group creates nothing.
  H5::Group again = VoHdf5::Util::CreateGroup(file, "G");
  // The file still holds one object, the group G.
  EXPECT_EQ(1u, file.getNumObjs());
  EXPECT_TRUE(VoHdf5::Util::Contains(again, "d"));

  EXPECT_EQ("Subgroup X doesn't exist in HDF5 file!",
            ErrorOf([&] { VoHdf5::Util::OpenGroup(file, "X"); }));
  EXPECT_EQ("Variable X doesn't exist in the provided HDF5 group!",
            ErrorOf([&] { VoHdf5::Util::Dimensions(file, "X"); }));
  // HDF5's own failure (a group is not a dataset) comes with its detail and function.
  std::string const message = ErrorOf([&] { VoHdf5::Util::Write(&five, {1}, file, "G"); });
  EXPECT_THAT(message, StartsWith("HDF5 Exception writing element G. "));
  EXPECT_THAT(message, HasSubstr(" from function "));
  // d is a dataset, so making a group with that name fails, and HDF5's exception is reported under
  // this prefix.
  EXPECT_THAT(ErrorOf([&] { VoHdf5::Util::CreateGroup(g, "d"); }),
              StartsWith("HDF5 Exception greating group d. "));
}

// HDF5's own failures (a group where a dataset is expected, or the reverse) reach the caller
// with the prefix of the operation, the name, HDF5's detail and its function; targets stay.
TEST_F(UtilTest, HdfErrorsOfReadsAndQueriesCarryTheirPrefix)
{
  H5::H5File file = Create();
  VoHdf5::Util::CreateGroup(file, "G");
  float const one = 1.0f;
  VoHdf5::Util::Write(&one, VoHdf5::Util::DimensionList{1}, file, "d");

  float value = 7.0f;
  std::vector<float> vector{7.0f};
  blitz::Array<float, 1> array(1);
  array = 7.0f;
  struct Case
  {
    char const* prefix;
    std::function<void()> call;
  };
  // Each case calls an operation on an object of the wrong kind: reads and Dimensions on the group
  // G, and OpenGroup on the dataset d.
  Case const cases[] = {
      {"HDF5 Exception reading element G. ",
       [&]
       {
         VoHdf5::Util::Read(value, file, "G");
       }},
      {"HDF5 Exception reading vector G. ",
       [&]
       {
         VoHdf5::Util::Read(vector, file, "G");
       }},
      {"HDF5 Exception reading MDArray G. ",
       [&]
       {
         VoHdf5::Util::Read(array, file, "G");
       }},
      {"HDF5 Exception getting dimensions for G. ",
       [&]
       {
         VoHdf5::Util::Dimensions(file, "G");
       }},
      {"HDF5 Exception opening group d. ",
       [&]
       {
         VoHdf5::Util::OpenGroup(file, "d");
       }},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.prefix);
    std::string const message = ErrorOf(c.call);
    EXPECT_THAT(message, StartsWith(c.prefix));
    EXPECT_THAT(message, HasSubstr(" from function "));
  }
  // None of the failed calls changed its target, including the array's extent.
  EXPECT_EQ(7.0f, value);
  EXPECT_EQ(std::vector<float>{7.0f}, vector);
  ASSERT_EQ(1, array.extent(0));
  EXPECT_EQ(7.0f, array(0));
}

TEST_F(UtilTest, TypeNamesAndShapes)
{
  // Native predefined types map to C type names. A type outside this list, such as the complex
  // compound, gives "unknown".
  EXPECT_EQ("double", VoHdf5::Util::TypeName(H5::PredType::NATIVE_DOUBLE));
  EXPECT_EQ("float", VoHdf5::Util::TypeName(H5::PredType::NATIVE_FLOAT));
  EXPECT_EQ("int", VoHdf5::Util::TypeName(H5::PredType::NATIVE_INT));
  EXPECT_EQ("unsigned int", VoHdf5::Util::TypeName(H5::PredType::NATIVE_UINT));
  EXPECT_EQ("short", VoHdf5::Util::TypeName(H5::PredType::NATIVE_SHORT));
  EXPECT_EQ("char", VoHdf5::Util::TypeName(H5::PredType::NATIVE_CHAR));
  EXPECT_EQ("unknown", VoHdf5::Util::TypeName(VoHdf5::Traits<std::complex<float>>::Type()));
  // Dimensions<3> reverses blitz extents into file order, so (2, 3, 4) becomes {4, 3, 2}.
  EXPECT_EQ((VoHdf5::Util::DimensionList{4, 3, 2}),
            VoHdf5::Util::Dimensions<3>(blitz::TinyVector<int, 3>(2, 3, 4)));
}

// Files made by an outside writer with the wrong rank, extents or type.
TEST_F(UtilTest, CraftedFilesGiveTheCheckMessages)
{
  // Each dataset breaks one check: a double type, rank 3 or 2 where fewer dimensions are read,
  // three wrong complex encodings, element counts of 3 and 0 for a scalar, and extents that clash
  // with a write. Only ok is read back.
  Craft(
      "f['double'] = np.zeros(3, dtype=np.float64)\n"
      "f['cube'] = np.zeros((2, 2, 2), dtype=np.float32)\n"
      "f['many'] = np.arange(3, dtype=np.int32)\n"
      "f['empty'] = np.zeros(0, dtype=np.int32)\n"
      "f['matrix'] = np.zeros((2, 2), dtype=np.float32)\n"
      "f['wrongcomplex'] = np.zeros((2,), dtype=[('re', '<f4'), ('im', '<f4')])\n"
      "f['complex8'] = np.zeros((2,), dtype=np.complex64)\n"
      "f['swapped'] = np.zeros((2,), dtype=[('imag', '<f4'), ('real', '<f4')])\n"
      "f['ok'] = np.zeros((5, 4), dtype=np.float32)\n");
  H5::H5File file = Open();

  blitz::Array<float, 1> line;
  EXPECT_EQ("HDF5 type mismatch for MDArray double",
            ErrorOf([&] { VoHdf5::Util::Read(line, file, "double"); }));
  blitz::Array<float, 2> matrix;
  EXPECT_EQ("HDF5 array rank mismatch for MDArray cube",
            ErrorOf([&] { VoHdf5::Util::Read(matrix, file, "cube"); }));
  std::vector<float> vector;
  EXPECT_EQ("HDF5 array rank mismatch for vector matrix",
            ErrorOf([&] { VoHdf5::Util::Read(vector, file, "matrix"); }));
  // Only a compound with fields real then imag is accepted as complex float. Other field names,
  // h5py's complex64 encoding and the swapped order all give a type mismatch.
  for (char const* name : {"wrongcomplex", "complex8", "swapped"})
  {
    SCOPED_TRACE(name);
    blitz::Array<std::complex<float>, 1> z;
    EXPECT_EQ(std::string("HDF5 type mismatch for MDArray ") + name,
              ErrorOf([&] { VoHdf5::Util::Read(z, file, name); }));
  }
  // A scalar read never writes more than the one value.
  int value = 7;
  // The element count is checked before reading into a single value, so 3 or 0 elements are
  // refused and value keeps 7.
  EXPECT_EQ("HDF5 element count mismatch for variable many: holds 3 elements, expected 1",
            ErrorOf([&] { VoHdf5::Util::Read(value, file, "many"); }));
  EXPECT_EQ("HDF5 element count mismatch for variable empty: holds 0 elements, expected 1",
            ErrorOf([&] { VoHdf5::Util::Read(value, file, "empty"); }));
  EXPECT_EQ(7, value);
  float const values[20] = {};
  // ok is stored as (5, 4), so {4, 5} fails on dimension 0 with 5 against 4.
  EXPECT_EQ("Dimension [0] of ok has extent 5. Attempting to overwrite with extent 4",
            ErrorOf(
                [&] {
                  VoHdf5::Util::Write(values, {4, 5}, file, "ok");
                }));
  // A dataset of the right encoding from another writer reads back.
  blitz::Array<float, 2> ok;
  // The crafted (5, 4) dataset reads back with reversed extents, 4 by 5.
  VoHdf5::Util::Read(ok, file, "ok");
  EXPECT_EQ(4, ok.extent(0));
  EXPECT_EQ(5, ok.extent(1));
}

}  // namespace
