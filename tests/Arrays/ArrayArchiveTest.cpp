/*
 * Checks the serialization of blitz arrays and tiny vectors through XML and binary archives. It
 * covers round trips, the order of the XML items, and the binary record of Rank, extents, Size and
 * raw elements. It also checks that loaded arrays are column-major from base 0 in a block of their
 * own. Corrupt, mismatched or truncated records must throw and leave the target as it was. Typed
 * tests run every value kind through the Kind traits, which say how each kind is built, compared
 * and laid out, and Python reads the saved XML as an outside reader.
 */
#include "Arrays/ArrayArchive.h"

#include "Arrays/Contiguous.h"

#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Serialization/SerializerBase.h"
#include "support/BinaryRoundTrip.h"
#include "support/XmlRoundTrip.h"
#include "support/ChildProcess.h"
#include "support/TempDirectory.h"
#include "support/TestFiles.h"
#include "support/TextChecks.h"

#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include "System/Serialization/BinaryInputArchive.h"
#include <boost/archive/binary_oarchive.hpp>

#include <complex>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using CorruptArchive = VoSystem::CommonExceptionBaseT<VoSystem::DefaultExceptionInfo>;

using VoTest::LoadBinary;
using VoTest::LoadXml;
using VoTest::SaveBinary;
using VoTest::SaveXml;

// Builds a 4 × 3 × 2 cube in column-major or default row-major storage, where element (i, j, k) is
// 100 i + 10 j + k + 0.125, so (3, 1, 0) is 310.125.
MDArray::FloatCube Cube(bool columnMajor)
{
  MDArray::FloatCube cube(4, 3, 2,
                          columnMajor ? blitz::GeneralArrayStorage<3>(blitz::ColumnMajorArray<3>())
                                      : blitz::GeneralArrayStorage<3>());
  for (int i = 0; i < 4; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      for (int k = 0; k < 2; ++k)
      {
        cube(i, j, k) = 100.0f * i + 10.0f * j + k + 0.125f;
      }
    }
  }
  return cube;
}

void ExpectSameCube(MDArray::FloatCube const& expected, MDArray::FloatCube const& loaded)
{
  // Checks the extents and the layout a load gives: first index fastest, strides 1 and 4 for a 4 ×
  // 3 × 2 column-major block and base 0. Then it compares every element.
  ASSERT_EQ(4, loaded.extent(0));
  ASSERT_EQ(3, loaded.extent(1));
  ASSERT_EQ(2, loaded.extent(2));
  // Loaded arrays are column-major with bases 0.
  EXPECT_EQ(0, loaded.ordering(0));
  EXPECT_EQ(1, loaded.stride(0));
  EXPECT_EQ(4, loaded.stride(1));
  EXPECT_EQ(0, loaded.lbound(2));
  for (int i = 0; i < 4; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      for (int k = 0; k < 2; ++k)
      {
        EXPECT_EQ(expected(i, j, k), loaded(i, j, k));
      }
    }
  }
}

TEST(ArrayArchive, CubeRoundTripsInBothArchivesWhateverItsLayout)
{
  for (bool columnMajor : {true, false})
  {
    SCOPED_TRACE(columnMajor ? "column-major" : "row-major");
    MDArray::FloatCube const cube = Cube(columnMajor);
    // The target starts as a 1 × 1 × 1 array with base 1 and shares its block with shared.
    MDArray::FloatCube fromXml(blitz::TinyVector<int, 3>(1, 1, 1),
                               blitz::TinyVector<int, 3>(1, 1, 1));
    MDArray::FloatCube shared(fromXml);
    shared = -5.0f;
    LoadXml(SaveXml(cube), fromXml);
    ExpectSameCube(cube, fromXml);
    EXPECT_EQ(-5.0f, shared(1, 1, 1));  // the former block keeps its values

    // A default-constructed, empty target also loads.
    MDArray::FloatCube fromBinary;
    LoadBinary(SaveBinary(cube), fromBinary);
    ExpectSameCube(cube, fromBinary);
  }
}

