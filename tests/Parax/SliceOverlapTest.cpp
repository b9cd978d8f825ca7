// Slice overlaps and acquired slices of slice-accelerated acquisitions (the worked cases),
// and the bilinear resampling of images between planes: served range, extrapolation margins,
// and a stack resampled onto a shifted, finer plane against its exact values.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Parax/ParaxTestSupport.h"
#include "Parax/Utils.h"
#include "support/ArrayCompare.h"

namespace
{

using ParaxTest::Complex;
using ParaxTest::Corners;
using ParaxTest::Plane;
using ParaxTest::ReconMessage;
using ParaxTest::SliceCorners;
namespace Utils = VoRecon::Parax::Utils;
using Vector = blitz::TinyVector<float, 3>;

TEST(SliceOverlapTest, OverlapCountsAndIndices)
{
  struct Case
  {
    char const* name;
    float acceleration;
    int slice, count, factor;
    int overlapCount, overlapIndex;
  } const cases[] = {
      {"N 10, R 2, no overlap: slice 0", 2.0f, 0, 10, 0, 2, 0},
      {"N 10, R 2, no overlap: slice 4", 2.0f, 4, 10, 0, 2, 0},
      {"N 10, R 2, no overlap: slice 5", 2.0f, 5, 10, 0, 2, 1},
      {"N 10, R 2, no overlap: slice 9", 2.0f, 9, 10, 0, 2, 1},
      {"N 10, R 2, 64/256: slice 0 (group 0, 5, 10)", 2.0f, 0, 10, 64, 3, 0},
      {"N 10, R 2, 64/256: slice 2 (group 2, 7)", 2.0f, 2, 10, 64, 2, 0},
      {"N 10, R 2, 64/256: slice 3 (group -2, 3, 8)", 2.0f, 3, 10, 64, 3, 1},
      {"N 10, R 2, 64/256: slice 8 (group -2, 3, 8)", 2.0f, 8, 10, 64, 3, 2},
      {"below the first position", 2.0f, -1, 10, 0, 1, 0},
      {"below the first position, R 0.4", 0.4f, -1, 10, 0, 3, 0},
      {"slice count wraps", 2.0f, 13, 10, 0, 2, 0},
      {"no acceleration", 1.0f, 6, 10, 0, 1, 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    int count = -5, index = -5;
    Utils::CalculateSliceOverlaps(count, index, c.acceleration, c.slice, c.count, c.factor);
    EXPECT_EQ(c.overlapCount, count);
    EXPECT_EQ(c.overlapIndex, index);
  }
}

TEST(SliceOverlapTest, AcquiredSlices)
{
  // N 10, R 3: 3 acquired slices in a band starting at 3.5.
  std::vector<int> taken;
  for (int s = 0; s < 10; ++s)
  {
    taken.push_back(Utils::AcquiredSliceIndex(s, 10, 3.0f));
  }
  EXPECT_EQ(std::vector<int>({2, 0, 1, 2, 0, 1, 2, 0, 1, 2}), taken);
  // N 8, R 2: 4 acquired slices from slice 2.
  taken.clear();
  for (int s = 0; s < 8; ++s)
  {
    taken.push_back(Utils::AcquiredSliceIndex(s, 8, 2.0f));
  }
  EXPECT_EQ(std::vector<int>({2, 3, 0, 1, 2, 3, 0, 1}), taken);
  EXPECT_EQ(3, Utils::AcquiredSliceIndex(-3, 8, 2.0f));
}

TEST(SliceOverlapTest, NoAcquiredSliceIsRefused)
{
  int count, index;
  EXPECT_EQ("2 slices at slice acceleration 5 leave 0 acquired slices; at least 1 is needed.",
            ReconMessage([&] { Utils::CalculateSliceOverlaps(count, index, 5.0f, 0, 2, 0); }));
  EXPECT_EQ("0 slices at slice acceleration 1 leave 0 acquired slices; at least 1 is needed.",
            ReconMessage([&] { Utils::AcquiredSliceIndex(0, 0, 1.0f); }));
}

// The slice count and the overlap factor come from the scan: a product, or an overlap count,
// beyond int is refused instead of wrapping.
TEST(SliceOverlapTest, ResultsBeyondIntAreRefused)
{
  int count = -5, index = -5;
  EXPECT_EQ(
      "The slice count 100000 times the slice overlap factor 100000 is 10000000000, which does "
      "not fit an int.",
      ReconMessage([&] { Utils::CalculateSliceOverlaps(count, index, 2.0f, 0, 100000, 100000); }));
  EXPECT_EQ(
      "The slice count 65536 times the slice overlap factor -65536 is -4294967296, which "
      "does not fit an int.",
      ReconMessage([&] { Utils::CalculateSliceOverlaps(count, index, 2.0f, 0, 65536, -65536); }));
  // A product that fits, whose positions reach past int: 2147483647 slices widened by
  // 8388607 on each side, one acquired slice apart.
  EXPECT_EQ(
      "2147483647 slices with the slice overlap factor 1 at slice acceleration 2.14748e+09 "
      "give 2164260861 slice overlaps, which does not fit an int.",
      ReconMessage(
          [&] { Utils::CalculateSliceOverlaps(count, index, 2147483648.0f, 0, 2147483647, 1); }));
  // A product just below the limit is taken: 8388607 positions on each side of 256 slices,
  // 128 apart; slice 3 is the 65537th of its group of 131074.
  Utils::CalculateSliceOverlaps(count, index, 2.0f, 3, 256, 8388607);
  EXPECT_EQ(131074, count);
  EXPECT_EQ(65536, index);
}

// An input of 4 columns and 3 rows whose value is affine in its indices: 1 + 2 i + 5 j + i j.
blitz::Array<Complex, 2> Affine(int w, int h)
{
  blitz::Array<Complex, 2> input(w, h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i)
      input(i, j) = Complex(1.0f + 2 * i + 5 * j, static_cast<float>(i - j));
  return input;
}

TEST(InterpolateTest, ServedRangeAndMargins)
{
  blitz::Array<Complex, 2> const input = Affine(4, 3);
  // Positions along x with y fixed at 1: inside, on the last sample, in both half-sample
  // margins (extrapolated), and just beyond them.
  struct Case
  {
    float x;
    bool served;
  } const cases[] = {{0.0f, true},    {1.25f, true},  {3.0f, true},   {-0.5f, true}, {3.5f, true},
                     {-0.51f, false}, {3.51f, false}, {-1.2f, false}, {40.0f, false}};
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.x);
    blitz::Array<Complex, 2> out(1, 1);
    Utils::Interpolate(out, input, Vector(c.x, 1.0f, 0.0f), Vector(0, 0, 0), Vector(0, 0, 0));
    Complex const expected =
        c.served ? Complex(1.0f + 2 * c.x + 5, c.x - 1.0f) : Complex(0.0f, 0.0f);
    EXPECT_NEAR(expected.real(), out(0, 0).real(), 1e-5);
    EXPECT_NEAR(expected.imag(), out(0, 0).imag(), 1e-5);
  }
  // At -0.5: 1.5 in(0) - 0.5 in(1), worked by hand along x at y = 0.
  blitz::Array<Complex, 2> out(1, 1);
  Utils::Interpolate(out, input, Vector(-0.5f, 0.0f, 0.0f), Vector(0, 0, 0), Vector(0, 0, 0));
  EXPECT_EQ(1.5f * input(0, 0) - 0.5f * input(1, 0), out(0, 0));

