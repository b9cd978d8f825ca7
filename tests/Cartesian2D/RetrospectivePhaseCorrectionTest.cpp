// The retrospective phase correction: construction from the processing parameters, the
// workspace, the background-noise estimate and the least-squares fit and fitting check against
// their worked values, the coefficient application and hand-out, the view-table comparison,
// the hybrid-space transform against numpy, the estimators on echo trains with known phase,
// and the computation over channels: synthetic fast-spin-echo reference trains with injected
// phase errors whose coefficients correct the imaging data, with every rejection mode.

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Arrays/Fourier.h"
#include "Cartesian2D/HomodyneReference.h"
#include "Cartesian2D/KSpaceControl.h"
#include "Cartesian2D/RetrospectivePhaseCorrection.h"
#include "System/Trace/Trace.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"
#include "support/TraceCapture.h"

namespace
{

using Cartesian2DTest::KSpaceControl;
using Cartesian2DTest::KSpaceReference;
using testing::HasSubstr;
using VoRecon::Cartesian2D::FseViewTable;
using VoRecon::Cartesian2D::RetrospectivePhaseCorrection;
using VoTest::ArrayNear;
using VoTest::Elementwise;
using VoTest::ErrorOf;
using VoTest::Nrmse;
using Complex = std::complex<float>;
using Array2 = blitz::Array<Complex, 2>;
using Array3 = blitz::Array<Complex, 3>;
using Floats = blitz::Array<float, 1>;
using Fit = blitz::TinyVector<float, 2>;
using Mode = RetrospectivePhaseCorrection::ComputationMode;
using Rejection = RetrospectivePhaseCorrection::ChannelRejectionMode;

// The correction with its workspace opened up.
class RetroProbe : public RetrospectivePhaseCorrection
{
public:
  using RetrospectivePhaseCorrection::RetrospectivePhaseCorrection;
  Floats& BackgroundNoise() { return myBackgroundNoise; }
  Floats& MeanMagnitude() { return myMeanMagnitude; }
  Floats& LinearPhase() { return myLinearPhase; }
  Floats& ConstantPhase() { return myConstantPhase; }
  Floats& FitMetric() { return myFitMetric; }
  blitz::Array<float, 2>& Phase() { return myPhase; }
  blitz::Array<float, 2>& Magnitude() { return myMagnitude; }
  blitz::Array<float, 2>& NoiseWorkspace() { return myNoiseWorkspace; }
  blitz::Array<float, 2>& FittedPhase() { return myFittedPhase; }
  blitz::Array<float, 2>& PhaseScratch() { return myPhaseScratch; }
  Array2& PhaseDifference() { return myPhaseDifference; }
  Array2& HybridData() { return myHybridData; }
  blitz::Array<float, 3>& Store() { return myCoefficients; }
  blitz::Array<int, 1>& ViewTable() { return myViewTable; }
  FseViewTable const& ViewTableCopy() const { return myFseViewTable; }
};

// The parameters of the correction: x size, views, computation and rejection modes, trains.
KSpaceControl RetroControl(int transformXRes, int acquiredYRes, Mode mode = Mode::LeastSquares,
                           Rejection rejection = Rejection::NoRejection, int trains = 1)
{
  KSpaceControl control;
  control.Set("TransformXRes", transformXRes).Set("AcquiredYRes", acquiredYRes);
  control.Set("RetroPcComputationMode", mode).Set("RetroPcRejectionMode", rejection);
  control.Set("NumRefEchoTrains", trains);
  return control;
}

using Cartesian2DTest::Filled;

Floats LineOf(std::vector<float> const& values)
{
  Floats line(static_cast<int>(values.size()));
  for (int k = 0; k < line.extent(0); ++k)
  {
    line(k) = values[k];
  }
  return line;
}

// The extents of an array, for comparisons.
template <int N>
std::vector<int> Extents(blitz::Array<float, N> const& a)
{
  return std::vector<int>(a.extent().begin(), a.extent().end());
}

// Position of sample k of a line of n samples.
double Position(int k, int n)
{
  return k + 2 - n / 2;
}

// The k-space echo train whose hybrid-space transform (scale, alternating signs, unnormalised
// inverse transform along x, alternating signs) is the given array of the same extents.
Array2 ToEchoTrain(Array2 const& hybrid, float scale)
{
  Array2 k = hybrid.copy();
  int const n = k.extent(0);
  for (int i = 1; i < n; i += 2)
  {
    k(i, blitz::Range::all()) *= -1.0f;
  }
  MDArray::Fourier::Fft<float, 2>(k, 0);
  for (int i = 1; i < n; i += 2)
  {
    k(i, blitz::Range::all()) *= -1.0f;
  }
  k /= Complex(static_cast<float>(n) * scale, 0.0f);
  return k;
}

// ---------------------------------------------------------------------------------------------
// Set-up

TEST(RetrospectivePhaseCorrectionTest, ConstructionReadsItsParametersInOrderAndValidatesNothing)
{
  FseViewTable table;
  table.myTable.resize(3);
  table.myTable = 1, 2, 3;
  table.myHandle = boost::make_shared<int>(5);

  KSpaceControl control = RetroControl(128, 16, static_cast<Mode>(99));
  control.Set("AcquiredYRes", 16.0f).Set("NumRefEchoTrains", -4);
  RetroProbe retro(*control, table);
  EXPECT_EQ(retro.Store().numElements(), 0);
  EXPECT_EQ(retro.ViewTable().numElements(), 0);
  EXPECT_EQ(retro.HybridData().numElements(), 0);
  // The copy shares the table's elements and the handle.
  table.myTable(1) = 20;
  EXPECT_EQ(retro.ViewTableCopy().myTable(1), 20);
  EXPECT_EQ(retro.ViewTableCopy().myHandle.get(), table.myHandle.get());

  struct Case
  {
    char const* name;
    std::vector<std::string> drop;
    std::string message;
  } const missing[] = {
      {"rejection mode", {"RetroPcRejectionMode"}, "RetroPcRejectionMode"},
      {"first read first", {"TransformXRes", "RationalScalingFactor"}, "RationalScalingFactor"}};
  for (Case const& c : missing)
  {
    KSpaceControl incomplete = RetroControl(128, 16);
    for (std::string const& name : c.drop)
    {
      incomplete.Drop(name);
    }
    EXPECT_THAT(ErrorOf<VoTest::ReconException>(
                    [&] {
                      RetrospectivePhaseCorrection{*incomplete, table};
                    }),
                HasSubstr("Param with key " + c.message + " not found."))
        << c.name;
  }
  // Strict reads: the enumerations and the two ints must be stored as exactly that.
  for (char const* name : {"RetroPcComputationMode", "TransformXRes", "NumRefEchoTrains"})
  {
    KSpaceControl mistyped = RetroControl(128, 16);
    if (std::string(name) == "RetroPcComputationMode")
    {
      mistyped.Set(name, 66);
    }
    else
    {
      mistyped.Set(name, 4.0f);
    }
    EXPECT_FALSE(ErrorOf<VoTest::BadCastException>(
                     [&] {
                       RetrospectivePhaseCorrection{*mistyped, table};
                     })
                     .empty())
        << name;
  }
}

TEST(RetrospectivePhaseCorrectionTest, WorkspaceTakesTheEchoTrainShapeAndIsReusedWhenItFits)
{
  KSpaceControl control = RetroControl(128, 20);
  RetroProbe retro(*control, FseViewTable());
  retro.InitializeWorkspace(Filled(256, 16), 3);
  EXPECT_EQ(retro.NoiseWorkspace().extent(0), 256);
  EXPECT_EQ(retro.NoiseWorkspace().extent(1), 16);
  for (blitz::Array<float, 2>* a :
       {&retro.Phase(), &retro.Magnitude(), &retro.FittedPhase(), &retro.PhaseScratch()})
  {
    EXPECT_EQ(a->extent(0), 128);
    EXPECT_EQ(a->extent(1), 16);
  }
  EXPECT_EQ(retro.HybridData().extent(0), 128);
  EXPECT_EQ(retro.BackgroundNoise().extent(0), 16);
  EXPECT_EQ(Extents(retro.Store()), (std::vector<int>{2, 20, 3}));

  retro.Phase() = 0.5f;
  float const* storage = retro.Phase().data();
  retro.InitializeWorkspace(Filled(256, 16), 3);
  EXPECT_EQ(retro.Phase().data(), storage);
  EXPECT_EQ(retro.Phase()(7, 3), 0.5f);

  retro.InitializeWorkspace(Filled(256, 0), 0);
  EXPECT_EQ(Extents(retro.Store()), (std::vector<int>{2, 20, 0}));
  EXPECT_EQ(retro.Phase().numElements(), 0);
  EXPECT_EQ(retro.LinearPhase().numElements(), 0);

  KSpaceControl negative = RetroControl(-1, 20);
  RetrospectivePhaseCorrection refusing(*negative, FseViewTable());
  EXPECT_THAT(
      ErrorOf<VoTest::ReconException>([&] { refusing.InitializeWorkspace(Filled(8, 2), 1); }),
      HasSubstr("TransformXRes[-1]"));
}

// ---------------------------------------------------------------------------------------------
// Background noise

// Rows s1 .. e1 and s2 .. e2 of a readout of n samples are the two noise bands: view r holds a
// single 1 at row r, so its level is non-zero exactly when r lies in a band.
TEST(RetrospectivePhaseCorrectionTest, NoiseBandsLieWhereTheReadoutLengthPutsThem)
{
  struct Case
  {
    int n, s1, e1, s2, e2;
  } const cases[] = {{1, 0, 0, 0, 0},        {2, 0, 0, 1, 1},       {3, 0, 0, 2, 2},
                     {4, 0, 0, 3, 3},        {5, 0, 0, 3, 3},       {10, 0, 1, 7, 8},
                     {100, 5, 24, 75, 94},   {128, 6, 30, 96, 120}, {256, 12, 62, 192, 242},
                     {299, 14, 72, 224, 282}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.n);
    KSpaceControl control = RetroControl(c.n, 1);
    RetroProbe retro(*control, FseViewTable());
    Array2 data = Filled(c.n, c.n);
    for (int r = 0; r < c.n; ++r)
    {
      data(r, r) = Complex(0.6f, -0.8f);
    }
    retro.InitializeWorkspace(data, 1);
    retro.CalculateBackgroundNoise(retro.BackgroundNoise(), data);
    for (int r = 0; r < c.n; ++r)
    {
      bool const inBand = (r >= c.s1 && r <= c.e1) || (r >= c.s2 && r <= c.e2);
      EXPECT_EQ(retro.BackgroundNoise()(r) > 0.0f, inBand) << r;
    }
  }
}

