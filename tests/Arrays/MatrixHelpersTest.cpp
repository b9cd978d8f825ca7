// Matrix helpers: conjugate transpose, column covariance, decomposition with right vectors,
// outer sum.

#include "Arrays/MatrixHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{

typedef std::complex<float> C;
typedef blitz::Array<C, 2> Matrix;

// Blitz arrays default to row-major, so tests that need column-major storage build it here.
Matrix ColumnMajorMatrix(int rows, int columns)
{
  return Matrix(rows, columns, blitz::ColumnMajorArray<2>());
}

// Returns the message of the runtime_error thrown by Covariance, or an empty string when nothing
// is thrown.
std::string ErrorOf(Matrix const& data)
{
  try
  {
    MDArray::Covariance<C>(data);
  }
  catch (std::runtime_error const& e)
  {
    return e.what();
  }
  return "";
}

TEST(ConjugateTransposeTest, TransposesAndConjugatesAnyStorage)
{
  Matrix source(2, 3);  // row-major on purpose
  // The comma list fills row-major source row by row: row 0 is (1+2i, 3, 4i) and row 1 is (5-i,
  // 6+6i, -7). So destination(0,1) = conj(5-i) = 5+i.
  source = C(1, 2), C(3, 0), C(0, 4), C(5, -1), C(6, 6), C(-7, 0);
  for (bool columnMajor : {true, false})
  {
    SCOPED_TRACE(columnMajor);
    Matrix destination = columnMajor ? ColumnMajorMatrix(3, 2) : Matrix(3, 2);
    MDArray::ConjugateTranspose<float>(destination, source);
    EXPECT_EQ(C(1, -2), destination(0, 0));
    EXPECT_EQ(C(3, 0), destination(1, 0));
    EXPECT_EQ(C(0, -4), destination(2, 0));
    EXPECT_EQ(C(5, 1), destination(0, 1));
    EXPECT_EQ(C(-7, 0), destination(2, 1));
  }
  Matrix empty;
  MDArray::ConjugateTranspose<float>(empty, source);
  // The empty destination stays empty: it is not resized to fit.
  EXPECT_EQ(0, empty.numElements());
  // A destination of another shape is refused rather than overrun.
  Matrix wrong = ColumnMajorMatrix(2, 2);
  EXPECT_THROW(MDArray::ConjugateTranspose<float>(wrong, source), std::runtime_error);
}

TEST(CovarianceTest, TwoByOne)
{
  Matrix data = ColumnMajorMatrix(2, 1);
  // The deviations from the mean 2 are -1+i and 1-i. Each contributes |d|^2 = 2, so the sum is 4,
  // divided by m-1 = 1, giving 4.
  data = C(1, 1), C(3, -1);
  Matrix const r = MDArray::Covariance<C>(data);
  ASSERT_EQ(1, r.extent(0));
  ASSERT_EQ(1, r.extent(1));
  EXPECT_EQ(C(4, 0), r(0, 0));
  // An ordering(0) of 0 means the covariance comes back column-major.
  EXPECT_EQ(0, r.ordering(0));
}

TEST(CovarianceTest, ConstantColumnsGiveZerosAndResultIsHermitian)
{
  Matrix constant = ColumnMajorMatrix(4, 3);
  for (int c = 0; c < 3; ++c)
    constant(blitz::Range::all(), c) = C(c + 1.f, -2.f * c);
  Matrix const zeros = MDArray::Covariance<C>(constant);
  EXPECT_TRUE(blitz::all(zeros == C(0, 0)));

  Matrix data(5, 3);  // row-major input works too
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 3; ++c)
      data(r, c) = C(std::sin(1.f + r * 3 + c), std::cos(2.f * r - c));
  Matrix const cov = MDArray::Covariance<C>(data);
  for (int i = 0; i < 3; ++i)
  {
    for (int j = 0; j < 3; ++j)
    {
      // Independent sum: conj(Y(r, i)) * Y(r, j) / (m - 1), in double precision.
      std::complex<double> mi(0), mj(0);
      for (int r = 0; r < 5; ++r)
      {
        mi += std::complex<double>(data(r, i));
        mj += std::complex<double>(data(r, j));
      }
      mi /= 5.0;
      mj /= 5.0;
      std::complex<double> expected(0);
      for (int r = 0; r < 5; ++r)
        expected += std::conj(std::complex<double>(data(r, i)) - mi) *
                    (std::complex<double>(data(r, j)) - mj);
      expected /= 4.0;
      EXPECT_NEAR(expected.real(), cov(i, j).real(), 1e-5);
      EXPECT_NEAR(expected.imag(), cov(i, j).imag(), 1e-5);
      // The result must equal its own conjugate transpose.
      EXPECT_EQ(cov(i, j), std::conj(cov(j, i)));
    }
  }
}

