// Matrix product of raw matrices over BLAS ?gemm.
#include "Math/LinearAlgebra/Multiply.h"

#include "LinearAlgebraFixture.h"

#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <vector>

namespace
{
using VoMath::Multiply;
using VoMath::StorageOrder;
using VoMathTest::SameBits;

template <typename T>
class MultiplyTest : public testing::Test
{
};
TYPED_TEST_SUITE(MultiplyTest, VoMathTest::ElementTypes);

template <typename T>
std::vector<T> Values(std::vector<double> const& values)
{
  std::vector<T> result;
  for (double v : values)
  {
    result.push_back(T(v));
  }
  return result;
}

// A = [1 2 3; 4 5 6], B = [7 8; 9 10; 11 12]: C = [58 64; 139 154] exactly, and the row-major
// form hands A and B back bit for bit.
TYPED_TEST(MultiplyTest, ComputesTheWorkedExampleInBothOrders)
{
  using T = TypeParam;
  T const nan = T(std::numeric_limits<double>::quiet_NaN());
  {
    SCOPED_TRACE("row-major");
    std::vector<T> a = Values<T>({1, 2, 3, 4, 5, 6});
    std::vector<T> b = Values<T>({7, 8, 9, 10, 11, 12});
    std::vector<T> const aBefore = a, bBefore = b;
    std::vector<T> c(4, nan);  // never read: no NaN may survive
    Multiply<StorageOrder::RowMajor, T>(c.data(), a.data(), b.data(), 2, 3, 2);
    EXPECT_EQ(c, Values<T>({58, 64, 139, 154}));
    EXPECT_TRUE(SameBits(a, aBefore));
    EXPECT_TRUE(SameBits(b, bBefore));
  }
  {
    SCOPED_TRACE("column-major");
    std::vector<T> const a = Values<T>({1, 4, 2, 5, 3, 6});
    std::vector<T> const b = Values<T>({7, 9, 11, 8, 10, 12});
    std::vector<T> c(4, nan);
    Multiply<StorageOrder::ColumnMajor, T>(c.data(), a.data(), b.data(), 2, 3, 2);
    EXPECT_EQ(c, Values<T>({58, 139, 64, 154}));
  }
}

// Against numpy: a 3 x 4 by 4 x 5 product of random values, the same in both orders.
TYPED_TEST(MultiplyTest, MatchesNumpy)
{
  using T = TypeParam;
  auto const refA = VoMathTest::LoadReference<T>("ProductA");
  auto const refB = VoMathTest::LoadReference<T>("ProductB");
  auto const refC = VoMathTest::LoadReference<T>("ProductC");
  int const m = refA.rows, k = refA.columns, n = refB.columns;
  for (StorageOrder order : {StorageOrder::ColumnMajor, StorageOrder::RowMajor})
  {
    SCOPED_TRACE(order == StorageOrder::RowMajor ? "row-major" : "column-major");
    std::vector<T> a = refA.template As<T>(order), b = refB.template As<T>(order);
    std::vector<T> c(static_cast<std::size_t>(m * n));
    if (order == StorageOrder::RowMajor)
    {
      Multiply<StorageOrder::RowMajor, T>(c.data(), a.data(), b.data(), m, k, n);
    }
    else
    {
      Multiply<StorageOrder::ColumnMajor, T>(c.data(), a.data(), b.data(), m, k, n);
    }
    EXPECT_LT(VoMathTest::RelativeError(c, refC.template As<T>(order)),
              VoMathTest::TypeTraits<T>::Tolerance);
  }
}

// An empty inner dimension gives the zero matrix, never what C held before.
TYPED_TEST(MultiplyTest, EmptyInnerDimensionGivesZeros)
{
  using T = TypeParam;
  T const nan = T(std::numeric_limits<double>::quiet_NaN());
  std::vector<T> c(6, nan);
  Multiply<StorageOrder::ColumnMajor, T>(c.data(), nullptr, nullptr, 2, 0, 3);
  EXPECT_EQ(c, std::vector<T>(6, T(0)));
  std::vector<T> d(6, nan);
  Multiply<StorageOrder::RowMajor, T>(d.data(), nullptr, nullptr, 3, 0, 2);
  EXPECT_EQ(d, std::vector<T>(6, T(0)));
}

TEST(MultiplyTest, ConjugatesNeitherFactor)
{
  using C = std::complex<float>;
  C const i(0.0f, 1.0f);
  C c(5.0f, 5.0f);
  Multiply<StorageOrder::ColumnMajor, C>(&c, &i, &i, 1, 1, 1);
  EXPECT_EQ(c, C(-1.0f, 0.0f));
  std::complex<double> const id(0.0, 1.0);
  std::complex<double> a = id, b = id, cd;
  Multiply<StorageOrder::RowMajor, std::complex<double>>(&cd, &a, &b, 1, 1, 1);
  EXPECT_EQ(cd, std::complex<double>(-1.0, 0.0));
}

// No columns: nothing is written to C and the row-major form hands A and B back.
TEST(MultiplyTest, NoColumnsWritesNothing)
{
  std::vector<double> a = {1, 2, 3, 4, 5, 6};
  std::vector<double> b = {7, 8, 9};
  std::vector<double> const aBefore = a, bBefore = b;
  std::vector<double> c = {-1, -2, -3};
  Multiply<StorageOrder::RowMajor, double>(c.data(), a.data(), b.data(), 2, 3, 0);
  EXPECT_EQ(c, (std::vector<double>{-1, -2, -3}));
  EXPECT_EQ(a, aBefore);
  EXPECT_EQ(b, bBefore);
  Multiply<StorageOrder::ColumnMajor, double>(c.data(), a.data(), b.data(), 2, 3, 0);
  EXPECT_EQ(c, (std::vector<double>{-1, -2, -3}));
}

// No rows: the library writes nothing (it rejects or skips the call) and C stays as it was.
TEST(MultiplyTest, NoRowsWritesNothing)
{
  std::vector<float> const a = {1, 2, 3};
  std::vector<float> const b = {1, 2, 3, 4, 5, 6};
  std::vector<float> c = {-1, -2, -3};
  testing::internal::CaptureStdout();
  Multiply<StorageOrder::ColumnMajor, float>(c.data(), a.data(), b.data(), 0, 3, 2);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c, (std::vector<float>{-1, -2, -3}));
}

