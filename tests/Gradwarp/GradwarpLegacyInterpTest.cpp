// The legacy line interpolator: which taps and table row a position reads, the spacing weight,
// the padded line's edge repetition, and what it does with positions it cannot use.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <blitz/array.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Arrays/Interpolation.h"
#include "Gradwarp/GradwarpLegacyInterp.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::GradwarpLegacyInterp::ApplyAlongFirstDimPreComputedErrors;
using VoRecon::GradwarpLegacyInterp::OneDGradwarpPreComputedErrorLocation;

blitz::Array<float, 2> const& Table()
{
  return MDArray::Kernel<MDArray::InterpolationKernel::CubicConvolution>::Instance();
}

float const (*Rows())[4]
{
  return reinterpret_cast<float const(*)[4]>(Table().data());
}

// The line s(k) = 10 k + k^2 (k from 1 to n) resampled at n positions with a padded line.
std::vector<float> Resample(std::vector<float> const& positions)
{
  int const n = static_cast<int>(positions.size());
  std::vector<float> padded(n + 4);  // one spare element in front, so that `in` is formed legally
  for (int k = 1; k <= n; ++k)
  {
    padded[1 + k] = 10.0f * k + static_cast<float>(k * k);
  }
  padded[1] = padded[2];
  padded[n + 2] = padded[n + 1];
  padded[n + 3] = padded[n + 1];
  std::vector<float> out(positions.size(), -1.0f);
  OneDGradwarpPreComputedErrorLocation(padded.data(), out.data(), 1, Rows(), 10,
                                       static_cast<unsigned int>(n), positions.data());
  return out;
}

float Sample(int k, int n)
{
  k = std::min(std::max(k, 1), n);
  return 10.0f * k + static_cast<float>(k * k);
}

// The four taps of a position's integer part f at table row r.
float Taps(int f, int row, int n)
{
  float const* w = Rows()[row];
  return (((0.0f + Sample(f - 1, n) * w[0]) + Sample(f, n) * w[1]) + Sample(f + 1, n) * w[2]) +
         Sample(f + 2, n) * w[3];
}

TEST(GradwarpLegacyInterp, PositionsSelectTheirTapsAndTableRow)
{
  int const n = 6;
  struct Case
  {
    float position;
    int floor;
    int row;
  };
  Case const cases[] = {
      {3.0f, 3, 0},              // on a sample: (0, 1, 0, 0)
      {2.5f, 2, 512},            // half way
      {1.0009765625f, 1, 1},     // one table step past the first sample
      {1.0f, 1, 0},              // the first sample: s(0) repeats s(1)
      {6.99951171875f, 6, 1023}  // the clip bound: s(n + 1), s(n + 2) repeat s(n)
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.position);
    // The second position one further makes the spacing weight of output 0 exactly 1.
    std::vector<float> positions(n, 1.0f);
    positions[0] = c.position;
    positions[1] = c.position + 1.0f;
    EXPECT_FLOAT_EQ(Taps(c.floor, c.row, n), Resample(positions)[0]);
  }
  EXPECT_EQ(Sample(3, n), Resample({3, 4, 1, 1, 1, 1})[0]);
}

TEST(GradwarpLegacyInterp, OutputsAreMultipliedByTheSpacingOfThePositions)
{
  std::vector<float> const positions = {2.0f, 2.5f, 4.0f, 3.75f, 5.5f};
  int const n = static_cast<int>(positions.size());
  std::vector<float> const out = Resample(positions);
  std::vector<float> expected;
  for (std::size_t k = 0; k < positions.size(); ++k)
  {
    float const p = positions[k];
    int const f = static_cast<int>(p);
    float const spacing = k == 0 ? positions[1] - positions[0] : p - positions[k - 1];
    expected.push_back(Taps(f, static_cast<int>((p - f) * 1024.0f), n) * spacing);
  }
  EXPECT_TRUE(VoTest::ArrayNear(out, expected, VoTest::Elementwise(0.0)));
  // A fold (a position below its predecessor) gives a negative weight.
  EXPECT_LT(out[3], 0.0f);
}

TEST(GradwarpLegacyInterp, IdentityPositionsReturnTheLineAndEqualPositionsGiveZeros)
{
  EXPECT_TRUE(
      VoTest::ArrayNear(Resample({1, 2, 3, 4, 5}), {11, 24, 39, 56, 75}, VoTest::Elementwise(0.0)));
  EXPECT_TRUE(VoTest::ArrayNear(Resample({3.99951171875f, 3.99951171875f, 3.99951171875f}),
                                {0, 0, 0}, VoTest::Elementwise(0.0)));
  // Two outputs both take the spacing of the pair.
  EXPECT_TRUE(VoTest::ArrayNear(Resample({1.0f, 1.5f}), {5.5f, Taps(1, 512, 2) * 0.5f},
                                VoTest::Elementwise(0.0)));
}