TEST(RetrospectivePhaseCorrectionTest, NoiseLevelsMatchTheirWorkedValues)
{
  struct Case
  {
    int n;
    Complex sample;
    float scale, level;
  } const cases[] = {{1, Complex(3.0f, 4.0f), 1.0f, 4.4298749f},
                     {100, Complex(1.0f, 0.0f), 1.0f, 8.8597498f},
                     {128, Complex(1.0f, 0.0f), 1.0f, 10.023663f},
                     {128, Complex(1.0f, 0.0f), 2.0f, 20.047325f}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.n);
    KSpaceControl control = RetroControl(c.n, 1);
    control.Set("RationalScalingFactor", c.scale);
    RetroProbe retro(*control, FseViewTable());
    Array2 data = Filled(c.n, 3, c.sample);
    data(blitz::Range::all(), 1) = Complex(0.0f, 0.0f);
    retro.InitializeWorkspace(data, 1);
    retro.CalculateBackgroundNoise(retro.BackgroundNoise(), data);
    EXPECT_FLOAT_EQ(retro.BackgroundNoise()(0), c.level);
    EXPECT_EQ(retro.BackgroundNoise()(1), 0.0f);
    EXPECT_FLOAT_EQ(retro.BackgroundNoise()(2), c.level);
  }

  // Samples outside the bands change no level; the workspace holds every squared magnitude.
  KSpaceControl control = RetroControl(100, 1);
  RetroProbe retro(*control, FseViewTable());
  Array2 data = Filled(100, 1, Complex(1.0f, 0.0f));
  retro.InitializeWorkspace(data, 1);
  for (int r : {0, 4, 25, 50, 74, 95, 99})
  {
    data(r, 0) = Complex(30.0f, -40.0f);
  }
  retro.CalculateBackgroundNoise(retro.BackgroundNoise(), data);
  EXPECT_FLOAT_EQ(retro.BackgroundNoise()(0), 8.8597498f);
  EXPECT_EQ(retro.NoiseWorkspace()(50, 0), 2500.0f);
  EXPECT_EQ(retro.NoiseWorkspace()(51, 0), 1.0f);

  Floats wrong(2);
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { retro.CalculateBackgroundNoise(wrong, data); }),
              HasSubstr("Data[100 by 1] workspace[100 by 1] levels[2]"));
}

