// The weighted root sum of squares: its values against numpy whatever the channel images'
// layout, worked values, the order of Reset, Accumulate and GetCombinedImage, and the refusals.
#include "Core/SumOfSquares.h"
#include "CombinationReference.h"
#include "support/ArrayCompare.h"
#include "support/ReconMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{

using VoRecon::SumOfSquares;
using Complex = std::complex<float>;
using Image = blitz::Array<Complex, 2>;
using CoreTest::Weights;

// A column-major image of the given extents, every pixel the same value.
Image Filled(int rows, int columns, Complex value)
{
  Image image(rows, columns, blitz::ColumnMajorArray<2>());
  image = value;
  return image;
}

bool SumIsColumnMajorFromZero(Image const& image)
{
  return image.lbound(0) == 0 && image.lbound(1) == 0 && image.ordering(0) == 0 &&
         image.isRankStoredAscending(0) && image.isRankStoredAscending(1) && image.stride(0) == 1;
}

TEST(SumOfSquaresTest, CombinesLikeNumpyInEveryLayout)
{
  VoTest::ScriptReference const& reference = CoreTest::Reference();
  blitz::Array<Complex, 3> const images =
      reference.ComplexArray<3>("sos.images", blitz::shape(7, 5, 4));
  SumOfSquares combiner(reference.RealVector("sos.weights"));
  blitz::Range const all = blitz::Range::all();
  for (int round = 0; round < 2; ++round)
  {
    // The second round reuses the combiner after Reset.
    for (CoreTest::Layout<3> const& layout : CoreTest::Layouts<3>(images))
    {
      SCOPED_TRACE(layout.name);
      combiner.Reset();
      for (int k = 0; k < 4; ++k)
      {
        Image const channel = layout.values(all, all, layout.values.lbound(2) + k);
        combiner.Accumulate(channel, k);
      }
      Image const& combined = combiner.GetCombinedImage();
      EXPECT_TRUE(SumIsColumnMajorFromZero(combined));
      EXPECT_TRUE(VoTest::ArrayNear(combined, reference.Values("sos.combined"),
                                    VoTest::Elementwise(1e-6, 1e-6)));
    }
  }
}

TEST(SumOfSquaresTest, WorkedValues)
{
  struct Case
  {
    char const* name;
    std::vector<float> weights;
    std::vector<Complex> channels;  // one pixel per channel
    float combined;
  };
  Case const cases[] = {
      {"equal weights: |3| and |4i|", {1, 1}, {3, Complex(0, 4)}, 5},
      {"weights 1 and 3 (factors 4 and 1/2.25)", {1, 3}, {1, 3}, std::sqrt(8.0f)},
      {"a zero weight counts as 1 after normalisation", {0, 2}, {2, 4}, std::sqrt(8.0f)},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    SumOfSquares combiner(Weights(c.weights));
    for (std::size_t k = 0; k < c.channels.size(); ++k)
    {
      combiner.Accumulate(Filled(1, 1, c.channels[k]), static_cast<int>(k));
    }
    Image const& combined = combiner.GetCombinedImage();
    EXPECT_NEAR(c.combined, combined(0, 0).real(), 1e-6);
    EXPECT_NEAR(0.0f, combined(0, 0).imag(), 1e-6);
  }
}

