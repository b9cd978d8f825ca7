// Linear solves and inversions over LAPACK ?posv and ?gesv.
#include "Math/LinearAlgebra/LinearSystem.h"

#include "LinearAlgebraFixture.h"
#include "support/ArrayCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using VoMath::Invert;
using VoMath::LinearAlgebraStatus;
using VoMath::MatrixStorage;
using VoMath::MatrixType;
using VoMath::SolveLinearSystem;
using VoMath::StorageOrder;

// These are the exact texts of the std::runtime_error thrown by the throwing forms; the tests
// compare e.what() with them character for character.
constexpr char const* InvalidMessage = "Invalid input argument. Solution could not be computed.";
constexpr char const* NotPositiveDefiniteMessage =
    "Input matrix is not positive definite. Solution could not be computed.";
constexpr char const* SingularMessage = "Input matrix is singular. Solution could not be computed.";

// Runs the throwing form and returns its message ("" when it did not throw).
template <StorageOrder Order, MatrixType Type, MatrixStorage Storage, typename T>
std::string SolveMessage(std::vector<T>& a, std::vector<T>& b, int n, int nrhs)
{
  // Only std::runtime_error is caught, so other exceptions such as std::bad_alloc still reach the
  // test; a and b are modified in place as by a direct call.
  try
  {
    SolveLinearSystem<Order, Type, Storage, T>(a.data(), b.data(), n, nrhs);
  }
  catch (std::runtime_error const& e)
  {
    return e.what();
  }
  return "";
}