// ---------------------------------------------------------------------------------------------
// Least squares and the fitting check

TEST(RetrospectivePhaseCorrectionTest, LeastSquaresFitsAgainstTheShiftedPositions)
{
  KSpaceControl control = RetroControl(256, 1);
  RetroProbe retro(*control, FseViewTable());
  retro.InitializeWorkspace(Filled(256, 2), 1);
  Floats phase(256), weights(256);
  for (int k = 0; k < 256; ++k)
  {
    phase(k) = static_cast<float>(0.4 + 0.003 * Position(k, 256));
    weights(k) = 1.0f + 0.5f * std::sin(0.1f * k);
  }
  Fit const fit = retro.ComputeCoefficientsLeastSquares(phase, weights);
  EXPECT_NEAR(fit(0), 0.003, 1e-6);
  EXPECT_NEAR(fit(1), 0.4, 1e-5);
  blitz::Array<float, 1> const x = retro.FittedPhase()(blitz::Range::all(), 0);
  EXPECT_EQ(x(0), -126.0f);
  EXPECT_EQ(x(126), 0.0f);
  EXPECT_EQ(x(255), 129.0f);

  // Degenerate weightings and mismatched lengths give (0, 0).
  weights = 0.0f;
  Fit zero = retro.ComputeCoefficientsLeastSquares(phase, weights);
  EXPECT_EQ(zero(0), 0.0f);
  EXPECT_EQ(zero(1), 0.0f);
  weights(17) = 1.0f;
  zero = retro.ComputeCoefficientsLeastSquares(phase, weights);
  EXPECT_EQ(zero(0), 0.0f);
  EXPECT_EQ(zero(1), 0.0f);
  zero = retro.ComputeCoefficientsLeastSquares(phase, Floats(255));
  EXPECT_EQ(zero(0), 0.0f);
  EXPECT_EQ(zero(1), 0.0f);
}

TEST(RetrospectivePhaseCorrectionTest, FittingCheckMeasuresTheWeightedPhasorDeviation)
{
  int const n = 16;
  KSpaceControl control = RetroControl(n, 1);
  RetroProbe retro(*control, FseViewTable());
  retro.InitializeWorkspace(Filled(n, 4), 1);
  // View 0 follows its line exactly; view 1 is off by a constant residual; view 2 follows its
  // line up to whole turns; view 3 has no weight.
  Floats linear = LineOf({0.01f, 0.0f, -0.02f, 0.5f});
  Floats constant = LineOf({0.3f, -0.2f, 0.1f, 1.0f});
  blitz::Array<float, 2> phase(n, 4, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> weight(n, 4, blitz::ColumnMajorArray<2>());
  weight = 2.0f;
  weight(blitz::Range::all(), 3) = 0.0f;
  for (int k = 0; k < n; ++k)
  {
    double const x = Position(k, n);
    phase(k, 0) = static_cast<float>(0.3 + 0.01 * x);
    phase(k, 2) = static_cast<float>(0.1 - 0.02 * x + (k % 3 == 0 ? 2 * M_PI : 0.0));
    phase(k, 3) = 3.0f;
    weight(k, 1) = 1.0f + k;
  }
  struct Case
  {
    float residual;
    float metric;
    bool fails;
  } const cases[] = {{0.30f, 0.2989f, false}, {0.31f, 0.3088f, true}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.residual);
    phase(blitz::Range::all(), 1) = -0.2f + c.residual;
    EXPECT_EQ(retro.PerformFittingCheck(linear, constant, phase, weight), c.fails);
    EXPECT_NEAR(retro.FitMetric()(0), 0.0, 1e-6);
    EXPECT_NEAR(retro.FitMetric()(1), c.metric, 1e-4);
    EXPECT_NEAR(retro.FitMetric()(2), 0.0, 1e-5);
    EXPECT_TRUE(std::isnan(retro.FitMetric()(3)));
  }
  // The terms are only read; the fitted line is indexed by x position afterwards.
  EXPECT_TRUE(ArrayNear(linear, std::vector<float>{0.01f, 0.0f, -0.02f, 0.5f}, Elementwise(0.0)));
  EXPECT_TRUE(ArrayNear(constant, std::vector<float>{0.3f, -0.2f, 0.1f, 1.0f}, Elementwise(0.0)));
  EXPECT_EQ(retro.FittedPhase().lbound(0), -6);
  EXPECT_FLOAT_EQ(retro.FittedPhase()(0, 0), 0.3f);
  // The fit still finds its positions in column 0.
  Floats line = phase(blitz::Range::all(), 0);
  Floats w = weight(blitz::Range::all(), 0);
  Fit const fit = retro.ComputeCoefficientsLeastSquares(line, w);
  EXPECT_NEAR(fit(0), 0.01, 1e-6);
  EXPECT_NEAR(fit(1), 0.3, 1e-6);

  // Several failing views: every metric is computed, the first failure decides.
  phase(blitz::Range::all(), 0) = 2.0f;
  phase(blitz::Range::all(), 1) = 2.0f;
  EXPECT_TRUE(retro.PerformFittingCheck(linear, constant, phase, weight));
  EXPECT_GT(retro.FitMetric()(1), 0.3f);

  // No views: nothing fails.
  retro.InitializeWorkspace(Filled(n, 0), 1);
  blitz::Array<float, 2> none(n, 0);
  Floats empty;
  EXPECT_FALSE(retro.PerformFittingCheck(empty, empty, none, none));
}

