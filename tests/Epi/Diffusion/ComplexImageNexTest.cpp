// Complex NEX averaging: the full matrix of the three rules, the filter fraction, the window
// placed on the k-space peak within its limit, the chop, and averages whose low-resolution
// phase is known (a single k-space peak gives a real low-resolution image of its sign).
#include "Epi/Diffusion/ComplexImageNex.h"

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "Control/Param.h"
#include "Control/ProcessingControl.h"
#include "Epi/Diffusion/DiffusionTestSupport.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::Epi::Diffusion::ComplexImageNex;
typedef std::complex<float> Complex;
typedef boost::shared_ptr<VoRecon::Control::ProcessingControl> Control;

using EpiDiffusionTest::Set;

Control Scan(int x, int acquired, bool homodyne = false, int centre = 0, bool zeroFill = false,
             int zeroFilled = 0)
{
  Control control = VoRecon::Control::ProcessingControl::Create();
  Set(*control, "AcquiredYRes", acquired);
  Set(*control, "VrgfInterpolatedXRes", x);
  Set(*control, "Homodyne", homodyne);
  if (homodyne)
  {
    Set(*control, "HomodyneCenter", centre);
  }
  Set(*control, "ZeroFillPartialKy", zeroFill);
  if (zeroFill)
  {
    Set(*control, "ZerofilledYRes", zeroFilled);
  }
  return control;
}

// A k-space of one sample `value` at (i, j).
blitz::Array<Complex, 2> Peak(int x, int y, int i, int j, Complex value)
{
  blitz::Array<Complex, 2> k(x, y, blitz::ColumnMajorArray<2>());
  k = Complex(0.0f, 0.0f);
  k(i, j) = value;
  return k;
}

TEST(ComplexImageNexTest, FullMatrixAndFilterFraction)
{
  EXPECT_EQ(128, ComplexImageNex(*Scan(64, 80, true, 16, true, 96)).FullyAcquiredYRes());
  EXPECT_EQ(128, ComplexImageNex(*Scan(64, 80, false, 0, true, 128)).FullyAcquiredYRes());
  EXPECT_EQ(80, ComplexImageNex(*Scan(64, 80)).FullyAcquiredYRes());

  Control const control = Scan(16, 16);
  EXPECT_FLOAT_EQ(0.125f, ComplexImageNex(*control).FilterParam());
  for (float value : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()})
  {
    Set(*control, "ComplexNexFilterParam", value);
    EXPECT_FLOAT_EQ(0.125f, ComplexImageNex(*control).FilterParam()) << value;
  }
  Set(*control, "ComplexNexFilterParam", 0.25f);
  EXPECT_FLOAT_EQ(0.25f, ComplexImageNex(*control).FilterParam());
  EXPECT_FLOAT_EQ(-0.5f, ComplexImageNex(*control, -0.5f).FilterParam());
  // Stored with another type: the strict lookup's failure.
  Set(*control, "ComplexNexFilterParam", 2);
  EXPECT_NE("", VoTest::ErrorOf<std::exception>([&] { ComplexImageNex{*control}; }));
  // A homodyne centre beyond the acquired lines leaves no full matrix.
  EXPECT_NE("", VoTest::ErrorOf<VoTest::ReconException>(
                    [&] { ComplexImageNex{*Scan(16, 8, true, 10)}; }));
}

TEST(ComplexImageNexTest, ChopNegatesOddIndexSums)
{
  ComplexImageNex const nex(*Scan(4, 4));
  blitz::Array<Complex, 2> ones(2, 2, blitz::ColumnMajorArray<2>());
  ones = Complex(1.0f, 0.0f);
  nex.ChopToCenterTransform(ones);
  EXPECT_EQ(Complex(1.0f, 0.0f), ones(0, 0));
  EXPECT_EQ(Complex(1.0f, 0.0f), ones(1, 1));
  EXPECT_EQ(Complex(-1.0f, 0.0f), ones(1, 0));
  EXPECT_EQ(Complex(-1.0f, 0.0f), ones(0, 1));
}