TEST(ArrayArchive, XmlItemsInOrder)
{
  std::string const xml = SaveXml(Cube(true));
  // Each item is searched for from where the previous one was found, so the items must appear in
  // this order.
  std::size_t at = 0;
  for (char const* item : {"<Rank>3</Rank>", "<Ext0>4</Ext0>", "<Ext1>3</Ext1>", "<Ext2>2</Ext2>",
                           "<Size>24</Size>", "<Data>"})
  {
    std::size_t const found = xml.find(item, at);
    ASSERT_NE(std::string::npos, found) << item << " in " << xml;
    at = found;
  }
}

// An outside reader (Python's XML parser and base64 decoder) finds the elements of a row-major
// cube stored column-major in the "Data" item.
TEST(ArrayArchive, PythonReadsTheXmlDataColumnMajor)
{
  VoTest::TempDirectory directory;
  std::string const path = directory.File("cube.xml");
  VoTest::WriteFile(path, SaveXml(Cube(false)));
  // The script prints the rank, extents, Size and the decoded byte count on one line, then every
  // float read little-endian in stored order.
  VoTest::ProcessResult const result = VoTest::RunPython(
      "import sys, base64, struct, xml.etree.ElementTree as ET\n"
      "a = ET.parse(sys.argv[1]).getroot().find('object')\n"
      "n = int(a.find('Size').text)\n"
      "raw = base64.b64decode(''.join(a.find('Data').text.split()))\n"
      "print(a.find('Rank').text, a.find('Ext0').text, a.find('Ext1').text, a.find('Ext2').text, "
      "n, len(raw))\n"
      "print(' '.join(repr(v) for v in struct.unpack('<%df' % n, raw)))\n",
      {path});
  ASSERT_EQ(0, result.exitCode) << result.output;

  std::istringstream lines(result.output);
  int rank, e0, e1, e2, size, bytes;
  // Reads back the first printed line.
  lines >> rank >> e0 >> e1 >> e2 >> size >> bytes;
  EXPECT_EQ(3, rank);
  EXPECT_EQ(4, e0);
  EXPECT_EQ(3, e1);
  EXPECT_EQ(2, e2);
  EXPECT_EQ(24, size);
  // The data is 24 floats of 4 bytes.
  EXPECT_EQ(96, bytes);
  MDArray::FloatCube const cube = Cube(false);
  // With k outermost and i innermost, the stored order is column-major even though the cube was
  // row-major.
  for (int k = 0; k < 2; ++k)
  {
    for (int j = 0; j < 3; ++j)
    {
      for (int i = 0; i < 4; ++i)
      {
        float value = 0.0f;
        lines >> value;
        EXPECT_EQ(cube(i, j, k), value) << i << "," << j << "," << k;
      }
    }
  }
}

TEST(ArrayArchive, BinaryRecordLayoutOfAnIntVector)
{
  MDArray::IntVector v(3);
  v = 7, -2, 65536;
  // The record ends the archive, and whatever the archive writes first comes before it.
  std::string const bytes = SaveBinary(v);
  // Rank (4 bytes), Ext0 (4), Size (8), then the raw elements.
  unsigned char record[4 + 4 + 8 + 12];
  std::int32_t const rank = 1, extent = 3;
  std::uint64_t const size = 3;
  std::memcpy(record, &rank, 4);
  std::memcpy(record + 4, &extent, 4);
  std::memcpy(record + 8, &size, 8);
  // The elements are 7, -2 and 65536 as 4-byte ints, in the order the vector holds them.
  std::memcpy(record + 16, v.data(), 12);
  std::string const expected(reinterpret_cast<char const*>(record), sizeof record);
  ASSERT_GE(bytes.size(), expected.size());
  EXPECT_EQ(expected, bytes.substr(bytes.size() - expected.size()));

  MDArray::IntVector back;
  LoadBinary(bytes, back);
  EXPECT_TRUE(blitz::all(back == v));
}