// ---------------------------------------------------------------------------------------------
// Applying and handing out coefficients

TEST(RetrospectivePhaseCorrectionTest, CoefficientsTurnEachLineByItsPhaseRampAtTheShiftedPositions)
{
  // Unit samples: the angle of each corrected sample is its phase a + b x.
  struct Case
  {
    int n;
    float a, b;
    std::vector<int> sample;
    std::vector<double> angle;
  } const cases[] = {{256, 0.0f, 0.01f, {0, 126, 128, 255}, {-1.26, 0.0, 0.02, 1.29}},
                     {1, 0.3f, 0.2f, {0}, {0.7}},
                     {5, -0.5f, 0.1f, {0, 1, 4}, {-0.5, -0.4, -0.1}}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.n);
    Array2 data = Filled(c.n, 2, Complex(1.0f, 0.0f));
    blitz::Array<float, 2> plane(2, 1, blitz::ColumnMajorArray<2>());
    plane = c.a, c.b;
    RetrospectivePhaseCorrection::ApplyCoefficients(data, plane);
    std::vector<double> angle;
    for (int k : c.sample)
    {
      angle.push_back(std::arg(data(k, 0)));
    }
    EXPECT_TRUE(ArrayNear(angle, c.angle, Elementwise(2e-6)));
    // Lines beyond the plane's columns stay as they were.
    EXPECT_TRUE(ArrayNear(data(blitz::Range::all(), 1), std::vector<Complex>(c.n, Complex(1, 0)),
                          Elementwise(0.0)));
  }

  // Zero coefficients keep samples exactly; the negated plane undoes a plane.
  Array2 data = Filled(6, 3);
  for (int j = 0; j < 3; ++j)
  {
    for (int i = 0; i < 6; ++i)
    {
      data(i, j) = Complex(0.5f + i, 1.0f - 2.0f * j);
    }
  }
  Array2 const original = data.copy();
  blitz::Array<float, 2> plane(2, 3, blitz::ColumnMajorArray<2>());
  plane = 0.0f;
  RetrospectivePhaseCorrection::ApplyCoefficients(data, plane);
  EXPECT_TRUE(ArrayNear(data, original, Elementwise(0.0)));
  plane = 0.4f, 0.05f, -1.0f, 0.3f, 2.0f, -0.2f;
  RetrospectivePhaseCorrection::ApplyCoefficients(data, plane);
  EXPECT_FALSE(ArrayNear(data, original, Elementwise(1e-3)));
  blitz::Array<float, 2> negated(2, 3, blitz::ColumnMajorArray<2>());
  negated = -plane;
  RetrospectivePhaseCorrection::ApplyCoefficients(data, negated);
  EXPECT_TRUE(ArrayNear(data, original, Elementwise(4e-6, 1e-6)));

  // An empty plane changes nothing; a plane that does not fit is refused.
  RetrospectivePhaseCorrection::ApplyCoefficients(data, blitz::Array<float, 2>(0, 0));
  EXPECT_TRUE(ArrayNear(data, original, Elementwise(4e-6, 1e-6)));
  EXPECT_THAT(
      ErrorOf<VoTest::ReconException>(
          [&]
          { RetrospectivePhaseCorrection::ApplyCoefficients(data, blitz::Array<float, 2>(2, 4)); }),
      HasSubstr("Plane[2 by 4] data[6 by 3]"));
}