TEST(CovarianceTest, TooSmallInputsAreRefused)
{
  // The message reports the actual shape as rows x columns. One row, no columns and an empty
  // matrix are all refused.
  EXPECT_EQ("Input matrix must be at least 2x1 to compute covariance. Actual [1x4].",
            ErrorOf(ColumnMajorMatrix(1, 4)));
  EXPECT_EQ("Input matrix must be at least 2x1 to compute covariance. Actual [3x0].",
            ErrorOf(ColumnMajorMatrix(3, 0)));
  EXPECT_EQ("Input matrix must be at least 2x1 to compute covariance. Actual [0x0].",
            ErrorOf(Matrix()));
}

// Rebuilds A from its singular values and V^H: A^H A = V S^2 V^H.
void ExpectDecomposes(Matrix const& original, Matrix const& vh, blitz::Array<float, 1> const& s)
{
  int const m = original.extent(0);
  int const n = original.extent(1);
  // The singular values must come in non-increasing order.
  for (int k = 1; k < s.extent(0); ++k)
  {
    EXPECT_GE(s(k - 1), s(k));
  }
  for (int i = 0; i < n; ++i)
  {
    for (int j = 0; j < n; ++j)
    {
      std::complex<double> gram(0), rebuilt(0);
      for (int r = 0; r < m; ++r)
        gram +=
            std::conj(std::complex<double>(original(r, i))) * std::complex<double>(original(r, j));
      for (int k = 0; k < s.extent(0); ++k)
        rebuilt += std::conj(std::complex<double>(vh(k, i))) * double(s(k)) * double(s(k)) *
                   std::complex<double>(vh(k, j));
      EXPECT_NEAR(gram.real(), rebuilt.real(), 1e-3);
      EXPECT_NEAR(gram.imag(), rebuilt.imag(), 1e-3);
    }
  }
}

TEST(SvdTest, ResizesOutputsAndDecomposes)
{
  struct Case
  {
    int m, n;
  };
  for (Case c : {Case{3, 2}, Case{2, 3}, Case{4, 4}})
  {
    SCOPED_TRACE(std::to_string(c.m) + "x" + std::to_string(c.n));
    Matrix a(c.m, c.n);  // row-major: made contiguous before the call
    for (int r = 0; r < c.m; ++r)
      for (int k = 0; k < c.n; ++k)
        a(r, k) = C(1.f + r + 2.f * k * k, std::sin(1.f * r * k) - k);
    // The copy keeps the check independent of whatever Svd does to a.
    Matrix const original = a.copy();
    Matrix vh;
    blitz::Array<float, 1> s;
    MDArray::Svd<VoMath::SvdOptions::RightVectors, float, C>(vh, s, a);
    // vh and s start empty and must come back resized: vh to n x n and s to min(m, n).
    ASSERT_EQ(c.n, vh.extent(0));
    ASSERT_EQ(c.n, vh.extent(1));
    ASSERT_EQ(std::min(c.m, c.n), s.extent(0));
    EXPECT_EQ(0, vh.ordering(0));
    ExpectDecomposes(original, vh, s);
  }
  // The singular values of a diagonal matrix are its magnitudes, sorted.
  Matrix d = ColumnMajorMatrix(2, 2);
  // The column-major fill gives d(0,0) = i and d(1,1) = -3 with zeros elsewhere, so the magnitudes
  // 1 and 3 come back as 3, 1.
  d = C(0, 1), C(0, 0), C(0, 0), C(-3, 0);
  Matrix vh = ColumnMajorMatrix(2, 2);
  blitz::Array<float, 1> s(2);
  MDArray::Svd<VoMath::SvdOptions::RightVectors, float, C>(vh, s, d);
  EXPECT_NEAR(3.f, s(0), 1e-6);
  EXPECT_NEAR(1.f, s(1), 1e-6);
}

TEST(RowPlusColumnTest, OuterSum)
{
  blitz::Array<float, 1> row(3), column(2);
  row = 1, 2, 3;
  column = 10, 20;
  // Each element is w(i,j) = column(i) + row(j), with one row per column element; for example
  // w(1,2) = 20 + 3 = 23.
  blitz::Array<float, 2> const w = MDArray::RowPlusColumn<float>(row, column);
  ASSERT_EQ(2, w.extent(0));
  ASSERT_EQ(3, w.extent(1));
  EXPECT_EQ(0, w.ordering(0));
  float const expected[2][3] = {{11, 12, 13}, {21, 22, 23}};
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(expected[i][j], w(i, j));

  blitz::Array<float, 1> empty;
  // An empty row or an empty column gives an empty result.
  EXPECT_EQ(0, MDArray::RowPlusColumn<float>(empty, column).numElements());
  EXPECT_EQ(0, MDArray::RowPlusColumn<float>(row, empty).extent(0));
}

}  // namespace