  // A single sample along a dimension serves nothing.
  blitz::Array<Complex, 2> const column = Affine(1, 3);
  blitz::Array<Complex, 2> grid(3, 3);
  Utils::Interpolate(grid, column, Vector(0, 0, 0), Vector(0.1f, 0, 0), Vector(0, 1, 0));
  EXPECT_TRUE(blitz::all(grid == Complex(0, 0)));
  // Positions that are not numbers give 0.
  Utils::Interpolate(out, input, Vector(std::nanf(""), 0.0f, 0.0f), Vector(0, 0, 0),
                     Vector(0, 0, 0));
  EXPECT_EQ(Complex(0, 0), out(0, 0));
}

TEST(InterpolateTest, StacksBetweenPlanes)
{
  // Input: 8 x 6 samples over an 80 x 60 mm plane, 2 slices with affine values.
  SliceCorners const inputPlane = Plane(80, 60, 0);
  blitz::Array<Complex, 3> input(8, 6, 2);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 8; ++i)
        input(i, j, k) = Complex(1.0f + 2 * i + 5 * j + 10 * k, static_cast<float>(i - j));

  // The same plane and extents: the stack comes back.
  blitz::Array<Complex, 3> same(8, 6, 2);
  Utils::InterpolateHighRes(same, inputPlane, input, inputPlane);
  EXPECT_TRUE(VoTest::ArrayNear(same, input, VoTest::Elementwise(1e-5, 1e-6)));

  // A plane of half the size (40 x 30 mm over 8 x 6 samples, half an input sample apart),
  // moved by (5, -5) mm and lying 7 mm above the input (a distance that is ignored), one
  // slice; its outer samples fall beyond the served range of the input.
  SliceCorners const finePlane =
      Corners(Vector(-15, 10, 7), Vector(25, 10, 7), Vector(-15, -20, 7));
  blitz::Array<Complex, 3> fine(8, 6, 1);
  Utils::InterpolateHighRes(fine, finePlane, input, inputPlane);
  blitz::Array<Complex, 3> expected(8, 6, 1);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 8; ++i)
    {
      // Centre of fine sample (i, j) in input samples: x = (-15 + 2.5 + 5 i + 40) / 10 - 0.5,
      // y = (30 - 10 + 2.5 + 5 j) / 10 - 0.5.
      float const x = (27.5f + 5 * i) / 10 - 0.5f;
      float const y = (22.5f + 5 * j) / 10 - 0.5f;
      bool const served = x >= -0.5f && x <= 7.5f && y >= -0.5f && y <= 5.5f;
      expected(i, j, 0) = served ? Complex(1.0f + 2 * x + 5 * y, x - y) : Complex(0, 0);
    }
  EXPECT_TRUE(VoTest::ArrayNear(fine, expected, VoTest::Elementwise(1e-4, 1e-6)));

  // More output slices than input slices are refused.
  blitz::Array<Complex, 3> tooMany(8, 6, 3);
  EXPECT_EQ(
      "3 output slices cannot be resampled from 2 input slices.",
      ReconMessage([&] { Utils::InterpolateHighRes(tooMany, inputPlane, input, inputPlane); }));
}

}  // namespace