TEST(RetrospectivePhaseCorrectionTest, CoefficientPlanesShareTheStore)
{
  KSpaceControl control = RetroControl(8, 192);
  RetroProbe retro(*control, FseViewTable());
  EXPECT_EQ(Extents(retro.Coefficients(0)), (std::vector<int>{0, 0}));

  retro.InitializeWorkspace(Filled(8, 4), 8);
  blitz::Array<float, 3>& store = retro.Store();
  for (int c = 0; c < 8; ++c)
  {
    for (int k = 0; k < 192; ++k)
    {
      store(0, k, c) = 1000.0f * c + k;
      store(1, k, c) = -1000.0f * c - k;
    }
  }
  blitz::Array<float, 2> plane = retro.Coefficients(5);
  ASSERT_EQ(Extents(plane), (std::vector<int>{2, 192}));
  EXPECT_EQ(plane(0, 17), 5017.0f);
  EXPECT_EQ(plane(1, 191), -5191.0f);
  plane(1, 3) = 0.25f;
  EXPECT_EQ(store(1, 3, 5), 0.25f);
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { retro.Coefficients(8); }),
              HasSubstr("Channel[8] channels[8]"));
}

TEST(RetrospectivePhaseCorrectionTest, ViewTablesAreComparedWithTheStoredOne)
{
  KSpaceControl control = RetroControl(8, 4);
  RetroProbe retro(*control, FseViewTable());
  retro.CompareViewTables(blitz::Array<int, 1>());

  VoTest::TraceCapture const sizes(VoSystem::Trace::Instance()->Buffer());
  blitz::Array<int, 1> table(3);
  table = 4, 5, 6;
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { retro.CompareViewTables(table); }),
              HasSubstr("View table size mismatch."));
  EXPECT_THAT(sizes.Bodies(),
              testing::ElementsAre(HasSubstr("View table size mismatch: NewViewTable: 3, "
                                             "OldViewTable: 0")));

  struct Case
  {
    std::vector<int> stored;
    int index;
    int updated, old;
  } const cases[] = {{{9, 5, 6}, 0, 4, 9}, {{4, 7, 7}, 1, 5, 7}};
  for (Case const& c : cases)
  {
    retro.ViewTable().resize(3);
    for (int i = 0; i < 3; ++i)
    {
      retro.ViewTable()(i) = c.stored[i];
    }
    VoTest::TraceCapture const entries(VoSystem::Trace::Instance()->Buffer());
    EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { retro.CompareViewTables(table); }),
                HasSubstr("View table entry mismatch."));
    EXPECT_THAT(entries.Bodies(),
                testing::ElementsAre(HasSubstr(
                    "View table entry mismatch: NewViewTable: " + std::to_string(c.updated) +
                    ", OldViewTable: " + std::to_string(c.old) +
                    " for index: " + std::to_string(c.index))));
  }
  retro.ViewTable() = 4, 5, 6;
  retro.CompareViewTables(table);
}

// ---------------------------------------------------------------------------------------------
// One echo train

TEST(RetrospectivePhaseCorrectionTest, HybridTransformMatchesNumpy)
{
  KSpaceControl control = RetroControl(20, 1);
  control.Set("RationalScalingFactor", 1.7f);
  RetrospectivePhaseCorrection retro(*control, FseViewTable());
  Array2 const train = KSpaceReference().ComplexArray("hybrid_train", 13, 3);
  Array2 xky = Filled(20, 3, Complex(8.0f, 8.0f));
  retro.TransformToXKy(xky, train);
  EXPECT_TRUE(ArrayNear(xky, KSpaceReference().ComplexValues("hybrid_xky"), Nrmse(1e-6)));

  // A train longer than the x size leaves nothing.
  Array2 shorter = Filled(12, 3, Complex(8.0f, 8.0f));
  retro.TransformToXKy(shorter, train);
  EXPECT_TRUE(ArrayNear(shorter, Filled(12, 3), Elementwise(0.0)));
}

// A train of uniform magnitude whose view v has the reference phase minus c_v + s_v x: every
// estimator finds (s_v, c_v) for every view, and (0, 0) for the reference view.
TEST(RetrospectivePhaseCorrectionTest, EveryEstimatorFindsTheInjectedPhaseOfAView)
{
  int const n = 64;
  std::vector<double> const slope = {0.0, 0.02, -0.035, 0.045, 0.01};
  std::vector<double> const offset = {0.0, 0.5, -1.1, 0.3, 1.4};
  int const views = static_cast<int>(slope.size());
  Array2 hybrid = Filled(n, views);
  for (int v = 0; v < views; ++v)
  {
    for (int k = 0; k < n; ++k)
    {
      double const reference = 0.8 - 0.01 * Position(k, n);
      double const phase = reference - (offset[v] + slope[v] * Position(k, n));
      hybrid(k, v) = std::polar(2.0f, static_cast<float>(phase));
    }
  }
  Array2 const train = ToEchoTrain(hybrid, 1.5f);

  for (Mode mode : {Mode::AhnCho, Mode::LeastSquares, Mode::LeastSquaresPlusAhnCho})
  {
    SCOPED_TRACE(static_cast<int>(mode));
    KSpaceControl control = RetroControl(n, 1, mode);
    control.Set("RationalScalingFactor", 1.5f);
    RetroProbe retro(*control, FseViewTable());
    retro.InitializeWorkspace(train, 1);
    retro.LinearPhase() = 1.0f;
    retro.ConstantPhase() = -1.0f;
    retro.ComputeCoefficientsSingleChannel(train);
    EXPECT_TRUE(ArrayNear(retro.HybridData(), hybrid, Nrmse(1e-6)));
    EXPECT_TRUE(
        ArrayNear(retro.MeanMagnitude(), std::vector<double>(views, 2.0), Elementwise(1e-5)));
    std::vector<double> expectedLinear, expectedConstant;
    for (int v = 0; v < views; ++v)
    {
      expectedLinear.push_back(1.0 + slope[v]);
      expectedConstant.push_back(-1.0 + offset[v]);
    }
    EXPECT_TRUE(ArrayNear(retro.LinearPhase(), expectedLinear, Elementwise(2e-6)));
    EXPECT_TRUE(ArrayNear(retro.ConstantPhase(), expectedConstant, Elementwise(2e-5)));
    EXPECT_EQ(retro.LinearPhase()(0), 1.0f);
    EXPECT_EQ(retro.ConstantPhase()(0), -1.0f);
  }

  // No estimator for another mode; no qualifying view for a train longer than the x size.
  for (int x : {n, n / 2})
  {
    KSpaceControl control = RetroControl(x, 1, x == n ? static_cast<Mode>(99) : Mode::AhnCho);
    control.Set("RationalScalingFactor", 1.5f);
    RetroProbe retro(*control, FseViewTable());
    retro.InitializeWorkspace(train, 1);
    retro.LinearPhase() = 0.25f;
    retro.ConstantPhase() = 0.5f;
    retro.ComputeCoefficientsSingleChannel(train);
    EXPECT_TRUE(ArrayNear(retro.LinearPhase(), std::vector<double>(views, 0.25), Elementwise(0.0)));
    EXPECT_TRUE(
        ArrayNear(retro.ConstantPhase(), std::vector<double>(views, 0.5), Elementwise(0.0)));
  }
}