// The row-major form reorders its inputs with an allocation; a negative size fails there,
// before anything is written.
TEST(MultiplyTest, RowMajorNegativeSizeThrowsBadAllocAndLeavesTheMatrices)
{
  std::vector<float> a = {1, 2, 3, 4}, b = {5, 6, 7, 8}, c = {9, 9, 9, 9};
  EXPECT_THROW((Multiply<StorageOrder::RowMajor, float>(c.data(), a.data(), b.data(), -2, 2, 2)),
               std::bad_alloc);
  EXPECT_EQ(a, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(b, (std::vector<float>{5, 6, 7, 8}));
  EXPECT_EQ(c, (std::vector<float>{9, 9, 9, 9}));
}

// The ramp-sampling shape: a 256 x 160 kernel on a 160 x 128 frame, checked against a
// product summed in double precision.
TEST(MultiplyTest, RampSamplingShapeMatchesADoublePrecisionSum)
{
  using C = std::complex<float>;
  int const m = 256, k = 160, n = 128;
  std::vector<C> kernel(static_cast<std::size_t>(m * k)), frame(static_cast<std::size_t>(k * n));
  for (int p = 0; p < m * k; ++p)
  {
    kernel[p] = C(std::sin(0.37f * p), std::cos(0.11f * p));
  }
  for (int p = 0; p < k * n; ++p)
  {
    frame[p] = C(std::cos(0.23f * p), -std::sin(0.05f * p));
  }
  std::vector<C> product(static_cast<std::size_t>(m * n));
  Multiply<StorageOrder::ColumnMajor, C>(product.data(), kernel.data(), frame.data(), m, k, n);
  double worst = 0.0;
  for (int i = 0; i < m; i += 17)
  {
    for (int j = 0; j < n; j += 13)
    {
      std::complex<double> sum;
      for (int l = 0; l < k; ++l)
      {
        sum += std::complex<double>(kernel[i + l * m]) * std::complex<double>(frame[l + j * k]);
      }
      worst = std::max(worst, std::abs(std::complex<double>(product[i + j * m]) - sum));
    }
  }
  EXPECT_LT(worst, 1e-4);
}
}  // namespace
