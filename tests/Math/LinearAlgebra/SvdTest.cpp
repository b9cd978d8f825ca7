// Singular-value decomposition over LAPACK ?gesvd.
#include "Math/LinearAlgebra/Svd.h"

#include "LinearAlgebraFixture.h"
#include "Math/LinearAlgebra/Lapack.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <complex>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// What the single-precision real routine was called with; see the stand-in below.
struct GesvdCall
{
  char jobu, jobvt;
  int m, n, lda;
  bool uIsNull;
  int ldu;
  bool vtIsNull;
  int ldvt, lwork;
};
bool recordCalls = false;
std::vector<GesvdCall> recordedCalls;
bool failToConverge = false;
}  // namespace

namespace VoMath
{
namespace Lapack
{
// Stands in for the library's sgesvd_ in this test program: it forwards every call to the
// library and can record the arguments, or report that the decomposition did not
// converge, which no finite matrix makes the library do on demand.
extern "C" void sgesvd_(char const* jobu, char const* jobvt, integer const* m, integer const* n,
                        float* a, integer const* lda, float* s, float* u, integer const* ldu,
                        float* vt, integer const* ldvt, float* work, integer const* lwork,
                        integer* info, FortranLength jobuLength, FortranLength jobvtLength)
{
  using Routine = void (*)(char const*, char const*, integer const*, integer const*, float*,
                           integer const*, float*, float*, integer const*, float*, integer const*,
                           float*, integer const*, integer*, FortranLength, FortranLength);
  static Routine const library = reinterpret_cast<Routine>(dlsym(RTLD_NEXT, "sgesvd_"));
  if (recordCalls)
  {
    recordedCalls.push_back(
        {*jobu, *jobvt, *m, *n, *lda, u == nullptr, *ldu, vt == nullptr, *ldvt, *lwork});
  }
  library(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info, jobuLength,
          jobvtLength);
  if (failToConverge && *lwork != -1)
  {
    *info = 2;
  }
}
}  // namespace Lapack
}  // namespace VoMath