TEST(RetrospectivePhaseCorrectionTest, CombinedEstimatorAddsTheFitOfWhatAhnChoLeaves)
{
  KSpaceControl control = RetroControl(32, 1);
  RetroProbe retro(*control, FseViewTable());
  retro.InitializeWorkspace(Filled(32, 1), 1);
  Floats phase(32), weights(32);
  blitz::Array<Complex, 1> line(32);
  for (int k = 0; k < 32; ++k)
  {
    double const p = 0.2 + 0.05 * Position(k, 32);
    phase(k) = static_cast<float>(p);
    weights(k) = 1.0f;
    line(k) = std::polar(1.0f, phase(k));
  }
  Fit const fit = retro.ComputeCoefficientsLeastSquaresPlusAhnCho(phase, weights, line);
  EXPECT_NEAR(fit(0), 0.05, 1e-6);
  EXPECT_NEAR(fit(1), 0.2, 1e-5);
  // The line is left de-ramped; the positions and the residual stay in the scratch columns.
  EXPECT_NEAR(std::arg(line(0)), 0.2, 1e-5);
  EXPECT_NEAR(std::arg(line(31)), 0.2, 1e-5);
  EXPECT_EQ(retro.FittedPhase()(0, 0), -14.0f);
  EXPECT_NEAR(retro.PhaseScratch()(31, 0), 0.0, 1e-5);

  // No weight and no signal: (0, 0).
  weights = 0.0f;
  line = Complex(0.0f, 0.0f);
  Fit const zero = retro.ComputeCoefficientsLeastSquaresPlusAhnCho(phase, weights, line);
  EXPECT_EQ(zero(0), 0.0f);
  EXPECT_EQ(zero(1), 0.0f);

  // One sample: no lag product and a singular fit leave the angle of the sample.
  KSpaceControl single = RetroControl(1, 1);
  RetroProbe one(*single, FseViewTable());
  one.InitializeWorkspace(Filled(1, 1), 1);
  Floats phi = LineOf({0.7f});
  Floats w = LineOf({2.0f});
  blitz::Array<Complex, 1> z(1);
  z(0) = std::polar(2.0f, 0.7f);
  Fit const angle = one.ComputeCoefficientsLeastSquaresPlusAhnCho(phi, w, z);
  EXPECT_EQ(angle(0), 0.0f);
  EXPECT_NEAR(angle(1), 0.7, 1e-6);
  EXPECT_EQ(one.FittedPhase()(0, 0), 2.0f);
}

// ---------------------------------------------------------------------------------------------
// Coefficients over channels

// Reference echo trains and imaging data of a fast-spin-echo scan: every echo position e adds
// the phase error alpha_e + beta_e x to what its views acquire, in every channel. Each channel
// sees the object through its own smooth sensitivity (magnitude and phase); noise is added to
// the reference trains. A "broken" channel also has a phase error along x that no straight
// line describes, different for every echo.
struct FseScan
{
  static int const Samples = 64;
  static int const Echoes = 8;

  FseScan(int channels, int trains, std::vector<int> const& broken = {})
      : reference(Samples, Echoes * trains, channels, blitz::ColumnMajorArray<3>()),
        table(32),
        alpha(Echoes),
        beta(Echoes)
  {
    std::mt19937 random(20240611);
    std::normal_distribution<float> noise(0.0f, 2e-4f);
    for (int e = 0; e < Echoes; ++e)
    {
      alpha[e] = 0.6 * std::sin(1.7 * e + 0.4);
      beta[e] = 0.02 * std::cos(2.3 * e + 1.0);
    }
    for (int v = 0; v < table.extent(0); ++v)
    {
      table(v) = (3 * v + v / 8) % Echoes;
    }
    for (int c = 0; c < channels; ++c)
    {
      bool const isBroken = std::find(broken.begin(), broken.end(), c) != broken.end();
      for (int t = 0; t < trains; ++t)
      {
        Array2 hybrid = Filled(Samples, Echoes);
        for (int e = 0; e < Echoes; ++e)
        {
          for (int k = 0; k < Samples; ++k)
          {
            double const phase = Sensitivity(c, k) + Error(e, k) +
                                 (isBroken ? 1.2 * std::sin(0.3 * k + 1.7 * e) : 0.0);
            hybrid(k, e) = std::polar(static_cast<float>(Profile(c, k)), static_cast<float>(phase));
          }
        }
        Array2 k = ToEchoTrain(hybrid, 1.0f);
        for (int e = 0; e < Echoes; ++e)
        {
          for (int s = 0; s < Samples; ++s)
          {
            reference(s, t * Echoes + e, c) = k(s, e) + Complex(noise(random), noise(random));
          }
        }
      }
    }
  }