TEST(ArrayArchive, EmptyVectorRoundTrips)
{
  MDArray::IntVector const empty;
  std::string const xml = SaveXml(empty);
  EXPECT_NE(std::string::npos, xml.find("<Ext0>0</Ext0>"));
  EXPECT_NE(std::string::npos, xml.find("<Size>0</Size>"));
  // A five-element target shrinks to none.
  MDArray::IntVector back(5);
  LoadXml(xml, back);
  EXPECT_EQ(0, back.extent(0));
  LoadBinary(SaveBinary(empty), back);
  EXPECT_EQ(0, back.extent(0));
}

TEST(ArrayArchive, RankMismatchNamesBothRanksAndKeepsTheTarget)
{
  MDArray::IntVector vector(2);
  vector = 1, 2;
  MDArray::FloatCube cube = Cube(true);
  try
  {
    // Loads a rank-1 archive into a rank-3 target.
    LoadXml(SaveXml(vector), cube);
    ADD_FAILURE() << "no exception";
  }
  catch (std::runtime_error const& e)
  {
    EXPECT_STREQ(
        "Deserialization error: archived array is of rank 1, expecting an array with rank 3.",
        e.what());
  }
  // The refused load left the cube as it was.
  ExpectSameCube(Cube(true), cube);

  // The reverse, in a binary archive: an archived cube into the vector kind is also refused
  // (the class record differs, so the archive may refuse it first).
  EXPECT_ANY_THROW(LoadBinary(SaveBinary(Cube(true)), vector));
  // The vector keeps its two elements.
  EXPECT_EQ(2, vector.extent(0));
}

TEST(ArrayArchive, CorruptXmlRecordsAreRefusedBeforeAnythingIsRead)
{
  std::string const good = SaveXml(Cube(true));
  struct Case
  {
    char const* name;
    std::string xml;
  };
  // Each case edits a good record: a negative extent, a Size of 2400 against 4 × 3 × 2 = 24,
  // extents of 2147483647 whose product overflows, and extents -4 and -6 whose product 24 matches
  // Size but which are negative.
  for (Case const& c :
       {Case{"negative extent", VoTest::ReplacedFirst(good, "<Ext1>3</Ext1>", "<Ext1>-3</Ext1>")},
        Case{"size differs", VoTest::ReplacedFirst(good, "<Size>24</Size>", "<Size>2400</Size>")},
        Case{"overflowing extents",
             VoTest::ReplacedFirst(
                 VoTest::ReplacedFirst(
                     VoTest::ReplacedFirst(good, "<Ext0>4</Ext0>", "<Ext0>2147483647</Ext0>"),
                     "<Ext1>3</Ext1>", "<Ext1>2147483647</Ext1>"),
                 "<Ext2>2</Ext2>", "<Ext2>2147483647</Ext2>")},
        Case{"negative pair",
             VoTest::ReplacedFirst(VoTest::ReplacedFirst(good, "<Ext0>4</Ext0>", "<Ext0>-4</Ext0>"),
                                   "<Ext1>3</Ext1>", "<Ext1>-6</Ext1>")}})
  {
    SCOPED_TRACE(c.name);
    MDArray::FloatCube target = Cube(false);
    EXPECT_THROW(LoadXml(c.xml, target), CorruptArchive);
    // The row-major target keeps its extent and its (3, 1, 0) value of 310.125.
    EXPECT_EQ(4, target.extent(0));
    EXPECT_EQ(310.125f, target(3, 1, 0));
  }
}