TEST(SumOfSquaresTest, TheRootIsTakenOnceBetweenResets)
{
  SumOfSquares combiner(Weights({1, 1}));
  // A new combiner returns an empty image.
  EXPECT_EQ(0, combiner.GetCombinedImage().numElements());
  // ... and its final flag stays set: the next image comes back unrooted.
  combiner.Accumulate(Filled(2, 3, 3), 0);
  EXPECT_TRUE(VoTest::ArrayNear(combiner.GetCombinedImage(), std::vector<double>(6, 9),
                                VoTest::Elementwise(0)));

  combiner.Reset();
  combiner.Accumulate(Filled(2, 3, 3), 0);
  combiner.Accumulate(Filled(2, 3, Complex(0, 4)), 1);
  Complex const* const storage = combiner.GetCombinedImage().data();
  EXPECT_TRUE(VoTest::ArrayNear(combiner.GetCombinedImage(), std::vector<double>(6, 5),
                                VoTest::Elementwise(1e-6)));
  // Adding after the root adds onto the rooted values, with no second root.
  combiner.Accumulate(Filled(2, 3, 2), 0);
  EXPECT_TRUE(VoTest::ArrayNear(combiner.GetCombinedImage(), std::vector<double>(6, 9),
                                VoTest::Elementwise(1e-6)));

  // Reset zeroes the same storage: nothing is allocated after the first Accumulate.
  combiner.Reset();
  EXPECT_EQ(storage, combiner.GetCombinedImage().data());
  EXPECT_TRUE(VoTest::ArrayNear(combiner.GetCombinedImage(), std::vector<double>(6, 0),
                                VoTest::Elementwise(0)));
  combiner.Reset();
  combiner.Accumulate(Filled(2, 3, 1), 1);
  EXPECT_EQ(storage, combiner.GetCombinedImage().data());
}

TEST(SumOfSquaresTest, TheFirstImageFixesTheExtents)
{
  SumOfSquares combiner(Weights({1, 1}));
  combiner.Accumulate(Filled(4, 3, 2), 0);
  for (Image const& other : {Filled(3, 4, 1), Filled(4, 2, 1), Filled(0, 0, 1)})
  {
    SCOPED_TRACE(::testing::Message() << other.extent(0) << " x " << other.extent(1));
    EXPECT_EQ("Accumulate: Channel size mismatch",
              VoTest::ReconMessage([&] { combiner.Accumulate(other, 1); }));
    combiner.Reset();
    combiner.Accumulate(Filled(4, 3, 2), 0);
  }
  // A refused image leaves the sum as it was.
  EXPECT_TRUE(VoTest::ArrayNear(combiner.GetCombinedImage(), std::vector<double>(12, 2),
                                VoTest::Elementwise(1e-6)));

  // A first image without pixels leaves the combiner without pixels for good.
  SumOfSquares empty(Weights({1}));
  empty.Accumulate(Filled(0, 5, 1), 0);
  EXPECT_EQ("Accumulate: Channel size mismatch",
            VoTest::ReconMessage([&] { empty.Accumulate(Filled(2, 5, 1), 0); }));
  empty.Reset();
  EXPECT_EQ(0, empty.GetCombinedImage().extent(0));
  EXPECT_EQ(5, empty.GetCombinedImage().extent(1));
}

TEST(SumOfSquaresTest, ChannelNumbersWithoutAWeightAreRefused)
{
  SumOfSquares combiner(Weights({1, 1, 1}));
  // The first call sizes and zeroes the image before it looks at the channel.
  EXPECT_EQ("Accumulate: Channel number out of range",
            VoTest::ReconMessage([&] { combiner.Accumulate(Filled(2, 2, 7), 3); }));
  EXPECT_TRUE(VoTest::ArrayNear(combiner.GetCombinedImage(), std::vector<double>(4, 0),
                                VoTest::Elementwise(0)));

  combiner.Reset();
  combiner.Accumulate(Filled(2, 2, 1), 0);
  combiner.Accumulate(Filled(2, 2, 1), 2);
  for (int channel : {-1, 3})
  {
    SCOPED_TRACE(channel);
    EXPECT_EQ("Accumulate: Channel number out of range",
              VoTest::ReconMessage([&] { combiner.Accumulate(Filled(2, 2, 7), channel); }));
  }
  EXPECT_TRUE(VoTest::ArrayNear(combiner.GetCombinedImage(), std::vector<double>(4, std::sqrt(2.0)),
                                VoTest::Elementwise(1e-6)));
}

}  // namespace