  // The object seen by channel c along x: a smooth bump on a floor.
  static double Profile(int c, int k)
  {
    double const u = (k - Samples / 2 + 3.0 * c) / 20.0;
    double const bump = std::abs(u) < 1.0 ? std::pow(std::cos(1.5707963 * u), 2) : 0.0;
    return (1.0 + 0.3 * c) * (0.2 + bump);
  }
  static double Sensitivity(int c, int k) { return 0.5 * c + 0.01 * (k - 20.0) * (c - 1.0); }
  double Error(int e, int k) const { return alpha[e] + beta[e] * Position(k, Samples); }

  // Imaging data of channel c in (x, ky): a line-dependent object with the error of each
  // view's echo position, or (without errors) with the error of the first echo position.
  Array2 Imaging(int c, bool withErrors) const
  {
    Array2 data = Filled(Samples, table.extent(0));
    for (int v = 0; v < table.extent(0); ++v)
    {
      int const e = withErrors ? table(v) : 0;
      for (int k = 0; k < Samples; ++k)
      {
        double const phase = Sensitivity(c, k) + 0.3 * std::sin(0.2 * v * k) + Error(e, k);
        data(k, v) = std::polar(static_cast<float>(Profile(c, k) * (1.0 + 0.1 * std::cos(0.5 * v))),
                                static_cast<float>(phase));
      }
    }
    return data;
  }

  Array3 reference;
  blitz::Array<int, 1> table;
  std::vector<double> alpha, beta;
};

int const FseScan::Samples;
int const FseScan::Echoes;

// The Done-when case: coefficients from two noisy reference trains per channel bring every
// view of the imaging data onto the phase of the first echo position, in every mode.
TEST(RetrospectivePhaseCorrectionTest, SyntheticEchoTrainErrorsAreCorrected)
{
  FseScan scan(3, 2);
  for (Mode mode : {Mode::AhnCho, Mode::LeastSquares, Mode::LeastSquaresPlusAhnCho})
  {
    SCOPED_TRACE(static_cast<int>(mode));
    KSpaceControl control = RetroControl(FseScan::Samples, 32, mode, Rejection::RejectChannel, 2);
    RetrospectivePhaseCorrection retro(*control, FseViewTable());
    retro.ComputeCoefficients(scan.reference, scan.table);
    for (int c = 0; c < 3; ++c)
    {
      SCOPED_TRACE(c);
      blitz::Array<float, 2> const plane = retro.Coefficients(c);
      // Stated accuracy: 3 mrad in the constant and 0.3 mrad per sample in the linear phase
      // (about 0.9 and 0.15 reached), and a normalised RMS error of the corrected imaging data
      // of 3e-3 (about 8e-4 reached; 0.48 before the correction).
      std::vector<double> constant, linear;
      for (int v = 0; v < 32; ++v)
      {
        int const e = scan.table(v);
        constant.push_back(scan.alpha[0] - scan.alpha[e]);
        linear.push_back(scan.beta[0] - scan.beta[e]);
      }
      EXPECT_TRUE(ArrayNear(plane(0, blitz::Range::all()), constant, Elementwise(3e-3)));
      EXPECT_TRUE(ArrayNear(plane(1, blitz::Range::all()), linear, Elementwise(3e-4)));

      Array2 data = scan.Imaging(c, true);
      Array2 const truth = scan.Imaging(c, false);
      EXPECT_FALSE(ArrayNear(data, truth, Nrmse(0.3)));
      RetrospectivePhaseCorrection::ApplyCoefficients(data, plane);
      EXPECT_TRUE(ArrayNear(data, truth, Nrmse(3e-3)));
    }
  }
}

// Channel 1 of three fails the fitting check; what becomes of it follows the rejection mode.
TEST(RetrospectivePhaseCorrectionTest, RejectionModesDecideTheFateOfAFailingChannel)
{
  FseScan scan(3, 1, {1});
  KSpaceControl reference =
      RetroControl(FseScan::Samples, 32, Mode::LeastSquares, Rejection::NoRejection);
  RetroProbe kept(*reference, FseViewTable());
  kept.ComputeCoefficients(scan.reference, scan.table);
  blitz::Array<float, 3> const all = kept.Store().copy();
  auto const channel = [&all](int c)
  {
    return blitz::Array<float, 2>(all(blitz::Range::all(), blitz::Range::all(), c));
  };
  blitz::Array<float, 2> zeros(2, 32);
  zeros = 0.0f;
  EXPECT_FALSE(ArrayNear(channel(1), zeros, Elementwise(1e-3)));

  struct Case
  {
    int mode;
    bool keepsOthers, keepsFailing;
  } const cases[] = {{473, true, false}, {0, true, false}, {836, false, false}, {23, true, true}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.mode);
    KSpaceControl control =
        RetroControl(FseScan::Samples, 32, Mode::LeastSquares, static_cast<Rejection>(c.mode));
    RetroProbe retro(*control, FseViewTable());
    retro.ComputeCoefficients(scan.reference, scan.table);
    for (int ch = 0; ch < 3; ++ch)
    {
      bool const keeps = ch == 1 ? c.keepsFailing : c.keepsOthers;
      EXPECT_TRUE(ArrayNear(retro.Coefficients(ch), keeps ? channel(ch) : zeros, Elementwise(0.0)))
          << ch;
    }
    if (c.mode == 836)
    {
      // The computation stopped at the failing channel: its means are the last ones left.
      Array3 firstTwo =
          scan.reference(blitz::Range::all(), blitz::Range::all(), blitz::Range(0, 1));
      RetroProbe shorter(*reference, FseViewTable());
      shorter.ComputeCoefficients(firstTwo, scan.table);
      EXPECT_TRUE(ArrayNear(retro.LinearPhase(), shorter.LinearPhase(), Elementwise(0.0)));
    }
  }
}