TEST(ComplexImageNexTest, WindowFollowsThePeakWithinItsLimit)
{
  // X = 128, fraction 0.125: limit 8 around the centre 64 (and 4 around 32 along 64 lines).
  ComplexImageNex nex(*Scan(128, 64));
  nex.ProcessAndAccumulate(Peak(128, 64, 70, 30, Complex(5.0f, 1.0f)));
  EXPECT_EQ(70, nex.FilterCenter()(0));
  EXPECT_EQ(30, nex.FilterCenter()(1));
  blitz::Array<float, 2> const first = nex.Filter().copy();
  nex.ProcessAndAccumulate(Peak(128, 64, 75, 37, Complex(5.0f, 1.0f)));
  EXPECT_EQ(64, nex.FilterCenter()(0));
  EXPECT_EQ(32, nex.FilterCenter()(1));
  EXPECT_FALSE(VoTest::ArrayNear(nex.Filter(), first, VoTest::Elementwise(0.0, 0.0)));
  EXPECT_EQ(2, nex.NexCount());

  // Equal largest moduli: the smaller first index wins.
  ComplexImageNex ties(*Scan(16, 16));
  blitz::Array<Complex, 2> k = Peak(16, 16, 9, 7, Complex(0.0f, 3.0f));
  k(7, 9) = Complex(3.0f, 0.0f);
  ties.ProcessAndAccumulate(k);
  EXPECT_EQ(7, ties.FilterCenter()(0));
  EXPECT_EQ(9, ties.FilterCenter()(1));

  // A window of one sample centred at (0, 0) is generated all the same: one half along each
  // dimension.
  ComplexImageNex single(*Scan(1, 1));
  single.ProcessAndAccumulate(Peak(1, 1, 0, 0, Complex(2.0f, 0.0f)));
  EXPECT_FLOAT_EQ(0.25f, single.Filter()(0, 0));
}

TEST(ComplexImageNexTest, CombinedKSpaceOfKnownPhases)
{
  int const x = 16, y = 16;
  for (float sign : {1.0f, -1.0f})
  {
    SCOPED_TRACE(sign);
    // The peak at the centre: its low-resolution image is real with the peak's sign, so the
    // phase removed is 0 or pi.
    blitz::Array<Complex, 2> const k = Peak(x, y, 8, 8, Complex(4.0f * sign, 0.0f));
    ComplexImageNex nex(*Scan(x, y));
    nex.ProcessAndAccumulate(k);
    blitz::Array<Complex, 2> expected(x, y, blitz::ColumnMajorArray<2>());
    expected = Complex(0.0f, 0.0f);
    expected(8, 8) = Complex(4.0f, 0.0f);
    blitz::Array<Complex, 2> const once = nex.CombinedKSpace().copy();
    EXPECT_TRUE(VoTest::ArrayNear(once, expected, VoTest::Elementwise(1e-5, 1e-5)));

    // The same average twice: the mean is the average itself.
    nex.Reset();
    nex.ProcessAndAccumulate(k);
    nex.ProcessAndAccumulate(k);
    EXPECT_TRUE(VoTest::ArrayNear(nex.CombinedKSpace(), expected, VoTest::Elementwise(1e-5, 1e-5)));
  }
  // After a reset without a further average the result is zero.
  ComplexImageNex nex(*Scan(x, y));
  nex.ProcessAndAccumulate(Peak(x, y, 8, 8, Complex(1.0f, 1.0f)));
  nex.Reset();
  blitz::Array<Complex, 2> const none = nex.CombinedKSpace();
  EXPECT_EQ(0.0f, blitz::max(blitz::abs(none)));
}

TEST(ComplexImageNexTest, PartialKSpaceGivesTheAcquiredLines)
{
  // Homodyne: 12 acquired lines of a 16-line matrix (centre 4).
  ComplexImageNex nex(*Scan(8, 12, true, 4));
  ASSERT_EQ(16, nex.FullyAcquiredYRes());
  blitz::Array<Complex, 2> const k = Peak(8, 12, 4, 8, Complex(2.0f, 0.0f));
  nex.ProcessAndAccumulate(k);
  blitz::Array<Complex, 2> const combined = nex.CombinedKSpace();
  EXPECT_EQ(8, combined.extent(0));
  EXPECT_EQ(12, combined.extent(1));
  EXPECT_TRUE(VoTest::ArrayNear(combined, k, VoTest::Elementwise(1e-5, 1e-5)));
  // Other shapes are refused.
  EXPECT_NE("", VoTest::ErrorOf<VoTest::ReconException>(
                    [&] { nex.ProcessAndAccumulate(Peak(7, 12, 0, 0, Complex(1.0f, 0.0f))); }));
  EXPECT_NE("", VoTest::ErrorOf<VoTest::ReconException>(
                    [&] { nex.ProcessAndAccumulate(Peak(8, 17, 0, 0, Complex(1.0f, 0.0f))); }));
}

}  // namespace