// The 2 x 2 positive-definite example [4 2; 2 3] with right-hand side (2, 1): X = (0.5, 0);
// each storage factors into its own triangle and keeps the other strict triangle.
TEST(LinearSystemTest, PositiveDefiniteWorkedExampleFactorsIntoTheNamedTriangle)
{
  // The Cholesky factor of [4 2; 2 3] is R = [2 1; 0 sqrt(2)], since 2*2 = 4, 2*1 = 2 and 1 + 2 =
  // 3; column-major Upper keeps R in positions 0, 2, 3 and the original 2 in position 1, while
  // Lower holds the transpose as {2, 1, 2, sqrt(2)}.
  double const r2 = std::sqrt(2.0);
  struct Case
  {
    char const* name;
    // This is the throwing form, without a status argument.
    void (*solve)(double*, double*, int, int);
    std::vector<double> factor;
  };
  Case const cases[] = {
      {"Upper",
       &SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite,
                          MatrixStorage::Upper, double>,
       {2, 2, 1, r2}},
      {"Full",
       &SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite,
                          MatrixStorage::Full, double>,
       {2, 2, 1, r2}},
      {"Lower",
       &SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite,
                          MatrixStorage::Lower, double>,
       {2, 1, 2, r2}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Fresh inputs are built for each case, since the solve overwrites A with its factor and B
    // with X.
    std::vector<double> a = {4, 2, 2, 3}, b = {2, 1};
    c.solve(a.data(), b.data(), 2, 1);
    // X = (0.5, 0) because 4*0.5 + 2*0 = 2 and 2*0.5 + 3*0 = 1.
    EXPECT_TRUE(VoTest::ArrayNear(b, {0.5, 0.0}, VoTest::Elementwise(1e-14)));
    EXPECT_TRUE(VoTest::ArrayNear(a, c.factor, VoTest::Elementwise(1e-14)));
  }
}

// Only the named triangle is read: a 99 in the strict lower triangle is ignored by Upper and
// Full, and makes the Lower matrix [4 99; 99 3] indefinite.
TEST(LinearSystemTest, PositiveDefiniteReadsOnlyItsTriangle)
{
  {
    // In column-major order, a[1] is row 1, column 0, which lies in the strict lower triangle.
    std::vector<double> a = {4, 99, 2, 3}, b = {2, 1};
    SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite, MatrixStorage::Full,
                      double>(a.data(), b.data(), 2, 1);
    EXPECT_TRUE(VoTest::ArrayNear(b, {0.5, 0.0}, VoTest::Elementwise(1e-14)));
    // The Full form leaves the unread triangle exactly as it was.
    EXPECT_EQ(a[1], 99.0);
  }
  {
    std::vector<double> a = {4, 99, 2, 3}, b = {2, 1};
    LinearAlgebraStatus status = LinearAlgebraStatus::Success;
    // Lower reads [4 99; 99 3], whose determinant 12 - 9801 is negative, so the Cholesky
    // factorization fails.
    SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite, MatrixStorage::Lower,
                      double>(a.data(), b.data(), 2, 1, status);
    EXPECT_EQ(status, LinearAlgebraStatus::NoSolution);
    // B is not overwritten when the factorization fails.
    EXPECT_EQ(b, (std::vector<double>{2, 1}));
    // A fresh copy of A gives the throwing form the same input as the status form, whatever the
    // failed call left in a.
    std::vector<double> a2 = {4, 99, 2, 3};
    EXPECT_EQ((SolveMessage<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite,
                            MatrixStorage::Lower>(a2, b, 2, 1)),
              NotPositiveDefiniteMessage);
  }
}

// Inverse of [4 2; 2 3] by every kind and storage order; A then holds the factor of its kind.
TEST(LinearSystemTest, InvertsTheWorkedExample)
{
  double const r2 = std::sqrt(2.0);
  // The determinant of [4 2; 2 3] is 8, so the inverse is [3 -2; -2 4] / 8.
  std::vector<double> const inverse = {0.375, -0.25, -0.25, 0.5};
  struct Case
  {
    char const* name;
    // Output X comes first and A second; the tests expect X to be written whole and A to hold the
    // factor.
    void (*invert)(double*, double*, int);
    std::vector<double> factor;
  };
  // The Cholesky cases expect the factor of the first test; LU with partial pivoting keeps pivot
  // 4, multiplier 2/4 = 0.5 and U(1,1) = 3 - 0.5*2 = 2, stored column-major as {4, 0.5, 2, 2}, and
  // the row-major case expects the same memory.
  Case const cases[] = {
      {"positive definite, column-major",
       &Invert<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite, MatrixStorage::Full,
               double>,
       {2, 2, 1, r2}},
      // The row-major image of a symmetric matrix is the same memory.
      {"positive definite, row-major",
       &Invert<StorageOrder::RowMajor, MatrixType::PositiveDefinite, MatrixStorage::Full, double>,
       {2, 2, 1, r2}},
      {"general, column-major",
       &Invert<StorageOrder::ColumnMajor, MatrixType::General, MatrixStorage::Full, double>,
       {4, 0.5, 2, 2}},
      {"general, row-major",
       &Invert<StorageOrder::RowMajor, MatrixType::General, MatrixStorage::Full, double>,
       {4, 0.5, 2, 2}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // X starts at -7 everywhere, so any element that Invert fails to write shows up in the
    // comparison.
    std::vector<double> a = {4, 2, 2, 3}, x(4, -7.0);
    c.invert(x.data(), a.data(), 2);
    EXPECT_TRUE(VoTest::ArrayNear(x, inverse, VoTest::Elementwise(1e-14)));
    EXPECT_TRUE(VoTest::ArrayNear(a, c.factor, VoTest::Elementwise(1e-14)));
  }
}

// LAPACK's failures reach the status and the exception alike, and leave B (or the identity
// in X) as it was.
TEST(LinearSystemTest, ReportsMatricesWithoutSolution)
{
  {
    SCOPED_TRACE("not positive definite (leading minor of order 2)");
    // [1 2; 2 1] has determinant -3, so its second leading minor is negative even though the first
    // is 1.
    std::vector<double> a = {1, 2, 2, 1}, b = {3, 4};
    LinearAlgebraStatus status = LinearAlgebraStatus::Success;
    SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite, MatrixStorage::Full,
                      double>(a.data(), b.data(), 2, 1, status);
    EXPECT_EQ(status, LinearAlgebraStatus::NoSolution);
    EXPECT_EQ(b, (std::vector<double>{3, 4}));
    // A is reset so the throwing form starts from the original matrix, not from whatever the first
    // call left.
    a = {1, 2, 2, 1};
    EXPECT_EQ(
        (SolveMessage<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite, MatrixStorage::Full>(
            a, b, 2, 1)),
        NotPositiveDefiniteMessage);
    EXPECT_EQ(b, (std::vector<double>{3, 4}));
  }
  {
    SCOPED_TRACE("singular");
    // The second row is twice the first, so LU meets a zero pivot.
    std::vector<double> a = {1, 2, 2, 4}, b = {3, 4};
    LinearAlgebraStatus status = LinearAlgebraStatus::Success;
    SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::General, MatrixStorage::Full, double>(
        a.data(), b.data(), 2, 1, status);
    EXPECT_EQ(status, LinearAlgebraStatus::NoSolution);
    EXPECT_EQ(b, (std::vector<double>{3, 4}));
    a = {1, 2, 2, 4};
    // The row-major form is used here; for this symmetric matrix, its memory is the same.
    EXPECT_EQ((SolveMessage<StorageOrder::RowMajor, MatrixType::General, MatrixStorage::Full>(
                  a, b, 2, 1)),
              SingularMessage);
    EXPECT_EQ(b, (std::vector<double>{3, 4}));
  }
  {
    SCOPED_TRACE("failed inversion leaves the identity");
    // X is prefilled with 9, so the identity seen afterwards was written by Invert before its
    // solve failed.
    std::vector<std::complex<float>> a = {1.0f, 2.0f, 2.0f, 1.0f}, x(4, 9.0f);
    EXPECT_THROW((Invert<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite,
                         MatrixStorage::Full, std::complex<float>>(x.data(), a.data(), 2)),
                 std::runtime_error);
    EXPECT_EQ(x, (std::vector<std::complex<float>>{1.0f, 0.0f, 0.0f, 1.0f}));
    // [1 2; 2 4] is singular, now tested through the general row-major form with a status.
    a = {1.0f, 2.0f, 2.0f, 4.0f};
    LinearAlgebraStatus status = LinearAlgebraStatus::Success;
    Invert<StorageOrder::RowMajor, MatrixType::General, MatrixStorage::Full, std::complex<float>>(
        x.data(), a.data(), 2, status);
    EXPECT_EQ(status, LinearAlgebraStatus::NoSolution);
    EXPECT_EQ(x, (std::vector<std::complex<float>>{1.0f, 0.0f, 0.0f, 1.0f}));
  }
}

// n = 0 is below LAPACK's minimum leading dimension of 1: every form reports an invalid
// argument (after LAPACK's own notice) and nothing is written.
TEST(LinearSystemTest, EmptySystemIsAnInvalidArgument)
{
  // Single-element sentinels: any write through a or b would change 5 or 6.
  std::vector<float> a = {5}, b = {6};
  struct Case
  {
    char const* name;
    void (*solve)(float*, float*, int, int, LinearAlgebraStatus&);
  };
  Case const cases[] = {
      {"column-major PD Lower",
       &SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite,
                          MatrixStorage::Lower, float>},
      {"column-major PD Full",
       &SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite,
                          MatrixStorage::Full, float>},
      {"row-major PD Upper",
       &SolveLinearSystem<StorageOrder::RowMajor, MatrixType::PositiveDefinite,
                          MatrixStorage::Upper, float>},
      {"column-major General", &SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::General,
                                                  MatrixStorage::Full, float>},
      {"row-major General",
       &SolveLinearSystem<StorageOrder::RowMajor, MatrixType::General, MatrixStorage::Full, float>},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    LinearAlgebraStatus status = LinearAlgebraStatus::Success;
    // LAPACK's notice goes to standard output; capturing it lets the test check it and keeps it
    // out of the log.
    testing::internal::CaptureStdout();
    c.solve(a.data(), b.data(), 0, 1, status);
    std::string const notice = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, LinearAlgebraStatus::InvalidArgument);
    EXPECT_NE(notice.find("had an illegal value"), std::string::npos) << notice;
    EXPECT_EQ(a[0], 5.0f);
    EXPECT_EQ(b[0], 6.0f);
  }
  std::vector<float> x = {7};
  testing::internal::CaptureStdout();
  try
  {
    Invert<StorageOrder::ColumnMajor, MatrixType::General, MatrixStorage::Full, float>(x.data(),
                                                                                       a.data(), 0);
    // Reached only if Invert returned normally.
    ADD_FAILURE() << "no exception";
  }
  catch (std::runtime_error const& e)
  {
    EXPECT_STREQ(e.what(), InvalidMessage);
  }
  // Ends the capture; the notice text is not checked for Invert.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(x[0], 7.0f);
}

// No right-hand sides: success, A factored, B untouched.
TEST(LinearSystemTest, NoRightHandSidesFactorsOnly)
{
  std::vector<double> a = {4, 2, 2, 3};
  double b = 42.0;
  // Starting from NoSolution shows that the call itself writes Success.
  LinearAlgebraStatus status = LinearAlgebraStatus::NoSolution;
  // b points to a single double, and with zero right-hand sides the test expects it to be neither
  // read nor written.
  SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite, MatrixStorage::Full,
                    double>(a.data(), &b, 2, 0, status);
  EXPECT_EQ(status, LinearAlgebraStatus::Success);
  // 2 is the Cholesky factor of 4, the first diagonal element.
  EXPECT_EQ(a[0], 2.0);
  EXPECT_EQ(b, 42.0);
}

// Sizes that no matrix has fail before anything is touched: a negative order of a general
// matrix is an impossible pivot vector; the row-major forms cannot reorder negative sizes
// and report an invalid argument.
TEST(LinearSystemTest, NegativeSizesTouchNothing)
{
  std::vector<double> a = {1, 2, 3, 4}, b = {5, 6};
  LinearAlgebraStatus status = LinearAlgebraStatus::Success;
  // Column-major General with n = -2: the expected std::bad_alloc and the status still at Success
  // show the call stops before reporting any status.
  EXPECT_THROW((SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::General,
                                  MatrixStorage::Full, double>(a.data(), b.data(), -2, 1, status)),
               std::bad_alloc);
  EXPECT_THROW(
      (SolveLinearSystem<StorageOrder::RowMajor, MatrixType::General, MatrixStorage::Full, double>(
          a.data(), b.data(), -2, 1)),
      std::bad_alloc);
  EXPECT_EQ(status, LinearAlgebraStatus::Success);

  // The row-major positive-definite form with n = -2 and nrhs = -1 returns InvalidArgument through
  // the status.
  SolveLinearSystem<StorageOrder::RowMajor, MatrixType::PositiveDefinite, MatrixStorage::Full,
                    double>(a.data(), b.data(), -2, -1, status);
  EXPECT_EQ(status, LinearAlgebraStatus::InvalidArgument);
  std::vector<double> a2 = a, b2 = b;
  // A valid order with nrhs = -1 is still rejected by the row-major general throwing form, tested
  // on copies a2 and b2.
  EXPECT_EQ((SolveMessage<StorageOrder::RowMajor, MatrixType::General, MatrixStorage::Full>(a2, b2,
                                                                                            2, -1)),
            InvalidMessage);
  // Neither row-major call changed A or B.
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_EQ(b, (std::vector<double>{5, 6}));
  EXPECT_EQ(a2, a);
  EXPECT_EQ(b2, b);

  // A negative count of right-hand sides in column-major order reaches LAPACK, which
  // rejects it.
  testing::internal::CaptureStdout();
  SolveLinearSystem<StorageOrder::ColumnMajor, MatrixType::PositiveDefinite, MatrixStorage::Upper,
                    double>(a.data(), b.data(), 2, -1, status);
  // The capture is only closed; the notice text is not checked here.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, LinearAlgebraStatus::InvalidArgument);
  // A is unchanged after LAPACK rejects the argument.
  EXPECT_EQ(a, (std::vector<double>{1, 2, 3, 4}));
}

// An empty fixture that only carries the element type for the typed suite.
template <typename T>
class LinearSystemReferenceTest : public testing::Test
{
};
// MatchesNumpy runs once for each of float, double, complex<float> and complex<double>.
TYPED_TEST_SUITE(LinearSystemReferenceTest, VoMathTest::ElementTypes);

// Solves and inverses of random 4 x 4 systems against numpy, every instance row of the type.
TYPED_TEST(LinearSystemReferenceTest, MatchesNumpy)
{
  using T = TypeParam;
  // Ten times the type's tolerance, applied as a relative error bound.
  double const tolerance = 10 * VoMathTest::TypeTraits<T>::Tolerance;
  // Each load reopens and scans the fixture file; a missing block throws std::runtime_error and
  // fails the test.
  auto const pdA = VoMathTest::LoadReference<T>("PositiveDefiniteA");
  auto const pdB = VoMathTest::LoadReference<T>("PositiveDefiniteB");
  auto const pdX = VoMathTest::LoadReference<T>("PositiveDefiniteX");
  auto const pdInverse = VoMathTest::LoadReference<T>("PositiveDefiniteInverse");
  auto const gA = VoMathTest::LoadReference<T>("GeneralA");
  auto const gB = VoMathTest::LoadReference<T>("GeneralB");
  auto const gX = VoMathTest::LoadReference<T>("GeneralX");
  auto const gInverse = VoMathTest::LoadReference<T>("GeneralInverse");

  struct Case
  {
    char const* name;
    StorageOrder order;
    VoMathTest::ReferenceMatrix const *a, *b, *x, *inverse;
    void (*solve)(T*, T*, int, int, LinearAlgebraStatus&);
    void (*invert)(T*, T*, int);
    int columnMajorCase;  // the same solve in column-major order (row-major cases only)
  };
// Stringizes the three template arguments into the trace name, e.g. "RowMajor General Full", and
// takes both function pointers from the same instantiation.
#define VO_CASE(Order, Type, Storage, A, B, X, I, Counterpart)                               \
  Case{#Order " " #Type " " #Storage,                                                        \
       StorageOrder::Order,                                                                  \
       &A,                                                                                   \
       &B,                                                                                   \
       &X,                                                                                   \
       &I,                                                                                   \
       &SolveLinearSystem<StorageOrder::Order, MatrixType::Type, MatrixStorage::Storage, T>, \
       &Invert<StorageOrder::Order, MatrixType::Type, MatrixStorage::Storage, T>,            \
       Counterpart}
  // The order of entries matters: each row-major case's last value is the index of the
  // column-major case with the same type and storage, 0 to 2 for the three positive-definite
  // storages and 6 for General.
  Case const cases[] = {
      VO_CASE(ColumnMajor, PositiveDefinite, Lower, pdA, pdB, pdX, pdInverse, -1),
      VO_CASE(ColumnMajor, PositiveDefinite, Upper, pdA, pdB, pdX, pdInverse, -1),
      VO_CASE(ColumnMajor, PositiveDefinite, Full, pdA, pdB, pdX, pdInverse, -1),
      VO_CASE(RowMajor, PositiveDefinite, Lower, pdA, pdB, pdX, pdInverse, 0),
      VO_CASE(RowMajor, PositiveDefinite, Upper, pdA, pdB, pdX, pdInverse, 1),
      VO_CASE(RowMajor, PositiveDefinite, Full, pdA, pdB, pdX, pdInverse, 2),
      VO_CASE(ColumnMajor, General, Full, gA, gB, gX, gInverse, -1),
      VO_CASE(RowMajor, General, Full, gA, gB, gX, gInverse, 6),
  };
#undef VO_CASE
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A and B are laid out in the case's order, and X is compared in that order too.
    std::vector<T> a = c.a->template As<T>(c.order);
    std::vector<T> b = c.b->template As<T>(c.order);
    LinearAlgebraStatus status = LinearAlgebraStatus::NoSolution;
    // n is A's row count and nrhs is B's column count, both taken from the fixture headers.
    c.solve(a.data(), b.data(), c.a->rows, c.b->columns, status);
    EXPECT_EQ(status, LinearAlgebraStatus::Success);
    EXPECT_LT(VoMathTest::RelativeError(b, c.x->template As<T>(c.order)), tolerance);

    // A's memory afterwards is that of the column-major call: the row-major forms leave the
    // factor in column-major order.
    if (c.columnMajorCase >= 0)
    {
      std::vector<T> columnA = c.a->template As<T>(StorageOrder::ColumnMajor);
      std::vector<T> columnB = c.b->template As<T>(StorageOrder::ColumnMajor);
      LinearAlgebraStatus columnStatus = LinearAlgebraStatus::NoSolution;
      cases[c.columnMajorCase].solve(columnA.data(), columnB.data(), c.a->rows, c.b->columns,
                                     columnStatus);
      // SameBits is used rather than a tolerance, so the row-major call must give exactly the
      // column-major factor.
      EXPECT_TRUE(VoMathTest::SameBits(a, columnA));
      std::vector<T> columnBAsRows = columnB;
      // ToRowMajor is applied to the column-major X with B's rows and columns before the bitwise
      // comparison with the row-major case's B.
      VoMath::ToRowMajor(columnBAsRows.data(), c.b->rows, c.b->columns);
      EXPECT_TRUE(VoMathTest::SameBits(b, columnBAsRows));
    }

    // Holds 16 elements for the 4 x 4 fixtures, filled with -3 so that unwritten elements show.
    std::vector<T> x(16, T(-3));
    // A is reloaded because the solve above overwrote it with the factor.
    a = c.a->template As<T>(c.order);
    c.invert(x.data(), a.data(), c.a->rows);
    // The inverse is compared in the case's order with the same relaxed tolerance.
    EXPECT_LT(VoMathTest::RelativeError(x, c.inverse->template As<T>(c.order)), tolerance);
  }
}
}  // namespace