// Extents and size that agree but ask for more bytes than the whole document holds: refused
// before anything is allocated when the reader knows the document's size, as the XML object
// reader does.
TEST(ArrayArchive, AnArrayLargerThanItsDocumentIsRefusedBeforeItIsAllocated)
{
  std::string const good = SaveXml(Cube(true));
  // 44739243 × 3 × 2 = 268435458, which matches the edited Size, so extents and size agree. At 4
  // bytes a float that is 1073741832 bytes, far more than the document holds.
  std::string const huge =
      VoTest::ReplacedFirst(VoTest::ReplacedFirst(good, "<Ext0>4</Ext0>", "<Ext0>44739243</Ext0>"),
                            "<Size>24</Size>", "<Size>268435458</Size>");
  typedef VoSystem::SerializerBase<VoSystem::XmlInputArchive, boost::archive::xml_oarchive,
                                   MDArray::FloatCube>
      Serializer;
  // Loads straight through SerializerBase, whose XML object reader knows the document's size.
  MDArray::FloatCube target = Cube(false);
  try
  {
    Serializer::LoadObject(target, huge);
    ADD_FAILURE() << "the array was read";
  }
  catch (CorruptArchive const& error)
  {
    EXPECT_NE(std::string::npos,
              std::string(error.what())
                  .find("archived array of 1073741832 bytes is larger than its document of " +
                        std::to_string(huge.size()) + " bytes."))
        << error.what();
  }
  // The target was not touched.
  EXPECT_EQ(310.125f, target(3, 1, 0));
  // A record that fits its document reads as before.
  MDArray::FloatCube loaded;
  Serializer::LoadObject(loaded, good);
  ExpectSameCube(Cube(true), loaded);
}

TEST(ArrayArchive, CorruptOrTruncatedBinaryRecords)
{
  MDArray::IntVector v(3);
  v = 1, 2, 3;
  std::string const good = SaveBinary(v);
  // The vector's record ends with 12 data bytes, after the 8-byte Size and the 4-byte extent
  // before it.
  std::size_t const sizeAt = good.size() - 12 - 8;
  std::size_t const extentAt = sizeAt - 4;

  std::string wrongSize = good;
  std::uint64_t const huge = 1ull << 40;
  // A Size of 2^40 disagrees with the extent 3.
  std::memcpy(&wrongSize[sizeAt], &huge, 8);
  MDArray::IntVector target(2);
  target = 9;
  EXPECT_THROW(LoadBinary(wrongSize, target), CorruptArchive);

  std::string negative = good;
  std::int32_t const minus = -3;
  // A negative extent is refused even though Size is unchanged.
  std::memcpy(&negative[extentAt], &minus, 4);
  EXPECT_THROW(LoadBinary(negative, target), CorruptArchive);
  // Both refusals left the target's values at 9.
  EXPECT_TRUE(blitz::all(target == 9));

  // The stored counts agree but the data stops early: the archive's own stream error.
  EXPECT_THROW(LoadBinary(good.substr(0, good.size() - 5), target),
               boost::archive::archive_exception);
  // After the archive's own error, the target still has its 2 elements.
  EXPECT_EQ(2, target.extent(0));
}

// ---------------------------------------------------------------------------------------------
// Every value kind, arrays and tiny vectors, through both archive kinds.

template <typename T>
T Sample(int k)
{
  // Integer samples are spread out: k = 0 gives -5000 and k = 5 gives 1185.
  return static_cast<T>(k * 1237 - 5000);  // negative values wrap in the unsigned kinds
}

template <>
float Sample<float>(int k)
{
  // The values have fractional parts, and ExpectEqual compares bytes, so a load must keep every
  // bit.
  return k * 0.1f - 3.3f;
}

template <>
double Sample<double>(int k)
{
  return k * 0.1 - 1.0 / 3.0;
}

template <>
std::complex<float> Sample<std::complex<float>>(int k)
{
  // The imaginary part differs from the real part, so swapped parts would show.
  return std::complex<float>(k * 0.5f, -1.1f * k);
}

// How a value kind is made, compared and laid out in a binary record.
template <typename V>
struct Kind;