namespace
{
using VoMath::StorageOrder;
using VoMath::Svd;
using VoMath::SvdOptions;
using Matrix = std::vector<std::complex<double>>;  // column-major, double precision

enum class Form
{
  Right,
  Left,
  Both
};

template <typename T>
Matrix Widen(std::vector<T> const& values)
{
  return Matrix(values.begin(), values.end());
}

// (rows x inner) * (inner x columns), column-major; conjugate-transposes the left factor
// on request.
Matrix Product(Matrix const& left, int rows, int inner, Matrix const& right, int columns,
               bool adjointLeft = false)
{
  Matrix result(static_cast<std::size_t>(rows * columns));
  for (int i = 0; i < rows; ++i)
  {
    for (int j = 0; j < columns; ++j)
    {
      std::complex<double> sum;
      for (int l = 0; l < inner; ++l)
      {
        std::complex<double> const a =
            adjointLeft ? std::conj(left[l + i * inner]) : left[i + l * rows];
        sum += a * right[l + j * inner];
      }
      result[i + j * rows] = sum;
    }
  }
  return result;
}

Matrix Adjoint(Matrix const& a, int rows, int columns)
{
  Matrix result(a.size());
  for (int i = 0; i < rows; ++i)
  {
    for (int j = 0; j < columns; ++j)
    {
      result[j + i * columns] = std::conj(a[i + j * rows]);
    }
  }
  return result;
}

double DistanceFromIdentity(Matrix const& q, int order)
{
  Matrix const gram = Product(q, order, order, q, order, true);
  double worst = 0.0;
  for (int i = 0; i < order; ++i)
  {
    for (int j = 0; j < order; ++j)
    {
      worst = std::max(worst, std::abs(gram[i + j * order] - (i == j ? 1.0 : 0.0)));
    }
  }
  return worst;
}

template <StorageOrder Order, typename Real, typename T>
void Decompose(Form form, std::vector<T>& u, std::vector<Real>& s, std::vector<T>& vh,
               std::vector<T>& a, int m, int n)
{
  switch (form)
  {
    case Form::Right:
      Svd<Order, SvdOptions::RightVectors, Real, T>(vh.data(), s.data(), a.data(), m, n);
      break;
    case Form::Left:
      Svd<Order, SvdOptions::LeftVectors, Real, T>(u.data(), s.data(), a.data(), m, n);
      break;
    case Form::Both:
      Svd<Order, Real, T>(u.data(), s.data(), vh.data(), a.data(), m, n);
      break;
  }
}

char const* FormName(Form form)
{
  return form == Form::Right ? "right vectors" : form == Form::Left ? "left vectors" : "both";
}

template <typename T>
class SvdTest : public testing::Test
{
};
TYPED_TEST_SUITE(SvdTest, VoMathTest::ElementTypes);

// Tall, wide and square random matrices against numpy's singular values, with the vectors
// checked for what they must be (unitary, and A V = U S), every form in both orders; the
// row-major results are those of the column-major call, reordered.
TYPED_TEST(SvdTest, MatchesNumpyInEveryForm)
{
  using T = TypeParam;
  using Real = typename VoMathTest::TypeTraits<T>::Real;
  double const tolerance = 10 * VoMathTest::TypeTraits<T>::Tolerance;
  T const nan = T(std::numeric_limits<Real>::quiet_NaN());
  for (char const* shape : {"Tall", "Wide", "Square"})
  {
    auto const reference = VoMathTest::LoadReference<T>(std::string("Svd") + shape + "A");
    auto const expectedS = VoMathTest::LoadReference<T>(std::string("Svd") + shape + "S");
    int const m = reference.rows, n = reference.columns, k = std::min(m, n);
    Matrix const original = Widen(reference.template As<T>(StorageOrder::ColumnMajor));
    for (Form form : {Form::Right, Form::Left, Form::Both})
    {
      SCOPED_TRACE(testing::Message() << shape << ", " << FormName(form));
      // Column-major. NaN-filled outputs show any element left unwritten.
      std::vector<T> a = reference.template As<T>(StorageOrder::ColumnMajor);
      std::vector<T> u(static_cast<std::size_t>(m * m), nan);
      std::vector<T> vh(static_cast<std::size_t>(n * n), nan);
      std::vector<Real> s(static_cast<std::size_t>(k), Real(-1));
      Decompose<StorageOrder::ColumnMajor>(form, u, s, vh, a, m, n);

      for (int i = 0; i < k; ++i)
      {
        EXPECT_NEAR(s[i], expectedS.rowMajor[i].real(), tolerance * expectedS.rowMajor[0].real());
      }
      Matrix sigma(static_cast<std::size_t>(m * n));
      for (int i = 0; i < k; ++i)
      {
        sigma[i + i * m] = s[i];
      }
      if (form != Form::Left)
      {
        EXPECT_LT(DistanceFromIdentity(Widen(vh), n), tolerance);
        // A V = U S: the column norms of A V are the singular values, then zero.
        Matrix const av = Product(original, m, n, Adjoint(Widen(vh), n, n), n);
        for (int j = 0; j < n; ++j)
        {
          double norm = 0.0;
          for (int i = 0; i < m; ++i)
          {
            norm += std::norm(av[i + j * m]);
          }
          EXPECT_NEAR(std::sqrt(norm), j < k ? double(s[j]) : 0.0, tolerance * s[0]) << j;
        }
      }
      if (form != Form::Right)
      {
        EXPECT_LT(DistanceFromIdentity(Widen(u), m), tolerance);
      }
      if (form == Form::Both)
      {
        Matrix const rebuilt = Product(Product(Widen(u), m, m, sigma, n), m, n, Widen(vh), n);
        EXPECT_LT(VoMathTest::RelativeError(rebuilt, original), tolerance);
      }

      // Row-major: the same decomposition, each output matrix reordered.
      std::vector<T> rowA = reference.template As<T>(StorageOrder::RowMajor);
      std::vector<T> rowU(u.size(), nan), rowVh(vh.size(), nan);
      std::vector<Real> rowS(s.size(), Real(-1));
      Decompose<StorageOrder::RowMajor>(form, rowU, rowS, rowVh, rowA, m, n);
      EXPECT_TRUE(VoMathTest::SameBits(rowS, s));
      EXPECT_TRUE(VoMathTest::SameBits(rowA, a));  // destroyed, and left column-major
      if (form != Form::Left)
      {
        VoMath::ToColumnMajor(rowVh.data(), n, n);
        EXPECT_TRUE(VoMathTest::SameBits(rowVh, vh));
      }
      if (form != Form::Right)
      {
        VoMath::ToColumnMajor(rowU.data(), m, m);
        EXPECT_TRUE(VoMathTest::SameBits(rowU, u));
      }
    }
  }
}

// A zero and a rank-one matrix decompose; their trailing singular values are zero.
TEST(SvdTest, RankDeficientMatricesDecompose)
{
  using C = std::complex<float>;
  std::vector<C> zero(12, C(0.0f)), vh(9);
  std::vector<float> s(3, -1.0f);
  Svd<StorageOrder::ColumnMajor, SvdOptions::RightVectors, float, C>(vh.data(), s.data(),
                                                                     zero.data(), 4, 3);
  EXPECT_EQ(s, (std::vector<float>{0.0f, 0.0f, 0.0f}));

  // The outer product of (1, 2, 2, 0) and (1, 2, 3): one singular value, 3 * sqrt(14).
  std::vector<double> rankOne = {1, 2, 2, 0, 2, 4, 4, 0, 3, 6, 6, 0};
  std::vector<double> u(16), v(9), t(3);
  Svd<StorageOrder::ColumnMajor, double, double>(u.data(), t.data(), v.data(), rankOne.data(), 4,
                                                 3);
  EXPECT_NEAR(t[0], 3.0 * std::sqrt(14.0), 1e-12);
  EXPECT_NEAR(t[1], 0.0, 1e-12);
  EXPECT_NEAR(t[2], 0.0, 1e-12);
}

// An empty matrix is rejected by LAPACK in both calls (its notice printed); the outputs stay
// untouched and the call returns.
TEST(SvdTest, EmptyMatrixLeavesTheOutputsUntouched)
{
  struct Case
  {
    int m, n;
  };
  for (Case c : {Case{0, 3}, Case{3, 0}, Case{0, 0}})
  {
    SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
    std::vector<std::complex<double>> a(4, 7.0), u(9, 8.0), vh(9, 9.0);
    std::vector<double> s(3, 5.0);
    unsigned long const before = VoMath::Lapack::XerblaCallCount();
    testing::internal::CaptureStdout();
    Svd<StorageOrder::RowMajor, double, std::complex<double>>(u.data(), s.data(), vh.data(),
                                                              a.data(), c.m, c.n);
    std::string const notice = testing::internal::GetCapturedStdout();
    EXPECT_EQ(VoMath::Lapack::XerblaCallCount() - before, 2u);
    EXPECT_NE(notice.find("ZGESVD"), std::string::npos) << notice;
    EXPECT_EQ(u, std::vector<std::complex<double>>(9, 8.0));
    EXPECT_EQ(vh, std::vector<std::complex<double>>(9, 9.0));
    EXPECT_EQ(s, std::vector<double>(3, 5.0));
  }
}

// Elements that are not finite are refused before LAPACK sees them: its real routines
// never return for some such matrices (this one among them).
TEST(SvdTest, NonFiniteElementsThrowInsteadOfHanging)
{
  for (float bad :
       {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
  {
    SCOPED_TRACE(bad);
    std::vector<float> a(16);
    for (int i = 0; i < 16; ++i)
    {
      a[i] = float(i % 5) + 0.3f * float(i);
    }
    a[0] = bad;
    std::vector<float> const before = a;
    std::vector<float> vh(16, 2.0f), s(4, 3.0f);
    EXPECT_THROW((Svd<StorageOrder::RowMajor, SvdOptions::RightVectors, float, float>(
                     vh.data(), s.data(), a.data(), 4, 4)),
                 std::runtime_error);
    EXPECT_TRUE(VoMathTest::SameBits(a, before));
    EXPECT_EQ(s, std::vector<float>(4, 3.0f));
  }
  std::vector<std::complex<double>> a(4, 1.0), u(4);
  a[3] = std::complex<double>(0.0, -std::numeric_limits<double>::infinity());
  std::vector<double> s(2);
  EXPECT_THROW(
      (Svd<StorageOrder::ColumnMajor, SvdOptions::LeftVectors, double, std::complex<double>>(
          u.data(), s.data(), a.data(), 2, 2)),
      std::runtime_error);
}

TEST(SvdTest, NonConvergenceThrows)
{
  std::vector<float> a = {3, 1, 4, 1, 5, 9}, vh(4), s(2);
  failToConverge = true;
  try
  {
    Svd<StorageOrder::ColumnMajor, SvdOptions::RightVectors, float, float>(vh.data(), s.data(),
                                                                           a.data(), 3, 2);
    ADD_FAILURE() << "no exception";
  }
  catch (std::runtime_error const& e)
  {
    EXPECT_STREQ(e.what(),
                 "Singular value decomposition did not converge. Decomposition could not be "
                 "computed.");
  }
  failToConverge = false;
}

// The LAPACK arguments of each form: a workspace query, then the call with the workspace it
// asked for; LDU = m and LDVT = n whether or not those vectors are computed.
TEST(SvdTest, PassesTheArgumentsOfEachForm)
{
  int const m = 3, n = 5;
  struct Case
  {
    Form form;
    char jobu, jobvt;
    bool uIsNull, vtIsNull;
  };
  Case const cases[] = {{Form::Right, 'N', 'A', true, false},
                        {Form::Left, 'A', 'N', false, true},
                        {Form::Both, 'A', 'A', false, false}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(FormName(c.form));
    std::vector<float> a(m * n, 1.0f), u(m * m), vh(n * n), s(m);
    recordedCalls.clear();
    recordCalls = true;
    Decompose<StorageOrder::ColumnMajor>(c.form, u, s, vh, a, m, n);
    recordCalls = false;
    ASSERT_EQ(recordedCalls.size(), 2u);
    for (GesvdCall const& call : recordedCalls)
    {
      EXPECT_EQ(call.jobu, c.jobu);
      EXPECT_EQ(call.jobvt, c.jobvt);
      EXPECT_EQ(call.m, m);
      EXPECT_EQ(call.n, n);
      EXPECT_EQ(call.lda, m);
      EXPECT_EQ(call.uIsNull, c.uIsNull);
      EXPECT_EQ(call.ldu, m);
      EXPECT_EQ(call.vtIsNull, c.vtIsNull);
      EXPECT_EQ(call.ldvt, n);
    }
    EXPECT_EQ(recordedCalls[0].lwork, -1);
    EXPECT_GE(recordedCalls[1].lwork, std::max(3 * m + n, 5 * m));
  }
}
}  // namespace
