// Row-major <-> column-major reordering of raw matrices.
#include "Math/LinearAlgebra/StorageOrder.h"

#include "LinearAlgebraFixture.h"
#include "Math/LinearAlgebra/Lapack.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace
{
using VoMath::ToColumnMajor;
using VoMath::ToRowMajor;
using VoMathTest::SameBits;

TEST(StorageOrderTest, ReordersTheWorkedExamples)
{
  // 'a'..'f' as values; the six stored values in each case.
  struct Case
  {
    char const* name;
    bool toColumnMajor;
    int m, n;
    std::vector<float> input, expected;
  };
  Case const cases[] = {
      {"2x3 row-major to column-major", true, 2, 3, {1, 2, 3, 4, 5, 6}, {1, 4, 2, 5, 3, 6}},
      {"2x3 column-major back to row-major", false, 2, 3, {1, 4, 2, 5, 3, 6}, {1, 2, 3, 4, 5, 6}},
      {"3x2 row-major to column-major", true, 3, 2, {1, 2, 3, 4, 5, 6}, {1, 3, 5, 2, 4, 6}},
      {"single row", true, 1, 6, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"single column", false, 6, 1, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<float> data = c.input;
    if (c.toColumnMajor)
    {
      ToColumnMajor(data.data(), c.m, c.n);
    }
    else
    {
      ToRowMajor(data.data(), c.m, c.n);
    }
    EXPECT_EQ(data, c.expected);
  }
}

TEST(StorageOrderTest, EmptyMatricesTouchNothing)
{
  // A null pointer would be dereferenced by any read or write.
  for (int m : {0, 3, -2})
  {
    for (int n : {0, 4})
    {
      if (m != 0 && n != 0)
      {
        continue;
      }
      SCOPED_TRACE(testing::Message() << m << " x " << n);
      EXPECT_NO_THROW(ToColumnMajor<double>(nullptr, m, n));
      EXPECT_NO_THROW(ToRowMajor<double>(nullptr, m, n));
    }
  }
}

TEST(StorageOrderTest, ImpossibleElementCountsThrowBadAllocAndLeaveTheMatrix)
{
  struct Case
  {
    int m, n;
  };
  // One negative dimension; both negative (a positive count of elements that do not exist);
  // a count beyond 2^31 - 1 that a 32-bit product would wrap to 0.
  Case const cases[] = {{-1, 3}, {3, -1}, {-2, -3}, {65536, 65536}, {46341, 46341}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
    std::vector<float> data = {1, 2, 3, 4, 5, 6};
    std::vector<float> const before = data;
    EXPECT_THROW(ToColumnMajor(data.data(), c.m, c.n), std::bad_alloc);
    EXPECT_THROW(ToRowMajor(data.data(), c.m, c.n), std::bad_alloc);
    EXPECT_EQ(data, before);
  }
}

template <typename T>
class StorageOrderRoundTripTest : public testing::Test
{
};
TYPED_TEST_SUITE(StorageOrderRoundTripTest, VoMathTest::ElementTypes);

// A conversion and its opposite restore every element bit for bit, NaN payloads and signed
// zeros included, and a complex element moves as a whole.
TYPED_TEST(StorageOrderRoundTripTest, RestoresEveryBit)
{
  using T = TypeParam;
  using Real = typename VoMathTest::TypeTraits<T>::Real;
  int const m = 3, n = 5;
  std::vector<T> original;
  for (int k = 0; k < m * n; ++k)
  {
    original.push_back(VoMathTest::ReferenceMatrix::Convert<T>({k + 0.25, -k - 0.5}));
  }
  Real payloadNan = std::numeric_limits<Real>::quiet_NaN();
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&payloadNan);
  bytes[0] ^= 0x5a;  // a payload that a value-changing copy would lose
  std::memcpy(static_cast<void*>(&original[4]), &payloadNan, sizeof(Real));
  Real const negativeZero = -Real(0);
  std::memcpy(static_cast<void*>(&original[7]), &negativeZero, sizeof(Real));

  std::vector<T> data = original;
  ToColumnMajor(data.data(), m, n);
  // Element (i, j) of the row-major original is now at i + j*m.
  for (int i = 0; i < m; ++i)
  {
    for (int j = 0; j < n; ++j)
    {
      EXPECT_EQ(0, std::memcmp(&data[i + j * m], &original[i * n + j], sizeof(T)))
          << "element (" << i << ", " << j << ")";
    }
  }
  ToRowMajor(data.data(), m, n);
  EXPECT_TRUE(SameBits(data, original));

  // The other direction first.
  ToRowMajor(data.data(), n, m);
  ToColumnMajor(data.data(), n, m);
  EXPECT_TRUE(SameBits(data, original));
}

// The instances over the library's complex records produce the memory of the std::complex
// instances.
TEST(StorageOrderTest, LibraryRecordsMoveLikeStdComplex)
{
  int const m = 4, n = 3;
  std::vector<std::complex<float>> single;
  std::vector<std::complex<double>> twice;
  for (int k = 0; k < m * n; ++k)
  {
    single.emplace_back(k * 1.5f, -k * 0.25f);
    twice.emplace_back(k * 1.5, -k * 0.25);
  }
  std::vector<std::complex<float>> singleRecord = single;
  std::vector<std::complex<double>> twiceRecord = twice;

  ToColumnMajor(single.data(), m, n);
  ToColumnMajor(reinterpret_cast<VoMath::Lapack::complex*>(singleRecord.data()), m, n);
  EXPECT_TRUE(SameBits(singleRecord, single));
  ToRowMajor(twice.data(), m, n);
  ToRowMajor(reinterpret_cast<VoMath::Lapack::doublecomplex*>(twiceRecord.data()), m, n);
  EXPECT_TRUE(SameBits(twiceRecord, twice));
}
}  // namespace