template <typename T, int N>
struct Kind<blitz::Array<T, N>>
{
  using Value = blitz::Array<T, N>;
  static Value Make()
  {
    blitz::TinyVector<int, N> extents;
    for (int d = 0; d < N; ++d)
    {
      extents(d) = 3 - d % 2;  // 3, 2, 3
    }
    // Storage is column-major, so data()[k] runs with the first index fastest and the record's
    // element order is storage order.
    Value a(extents, blitz::ColumnMajorArray<N>());
    for (int k = 0; k < static_cast<int>(a.numElements()); ++k)
    {
      a.data()[k] = Sample<T>(k);
    }
    return a;
  }
  static Value Other()
  {
    // One element per dimension, all Sample(99), so a load has to resize it and replace the value.
    Value a(blitz::TinyVector<int, N>(1));
    a = Sample<T>(99);
    return a;
  }
  static void ExpectEqual(Value const& expected, Value const& loaded)
  {
    for (int d = 0; d < N; ++d)
    {
      ASSERT_EQ(expected.extent(d), loaded.extent(d)) << "dimension " << d;
      EXPECT_EQ(0, loaded.lbound(d));
      // ordering(d) == d is the column-major order a load gives.
      EXPECT_EQ(d, loaded.ordering(d));
    }
    EXPECT_TRUE(MDArray::IsContiguous(loaded));
    // This is a byte comparison, so float and complex values must match bit for bit.
    EXPECT_EQ(0, std::memcmp(expected.data(), loaded.data(), expected.numElements() * sizeof(T)));
  }
  // Rank, the extents and Size, then the raw elements.
  static std::string Record(Value const& a)
  {
    // For a 3 × 2 IntMatrix the record is rank 2, extents 3 and 2, Size 6 as 8 bytes, then 24
    // element bytes.
    std::string bytes;
    auto put = [&bytes](void const* p, std::size_t n)
    {
      bytes.append(static_cast<char const*>(p), n);
    };
    std::int32_t const rank = N;
    put(&rank, 4);
    for (int d = 0; d < N; ++d)
    {
      std::int32_t const extent = a.extent(d);
      put(&extent, 4);
    }
    std::uint64_t const size = a.numElements();
    put(&size, 8);
    // Raw elements are written in storage order, which Make made column-major.
    put(a.data(), size * sizeof(T));
    return bytes;
  }
  static std::vector<std::string> XmlItems()
  {
    std::vector<std::string> items = {"<Rank>" + std::to_string(N) + "</Rank>"};
    for (int d = 0; d < N; ++d)
    {
      items.push_back("<Ext" + std::to_string(d) + ">" + std::to_string(3 - d % 2) + "</Ext" +
                      std::to_string(d) + ">");
    }
    // Size is the element count, for example 3 × 2 × 3 = 18 for rank 3.
    int size = 1;
    for (int d = 0; d < N; ++d)
    {
      size *= 3 - d % 2;
    }
    items.push_back("<Size>" + std::to_string(size) + "</Size>");
    items.push_back("<Data>");
    return items;
  }
};

template <typename T, int N>
struct Kind<blitz::TinyVector<T, N>>
{
  using Value = blitz::TinyVector<T, N>;
  static Value Make()
  {
    Value v;
    for (int k = 0; k < N; ++k)
    {
      v(k) = Sample<T>(k + 1);
    }
    return v;
  }
  // Every element is Sample(99).
  static Value Other() { return Value(Sample<T>(99)); }
  static void ExpectEqual(Value const& expected, Value const& loaded)
  {
    EXPECT_EQ(0, std::memcmp(expected.data(), loaded.data(), N * sizeof(T)));
  }
  // Size, then the raw elements; no Rank.
  static std::string Record(Value const& v)
  {
    // The length here takes 4 bytes, unlike the 8-byte Size of arrays.
    std::int32_t const size = N;
    return std::string(reinterpret_cast<char const*>(&size), 4) +
           std::string(reinterpret_cast<char const*>(v.data()), N * sizeof(T));
  }
  static std::vector<std::string> XmlItems()
  {
    return {"<Size>" + std::to_string(N) + "</Size>", "<Data>"};
  }
};

// An empty fixture that only carries the value kind for the typed tests.
template <typename V>
class ValueKinds : public ::testing::Test
{
};

using AllValueKinds = ::testing::Types<
    MDArray::ShortPair, MDArray::ShortTriple, MDArray::UnsignedShortPair,
    MDArray::UnsignedShortTriple, MDArray::IntPair, MDArray::IntTriple, MDArray::UnsignedIntPair,
    MDArray::UnsignedIntTriple, MDArray::FloatPair, MDArray::FloatTriple, MDArray::DoublePair,
    MDArray::DoubleTriple, MDArray::ShortVector, MDArray::ShortMatrix, MDArray::ShortCube,
    MDArray::UnsignedShortVector, MDArray::UnsignedShortMatrix, MDArray::UnsignedShortCube,
    MDArray::IntVector, MDArray::IntMatrix, MDArray::IntCube, MDArray::UnsignedIntVector,
    MDArray::UnsignedIntMatrix, MDArray::UnsignedIntCube, MDArray::FloatVector,
    MDArray::FloatMatrix, MDArray::FloatCube, MDArray::DoubleVector, MDArray::DoubleMatrix,
    MDArray::DoubleCube, MDArray::ComplexFloatVector>;
