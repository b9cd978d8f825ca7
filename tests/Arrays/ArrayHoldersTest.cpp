// Tiny vectors and arrays held by VoSystem::Any: every registered kind through the XML and
// binary archives, and the sharing of elements between copies.
#include "Arrays/ArrayArchive.h"
#include "Arrays/ArrayHolders.h"

#include "System/Utilities/Any.h"
#include "support/AnyArchive.h"

#include <gtest/gtest.h>

#include <blitz/array.h>

#include <complex>
#include <string>
#include <vector>

using VoSystem::Any;

namespace
{

// The archive helpers of the Any holders, qualified: the other units of this test program use
// the shared helpers of the same names for plain values.
namespace AnyArchive = VoTest::AnyArchive;

// Builds a column-major array with extents 2, 3, 4 up to rank N and fills it in storage order with
// 3k - 4, so rank 2 gives extents 2, 3 and the six values -4, -1, 2, 5, 8, 11; for unsigned types
// the negative values wrap modulo 2^n, and so still differ from one another.
template <typename T, int N>
Any MakeArray()
{
  blitz::TinyVector<int, N> extents;
  for (int i = 0; i < N; ++i)
  {
    extents(i) = i + 2;
  }
  blitz::Array<T, N> array(extents, blitz::ColumnMajorArray<N>());
  int k = 0;
  for (auto it = array.begin(); it != array.end(); ++it)
  {
    *it = T(k++ * 3 - 4);
  }
  return Any(array);
}

// Compares two held arrays of the same type by their extents first, then element by element in
// iteration order.
template <typename T, int N>
bool SameArray(Any const& a, Any const& b)
{
  blitz::Array<T, N> const& x = a.As<blitz::Array<T, N>>();
  blitz::Array<T, N> const& y = b.As<blitz::Array<T, N>>();
  for (int i = 0; i < N; ++i)
  {
    if (x.extent(i) != y.extent(i))
    {
      return false;
    }
  }
  // Only x is tested against its end; the extent check above makes both arrays the same size, so j
  // reaches y.end() at the same step.
  for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
  {
    // Exact equality: a value that comes back from an archive only approximately counts as a
    // failure.
    if (!(*i == *j))
    {
      return false;
    }
  }
  return true;
}

// Element i gets 7i - 5, so a pair is (-5, 2) and a triple is (-5, 2, 9).
template <typename T, int N>
Any MakeTiny()
{
  blitz::TinyVector<T, N> vector;
  for (int i = 0; i < N; ++i)
  {
    vector(i) = T(i * 7 - 5);
  }
  return Any(vector);
}

// N fixes the length of both vectors, so no size check is needed before the element loop.
template <typename T, int N>
bool SameTiny(Any const& a, Any const& b)
{
  blitz::TinyVector<T, N> const& x = a.As<blitz::TinyVector<T, N>>();
  blitz::TinyVector<T, N> const& y = b.As<blitz::TinyVector<T, N>>();
  for (int i = 0; i < N; ++i)
  {
    if (x(i) != y(i))
    {
      return false;
    }
  }
  return true;
}

// alias is the registered name from which the test builds the archive key, and same is the
// comparator instantiated for the held type, since an Any can only be read back as its own type.
struct KindCase
{
  char const* alias;
  Any value;
  bool (*same)(Any const&, Any const&);
};

// Each macro stringises the alias and instantiates the maker and the comparator with the same T
// and N, so the three fields of a case always agree.
#define VO_TINY_CASE(ALIAS, T, N)                \
  {                                              \
#ALIAS, MakeTiny < T, N>(), SameTiny < T, N> \
  }
#define VO_ARRAY_CASE(ALIAS, T, N)                 \
  {                                                \
#ALIAS, MakeArray < T, N>(), SameArray < T, N> \
  }

// 31 cases: 12 tiny vectors and 19 arrays.
std::vector<KindCase> Cases()
{
  return {
      VO_TINY_CASE(ShortPair, short, 2),
      VO_TINY_CASE(ShortTriple, short, 3),
      VO_TINY_CASE(UnsignedShortPair, unsigned short, 2),
      VO_TINY_CASE(UnsignedShortTriple, unsigned short, 3),
      VO_TINY_CASE(IntPair, int, 2),
      VO_TINY_CASE(IntTriple, int, 3),
      VO_TINY_CASE(UnsignedIntPair, unsigned int, 2),
      VO_TINY_CASE(UnsignedIntTriple, unsigned int, 3),
      VO_TINY_CASE(FloatPair, float, 2),
      VO_TINY_CASE(FloatTriple, float, 3),
      VO_TINY_CASE(DoublePair, double, 2),
      VO_TINY_CASE(DoubleTriple, double, 3),
      VO_ARRAY_CASE(ShortVector, short, 1),
      VO_ARRAY_CASE(ShortMatrix, short, 2),
      VO_ARRAY_CASE(ShortCube, short, 3),
      VO_ARRAY_CASE(UnsignedShortVector, unsigned short, 1),
      VO_ARRAY_CASE(UnsignedShortMatrix, unsigned short, 2),
      VO_ARRAY_CASE(UnsignedShortCube, unsigned short, 3),
      VO_ARRAY_CASE(IntVector, int, 1),
      VO_ARRAY_CASE(IntMatrix, int, 2),
      VO_ARRAY_CASE(IntCube, int, 3),
      VO_ARRAY_CASE(UnsignedIntVector, unsigned int, 1),
      VO_ARRAY_CASE(UnsignedIntMatrix, unsigned int, 2),
      VO_ARRAY_CASE(UnsignedIntCube, unsigned int, 3),
      VO_ARRAY_CASE(FloatVector, float, 1),
      VO_ARRAY_CASE(FloatMatrix, float, 2),
      VO_ARRAY_CASE(FloatCube, float, 3),
      VO_ARRAY_CASE(DoubleVector, double, 1),
      VO_ARRAY_CASE(DoubleMatrix, double, 2),
      VO_ARRAY_CASE(DoubleCube, double, 3),
      VO_ARRAY_CASE(ComplexFloatVector, std::complex<float>, 1),
  };
}

#undef VO_TINY_CASE
#undef VO_ARRAY_CASE

std::size_t Count(std::string const& text, std::string const& part)
{
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
  {
    ++count;
  }
  return count;
}

}  // namespace

