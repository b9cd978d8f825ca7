// The channel weights of a combiner (read through the sum-of-squares combiner, the concrete
// kind) and the two static normalisations.
#include "Core/ChannelCombiner.h"
#include "Core/SumOfSquares.h"
#include "support/ArrayCompare.h"
#include "support/FloatValues.h"
#include "support/ReconMessage.h"
#include "CombinationReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using CoreTest::Weights;
using VoRecon::ChannelCombiner;
using VoRecon::SumOfSquares;
using VoTest::NaN;

std::vector<float> InverseSquares(ChannelCombiner const& combiner)
{
  std::vector<float> factors;
  for (int k = 0; k < combiner.ChannelWeightCount(); ++k)
  {
    factors.push_back(combiner.ChannelWeightInverseSquare(k));
  }
  return factors;
}

TEST(ChannelCombinerTest, WeightsAreNormalisedByTheirMean)
{
  struct Case
  {
    std::vector<float> weights;
    std::vector<float> factors;  // the inverse squares of the stored weights
  };
  Case const cases[] = {
      {{2, 2, 2, 2}, {1, 1, 1, 1}},
      {{1, 3}, {4, 1 / 2.25f}},
      // A common factor of the weights cancels.
      {{5, 15}, {4, 1 / 2.25f}},
      // A zero weight counts like a weight of 1.
      {{0, 2}, {1, 0.25f}},
      // Mean 0: stored unchanged.
      {{1, -1}, {1, 1}},
      // The square of the first is below the smallest normal float.
      {{1e-20f, 2}, {1, 0.25f}},
      // Mean 0 again; the squares overflow to infinity.
      {{1e20f, -1e20f}, {0, 0}},
      // No weights: one weight 1.
      {{}, {1}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(::testing::PrintToString(c.weights));
    SumOfSquares const combiner(Weights(c.weights));
    EXPECT_TRUE(
        VoTest::ArrayNear(InverseSquares(combiner), c.factors, VoTest::Elementwise(0, 1e-6)));
  }

  // A NaN weight makes the mean NaN, and dividing by it makes every weight NaN.
  SumOfSquares const withNaN(Weights({NaN, 1}));
  EXPECT_TRUE(std::isnan(withNaN.ChannelWeightInverseSquare(0)));
  EXPECT_TRUE(std::isnan(withNaN.ChannelWeightInverseSquare(1)));
}

TEST(ChannelCombinerTest, WeightsAreCopiedInTheirOwnIndexOrder)
{
  blitz::Array<float, 1> weights = Weights({1, 3});
  SumOfSquares const plain(weights);
  // Changing the caller's array afterwards does not reach the combiner.
  weights = 100;
  EXPECT_TRUE(
      VoTest::ArrayNear(InverseSquares(plain), {4, 1 / 2.25}, VoTest::Elementwise(0, 1e-6)));

  blitz::Array<float, 1> based = Weights({1, 3});
  based.reindexSelf(blitz::TinyVector<int, 1>(5));
  SumOfSquares const fromBase(based);
  EXPECT_EQ(2, fromBase.ChannelWeightCount());
  EXPECT_TRUE(
      VoTest::ArrayNear(InverseSquares(fromBase), {4, 1 / 2.25}, VoTest::Elementwise(0, 1e-6)));

  // A reversed view is taken from its first index: 3 first.
  blitz::Array<float, 1> ascending = Weights({1, 3});
  blitz::Array<float, 1> reversed = ascending.reverse(0);
  SumOfSquares const fromReversed(reversed);
  EXPECT_TRUE(
      VoTest::ArrayNear(InverseSquares(fromReversed), {1 / 2.25, 4}, VoTest::Elementwise(0, 1e-6)));
}

TEST(ChannelCombinerTest, ChannelNumbersOutsideTheWeightsAreRefused)
{
  SumOfSquares const combiner(Weights({1, 2, 3}));
  for (int channel : {-1, 3, 1000})
  {
    SCOPED_TRACE(channel);
    EXPECT_EQ("ChannelWeightInverseSquare: Channel number out of range",
              VoTest::ReconMessage([&] { combiner.ChannelWeightInverseSquare(channel); }));
  }
  EXPECT_NO_THROW(combiner.ChannelWeightInverseSquare(0));
  EXPECT_NO_THROW(combiner.ChannelWeightInverseSquare(2));
}

TEST(ChannelCombinerTest, NormalizeChannelWeightsWorksInPlaceOnAnyView)
{
  blitz::Array<float, 1> empty;
  ChannelCombiner::NormalizeChannelWeights(empty);
  EXPECT_EQ(0, empty.extent(0));

  blitz::Array<float, 1> zeros = Weights({0, 0});
  ChannelCombiner::NormalizeChannelWeights(zeros);
  EXPECT_TRUE(VoTest::ArrayNear(zeros, {0, 0}, VoTest::Elementwise(0)));

  // Every other element: the mean of 1 and 3 is 2, and the elements between stay.
  blitz::Array<float, 1> all = Weights({1, 50, 3, 70});
  blitz::Array<float, 1> view = all(blitz::Range(0, 2, 2));
  ChannelCombiner::NormalizeChannelWeights(view);
  EXPECT_TRUE(VoTest::ArrayNear(all, {0.5, 50, 1.5, 70}, VoTest::Elementwise(0)));
}

TEST(ChannelCombinerTest, NormalizeChannelDataDividesEachChannelLikeNumpy)
{
  VoTest::ScriptReference const& reference = CoreTest::Reference();
  blitz::Array<std::complex<float>, 3> const data =
      reference.ComplexArray<3>("normalize.data", blitz::shape(3, 4, 5));
  blitz::Array<float, 1> const weights = reference.RealVector("normalize.weights");
  for (CoreTest::Layout<3> const& layout : CoreTest::Layouts<3>(data))
  {
    SCOPED_TRACE(layout.name);
    blitz::Array<std::complex<float>, 3> inPlace = layout.values;
    ChannelCombiner::NormalizeChannelData(inPlace, weights);
    // Channels 1 and 3 (weights 0 and 1e-39) are left as they are.
    EXPECT_TRUE(VoTest::ArrayNear(layout.values, reference.ComplexValues("normalize.result"),
                                  VoTest::Elementwise(0, 1e-7)));
  }
}

TEST(ChannelCombinerTest, NormalizeChannelDataRefusesAnotherChannelCount)
{
  blitz::Array<std::complex<float>, 3> data(2, 2, 8, blitz::ColumnMajorArray<3>());
  data = std::complex<float>(4, -2);
  EXPECT_EQ(
      "NormalizeChannelData: Channel size mismatch. Channel Weights=7, Channel Data=8.",
      VoTest::ReconMessage(
          [&] { ChannelCombiner::NormalizeChannelData(data, Weights(std::vector<float>(7, 2))); }));
  EXPECT_TRUE(VoTest::ArrayNear(data, std::vector<std::complex<float>>(32, {4, -2}),
                                VoTest::Elementwise(0)));
}

}  // namespace