TYPED_TEST_SUITE(ValueKinds, AllValueKinds);

TYPED_TEST(ValueKinds, RoundTripsThroughXmlAndBinaryArchives)
{
  using K = Kind<TypeParam>;
  TypeParam const value = K::Make();
  // Other differs in shape or values, so the checks show the load replaced it.
  TypeParam fromXml = K::Other();
  LoadXml(SaveXml(value), fromXml);
  K::ExpectEqual(value, fromXml);
  TypeParam fromBinary = K::Other();
  LoadBinary(SaveBinary(value), fromBinary);
  K::ExpectEqual(value, fromBinary);
}

TYPED_TEST(ValueKinds, BinaryRecordHasTheFixedWidths)
{
  using K = Kind<TypeParam>;
  TypeParam const value = K::Make();
  std::string const expected = K::Record(value);
  // The class record comes before the first object of a type only: the second object of the
  // same archive is the bare record.
  std::ostringstream one;
  std::ostringstream two;
  {
    boost::archive::binary_oarchive archive(one);
    archive << value;
  }
  {
    boost::archive::binary_oarchive archive(two);
    archive << value << value;
  }
  // The second object adds just the bare record.
  ASSERT_EQ(one.str().size() + expected.size(), two.str().size());
  EXPECT_EQ(expected, two.str().substr(two.str().size() - expected.size()));
}

TYPED_TEST(ValueKinds, XmlItemsInOrder)
{
  std::string const xml = SaveXml(Kind<TypeParam>::Make());
  std::size_t at = 0;
  for (std::string const& item : Kind<TypeParam>::XmlItems())
  {
    std::size_t const found = xml.find(item, at);
    ASSERT_NE(std::string::npos, found) << item << " in " << xml;
    at = found;
  }
  // Only the tiny-vector kinds list two items, and their XML has no Rank.
  EXPECT_EQ(Kind<TypeParam>::XmlItems().size() == 2, xml.find("<Rank>") == std::string::npos);
}

TEST(ArrayArchive, IntMatrixRecordHoldsTheElementsColumnMajor)
{
  MDArray::IntMatrix m(2, 3, blitz::ColumnMajorArray<2>());
  for (int i = 0; i < 2; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      m(i, j) = 10 * i + j;
    }
  }
  std::string const bytes = SaveBinary(m);
  // The words are rank 2, extents 2 and 3 and Size 6 with a zero high word. Then come m(i, j) = 10
  // i + j with i fastest: 0, 10, 1, 11, 2, 12.
  std::int32_t const expected[] = {2, 2, 3, 6, 0, 0, 10, 1, 11, 2, 12};  // Size is two words
  std::string const tail = bytes.substr(bytes.size() - sizeof expected);
  EXPECT_EQ(0, std::memcmp(expected, tail.data(), sizeof expected));
  MDArray::IntMatrix back;
  LoadBinary(bytes, back);
  ASSERT_EQ(2, back.extent(0));
  ASSERT_EQ(3, back.extent(1));
  EXPECT_TRUE(blitz::all(back == m));
}

TEST(ArrayArchive, ComplexVectorDataIsRealThenImaginary)
{
  MDArray::ComplexFloatVector v(2);
  v = std::complex<float>(1, 2), std::complex<float>(3, 4);
  std::string const bytes = SaveBinary(v);
  std::uint64_t size = 0;
  // Size sits just before the 16 data bytes of two complex floats.
  std::memcpy(&size, bytes.data() + bytes.size() - 16 - 8, 8);
  EXPECT_EQ(2u, size);
  float values[4];
  // Each element is stored as its real part, then its imaginary part.
  std::memcpy(values, bytes.data() + bytes.size() - 16, 16);
  EXPECT_EQ(1.0f, values[0]);
  EXPECT_EQ(2.0f, values[1]);
  EXPECT_EQ(3.0f, values[2]);
  EXPECT_EQ(4.0f, values[3]);
}