TEST(RetrospectivePhaseCorrectionTest, TrainsAreAveragedAndViewsFollowTheTable)
{
  // Three trains in 10 echoes (n = 3, index 9 unused and poisoned); echo 2 of train 1 is empty
  // and so does not qualify there: its means are two thirds of the estimates of the others.
  int const n = 32;
  Array2 hybrid = Filled(n, 3);
  for (int e = 0; e < 3; ++e)
  {
    for (int k = 0; k < n; ++k)
    {
      double const u = (k - n / 2) / 10.0;
      float const magnitude =
          std::abs(u) < 1.0 ? static_cast<float>(std::cos(1.5707963 * u)) : 0.0f;
      hybrid(k, e) =
          std::polar(magnitude, static_cast<float>(-(0.3 * e + 0.01 * e * Position(k, n))));
    }
  }
  Array2 const train = ToEchoTrain(hybrid, 1.0f);
  Array3 data(n, 10, 1, blitz::ColumnMajorArray<3>());
  for (int t = 0; t < 3; ++t)
  {
    data(blitz::Range::all(), blitz::Range(3 * t, 3 * t + 2), 0) = train;
  }
  data(blitz::Range::all(), 5, 0) = Complex(0.0f, 0.0f);
  data(blitz::Range::all(), 9, 0) = Complex(NAN, NAN);

  KSpaceControl control = RetroControl(n, 5, Mode::AhnCho, Rejection::NoRejection, 3);
  RetrospectivePhaseCorrection retro(*control, FseViewTable());
  blitz::Array<int, 1> table(6);
  table = 2, 1, 0, 2, 1, -7;
  retro.ComputeCoefficients(data, table);
  blitz::Array<float, 2> const plane = retro.Coefficients(0);
  EXPECT_TRUE(
      ArrayNear(plane(0, blitz::Range::all()), {0.4, 0.3, 0.0, 0.4, 0.3}, Elementwise(1e-5)));
  EXPECT_TRUE(ArrayNear(plane(1, blitz::Range::all()),
                        {0.02 * 2 / 3, 0.01, 0.0, 0.02 * 2 / 3, 0.01}, Elementwise(1e-6)));

  // A second computation does not depend on the first; no channels and no views store nothing.
  retro.ComputeCoefficients(data, table);
  EXPECT_TRUE(ArrayNear(retro.Coefficients(0), plane.copy(), Elementwise(0.0)));
  Array3 noChannels(n, 10, 0);
  retro.ComputeCoefficients(noChannels, table);
  EXPECT_EQ(Extents(retro.Coefficients(0)), (std::vector<int>{0, 0}));
  KSpaceControl noViews = RetroControl(n, 0, Mode::AhnCho, Rejection::NoRejection, 3);
  RetrospectivePhaseCorrection nothing(*noViews, FseViewTable());
  nothing.ComputeCoefficients(data, blitz::Array<int, 1>());
  EXPECT_EQ(Extents(nothing.Coefficients(0)), (std::vector<int>{2, 0}));
}

TEST(RetrospectivePhaseCorrectionTest, ComputationRefusesWhatItCannotUseBeforeWritingAnything)
{
  Array3 data(16, 8, 2, blitz::ColumnMajorArray<3>());
  data = Complex(1.0f, 0.0f);
  blitz::Array<int, 1> table(4);
  table = 0, 1, 2, 3;
  struct Case
  {
    char const* name;
    int trains, views;
    std::vector<int> table;
    std::string message;
  } const cases[] = {
      {"no trains", 0, 4, {0, 1, 2, 3}, "NumRefEchoTrains[0]"},
      {"short table", 2, 5, {0, 1, 2, 3}, "View table[4] AcquiredYRes[5]"},
      {"entry beyond the echoes", 2, 4, {0, 1, 4, 3}, "View[2] entry[4] echo positions[4]"},
      {"negative entry", 2, 4, {0, -1, 2, 3}, "View[1] entry[-1] echo positions[4]"}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    KSpaceControl control =
        RetroControl(16, c.views, Mode::AhnCho, Rejection::NoRejection, c.trains);
    RetroProbe retro(*control, FseViewTable());
    retro.Store().resize(2, 3, 1);
    retro.Store() = 7.0f;
    blitz::Array<int, 1> entries(static_cast<int>(c.table.size()));
    for (int k = 0; k < entries.extent(0); ++k)
    {
      entries(k) = c.table[k];
    }
    EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { retro.ComputeCoefficients(data, entries); }),
                HasSubstr(c.message));
    EXPECT_EQ(Extents(retro.Store()), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(retro.Store()(1, 2, 0), 7.0f);
  }

  // The object's own table is never filled, so the one-argument form always refuses.
  KSpaceControl control = RetroControl(16, 4);
  RetrospectivePhaseCorrection retro(*control, FseViewTable());
  EXPECT_THAT(ErrorOf<VoTest::ReconException>([&] { retro.ComputeCoefficients(data); }),
              HasSubstr("No view table is stored"));
}

}  // namespace