// A position that is not a number, or outside [1, n + 1), is never turned into an index: its
// output is 0, and so is every output whose spacing it spoils.
TEST(GradwarpLegacyInterp, UnusablePositionsGiveZero)
{
  int const n = 4;
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(VoTest::ArrayNear(Resample({1.0f, nan, 3.0f, 4.0f}), {0, 0, 0, Sample(4, n)},
                                VoTest::Elementwise(0.0)));
  EXPECT_TRUE(VoTest::ArrayNear(Resample({0.5f, 1.5f, 5.0f, 2.0f}),
                                {0, Taps(1, 512, n), 0, Taps(2, 0, n) * -3.0f},
                                VoTest::Elementwise(0.0)));
  EXPECT_TRUE(VoTest::ArrayNear(Resample({inf, 2.0f, -inf, 1e30f}), {0, 0, 0, 0},
                                VoTest::Elementwise(0.0)));
}

// The phase comes from the float's bits: the same row as the arithmetic definition for every
// position of a line.
TEST(GradwarpLegacyInterp, PhaseFromTheRepresentationEqualsTheArithmeticOne)
{
  int const n = 300;
  for (int round = 0; round < 10; ++round)
  {
    std::vector<float> positions(n);
    for (int k = 0; k < n; ++k)
    {
      positions[k] = static_cast<float>(1 + k + std::fmod(0.0137 * (k + n * round), 1.0));
    }
    std::vector<float> const out = Resample(positions);
    for (int k = 1; k < n; ++k)
    {
      float const p = positions[k];
      int const f = static_cast<int>(p);
      float const expected =
          Taps(f, static_cast<int>((p - f) * 1024.0f), n) * (positions[k] - positions[k - 1]);
      ASSERT_EQ(expected, out[k]) << "position " << p;
    }
  }
}

TEST(GradwarpLegacyInterp, AppliesAlongTheFirstDimensionOfEveryLine)
{
  int const n = 4;
  int const lines = 3;
  blitz::Array<float, 2> data(n, lines, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> positions(n, lines, blitz::ColumnMajorArray<2>());
  blitz::firstIndex i;
  blitz::secondIndex j;
  data = (i + 1) * (j + 2);
  positions = i + 1.0f;
  positions(blitz::Range::all(), 1) = 1.0f + 0.5f * i;  // spacing 0.5
  positions(blitz::Range::all(), 2) = 4.0f - i;         // a fold: spacing -1
  blitz::Array<float, 1> work(n + 3);
  blitz::Array<float, 2> const original = data.copy();

  ApplyAlongFirstDimPreComputedErrors(data, work, Table(), positions);

  for (int line = 0; line < lines; ++line)
  {
    for (int k = 0; k < n; ++k)
    {
      float const p = positions(k, line);
      int const f = static_cast<int>(p);
      float const* w = Rows()[static_cast<int>((p - f) * 1024.0f)];
      auto s = [&](int q)
      {
        return original(std::min(std::max(q, 1), n) - 1, line);
      };
      float const spacing = k == 0 ? positions(1, line) - positions(0, line)
                                   : positions(k, line) - positions(k - 1, line);
      float const expected =
          ((((0.0f + s(f - 1) * w[0]) + s(f) * w[1]) + s(f + 1) * w[2]) + s(f + 2) * w[3]) *
          spacing;
      EXPECT_EQ(expected, data(k, line)) << "line " << line << ", sample " << k;
    }
  }
}

TEST(GradwarpLegacyInterp, RefusesArraysItCannotWorkOnBeforeChangingAnything)
{
  blitz::Array<float, 2> data(4, 2, blitz::ColumnMajorArray<2>());
  data = 7.0f;
  blitz::Array<float, 2> positions(4, 2, blitz::ColumnMajorArray<2>());
  positions = 1.0f;
  blitz::Array<float, 1> work(7);
  blitz::Array<float, 1> shortWork(6);
  blitz::Array<float, 2> wrongPositions(4, 3, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> rowMajor(4, 2);
  blitz::Array<float, 2> single(1, 2, blitz::ColumnMajorArray<2>());
  blitz::Array<float, 2> smallTable(4, 512, blitz::ColumnMajorArray<2>());

  using VoTest::ReconException;
  EXPECT_THAT(
      VoTest::ErrorOf<ReconException>(
          [&] { ApplyAlongFirstDimPreComputedErrors(data, shortWork, Table(), positions); }),
      ::testing::HasSubstr("the work line of 6 elements cannot pad a line of 4 samples"));
  EXPECT_THAT(
      VoTest::ErrorOf<ReconException>(
          [&] { ApplyAlongFirstDimPreComputedErrors(data, work, Table(), wrongPositions); }),
      ::testing::HasSubstr("the positions (4 x 3) do not match"));
  EXPECT_THAT(VoTest::ErrorOf<ReconException>(
                  [&] { ApplyAlongFirstDimPreComputedErrors(rowMajor, work, Table(), positions); }),
              ::testing::HasSubstr("the data has 4 x 2 samples"));
  EXPECT_THAT(VoTest::ErrorOf<ReconException>(
                  [&] { ApplyAlongFirstDimPreComputedErrors(single, work, Table(), positions); }),
              ::testing::HasSubstr("at least 2 samples"));
  EXPECT_THAT(VoTest::ErrorOf<ReconException>(
                  [&] { ApplyAlongFirstDimPreComputedErrors(data, work, smallTable, positions); }),
              ::testing::HasSubstr("the kernel table has 4 x 512 weights"));
  EXPECT_TRUE(blitz::all(data == 7.0f));
}

}  // namespace