TEST(ArrayArchive, LoadedTargetIsColumnMajorFromZeroAndOwnsItsBlock)
{
  MDArray::DoubleMatrix const stored = Kind<MDArray::DoubleMatrix>::Make();
  // Row-major, bases 1, sharing its memory with another array.
  MDArray::DoubleMatrix target(blitz::TinyVector<int, 2>(1, 1), blitz::TinyVector<int, 2>(4, 4));
  target = 8.5;
  MDArray::DoubleMatrix const sharer(target);
  LoadXml(SaveXml(stored), target);
  Kind<MDArray::DoubleMatrix>::ExpectEqual(stored, target);
  // The load gave target a block of its own, and sharer keeps the old one with its shape and
  // values.
  EXPECT_NE(sharer.data(), target.data());
  EXPECT_EQ(4, sharer.extent(0));
  EXPECT_TRUE(blitz::all(sharer == 8.5));
}

TEST(ArrayArchive, TinyVectorLengthMismatchNamesBothLengthsAndKeepsTheVector)
{
  MDArray::FloatPair pair(1.5f, -2.5f);
  for (bool xml : {true, false})
  {
    SCOPED_TRACE(xml ? "xml" : "binary");
    MDArray::FloatTriple triple(7.0f, 8.0f, 9.0f);
    try
    {
      if (xml)
      {
        // Loads a two-element vector into a three-element target.
        LoadXml(SaveXml(pair), triple);
      }
      else
      {
        LoadBinary(SaveBinary(pair), triple);
      }
      ADD_FAILURE() << "no exception";
    }
    catch (std::runtime_error const& e)
    {
      EXPECT_STREQ(
          "Deserialization error: archived vector is of rank 2, expecting a vector with rank 3.",
          e.what());
    }
    // The refused load left every element as it was.
    EXPECT_EQ(7.0f, triple(0));
    EXPECT_EQ(8.0f, triple(1));
    EXPECT_EQ(9.0f, triple(2));
  }
}

TEST(ArrayArchive, TruncatedOrCorruptTinyVectorDataLeavesTheVector)
{
  MDArray::DoubleTriple const stored(1.0, 2.0, 3.0);
  std::string const bytes = SaveBinary(stored);
  MDArray::DoubleTriple target(-1.0, -2.0, -3.0);
  // Truncated by 3 bytes, which falls inside the data.
  EXPECT_THROW(LoadBinary(bytes.substr(0, bytes.size() - 3), target),
               boost::archive::archive_exception);
  EXPECT_EQ(-1.0, target(0));
  EXPECT_EQ(-3.0, target(2));

  // A data block that is not base64, or shorter or longer than the record says, is the
  // archive's error; the vector is untouched.
  for (std::string const& block : {std::string("AAAA"), std::string(64, 'A')})
  {
    std::string wrongLength = SaveXml(stored);
    // Replaces only the text between the Data tags.
    std::size_t const from = wrongLength.find("<Data>") + 6;
    wrongLength.replace(from, wrongLength.find("</Data>") - from, block);
    EXPECT_ANY_THROW(LoadXml(wrongLength, target)) << block;
    // The middle element still holds its value.
    EXPECT_EQ(-2.0, target(1));
  }
  // A data block that is not base64 is the archive's error; the vector is untouched.
  std::string xml = SaveXml(stored);
  std::size_t const open = xml.find("<Data>") + 6;
  std::size_t const close = xml.find("</Data>");
  ASSERT_LT(open, close);
  // These characters lie outside the base64 alphabet.
  xml.replace(open, close - open, "!!!!");
  EXPECT_ANY_THROW(LoadXml(xml, target));
  EXPECT_EQ(-2.0, target(1));
}

}  // namespace