TEST(ArrayHoldersTest, EveryKindRoundTripsInBothArchivesUnderItsKey)
{
  // Registration has to happen before any save or load.
  ASSERT_TRUE(MDArray::RegisterArrayHolders());
  for (KindCase const& c : Cases())
  {
    SCOPED_TRACE(c.alias);
    std::string const key = std::string("VoSystem::Any::Holder<MDArray::") + c.alias + ">";

    std::string const xml = AnyArchive::SaveXml(c.value);
    // The key stands escaped twice: once by the inner document, once by the outer one.
    std::string escapedKey =
        "VoSystem::Any::Holder&amp;lt;MDArray::" + std::string(c.alias) + "&amp;gt;";
    // Exactly one occurrence: the holder writes its key once and nowhere else.
    EXPECT_EQ(1u, Count(xml, escapedKey)) << xml;
    Any const fromXml = AnyArchive::LoadXml(xml);
    ASSERT_FALSE(fromXml.IsEmpty()) << xml;
    EXPECT_TRUE(c.same(c.value, fromXml));

    std::string const binary = AnyArchive::SaveBinary(c.value);
    // The binary archive holds the key unescaped.
    EXPECT_EQ(1u, Count(binary, key));
    Any const fromBinary = AnyArchive::LoadBinary(binary);
    ASSERT_FALSE(fromBinary.IsEmpty());
    EXPECT_TRUE(c.same(c.value, fromBinary));

    // The holders give no text form, so AsString reports Unknown.
    EXPECT_EQ("Unknown", c.value.AsString());
  }
}

TEST(ArrayHoldersTest, ArrayOfAnotherRankLoadsEmpty)
{
  std::string xml = AnyArchive::SaveXml(MakeArray<float, 2>());
  // The Rank element appears escaped only once, as markup of the inner document.
  std::string const rank = "&lt;Rank&gt;2&lt;/Rank&gt;";
  std::size_t const at = xml.find(rank);
  // An ASSERT, so replace never runs with npos.
  ASSERT_NE(std::string::npos, at) << xml;
  xml.replace(at, rank.size(), "&lt;Rank&gt;3&lt;/Rank&gt;");
  // Changing the stored rank from 2 to 3 must make loading yield an empty Any rather than an array
  // of the wrong rank.
  EXPECT_TRUE(AnyArchive::LoadXml(xml).IsEmpty());
}

TEST(ArrayHoldersTest, CopiesShareArrayElements)
{
  Any source = MakeArray<float, 1>();
  Any copy(source);
  // Writes through the copy; blitz arrays share their memory on copy, so the source sees 99.
  copy.As<MDArray::FloatVector>()(0) = 99.0f;
  EXPECT_EQ(99.0f, source.As<MDArray::FloatVector>()(0));
}
