// The element-wise passes of the phase correction on every lane width this processor runs: the
// same bits as the plain per-element formulas, for arrays of any length (whole vectors and a
// tail), with zeros of both signs, subnormal, huge, infinite and NaN parts among the values.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Epi/FramePasses.h"
#include "Epi/VectorWidth.h"

namespace
{

namespace Passes = VoRecon::Epi::FramePasses;

struct Width
{
  std::string name;
  Passes::Kernels const* kernels;  // null: the dispatching functions
};

std::vector<Width> Widths()
{
  std::vector<Width> widths{{"the dispatching functions", nullptr}};
  if (VoRecon::Epi::VectorWidth::Runs(VoRecon::Epi::VectorWidth::Lanes::Eight))
  {
    widths.push_back({"eight lanes", &Passes::Detail::EightLaneKernels()});
  }
  if (VoRecon::Epi::VectorWidth::Runs(VoRecon::Epi::VectorWidth::Lanes::Sixteen))
  {
    widths.push_back({"sixteen lanes", &Passes::Detail::SixteenLaneKernels()});
  }
  return widths;
}

// Random parts with special values at fixed places.
std::vector<float> PassValues(std::size_t count, unsigned seed)
{
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
  std::vector<float> values(count);
  for (float& value : values)
  {
    value = uniform(random);
  }
  float const specials[] = {0.0f,
                            -0.0f,
                            std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::min() / 8.0f,
                            std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1e30f};
  for (std::size_t i = 0; i < sizeof(specials) / sizeof(specials[0]); ++i)
  {
    std::size_t const place = (i * 7 + seed) % count;
    values[place] = specials[i];
  }
  return values;
}

// Equal bits, or both NaN (the sign and payload of a NaN from two NaN operands are the
// processor's choice).
void ExpectSame(std::vector<float> const& expected, std::vector<float> const& actual,
                std::string const& what)
{
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    if (std::isnan(expected[i]) || std::isnan(actual[i]))
    {
      EXPECT_TRUE(std::isnan(expected[i]) && std::isnan(actual[i])) << what << " at " << i;
      continue;
    }
    std::uint32_t e;
    std::uint32_t a;
    std::memcpy(&e, &expected[i], sizeof(e));
    std::memcpy(&a, &actual[i], sizeof(a));
    EXPECT_EQ(e, a) << what << " at " << i << ": " << expected[i] << " against " << actual[i];
  }
}

// The lengths: several whole vectors of every width with and without a tail, and shorter than
// one vector.
std::vector<std::size_t> Lengths(Width const& width)
{
  if (width.kernels != nullptr)
  {
    return {width.kernels->lanes, 4 * width.kernels->lanes};
  }
  return {4, 12, 36, 320, 324};
}

TEST(FramePasses, NegateEvenFlipsTheSignOfEvenReadoutIndicesOnly)
{
  for (Width const& width : Widths())
  {
    for (std::size_t count : Lengths(width))
    {
      std::vector<float> values = PassValues(count, 1);
      std::vector<float> expected = values;
      for (std::size_t i = 0; i < count; ++i)
      {
        expected[i] = (i & 2) == 0 ? -expected[i] : expected[i];
      }
      if (width.kernels != nullptr)
      {
        width.kernels->negateEven(values.data(), count);
      }
      else
      {
        Passes::NegateEven(values.data(), count);
      }
      // Negation is a sign change: here even a NaN's bits are fixed.
      for (std::size_t i = 0; i < count; ++i)
      {
        EXPECT_EQ(std::signbit(expected[i]), std::signbit(values[i])) << width.name << " " << i;
      }
      ExpectSame(expected, values, width.name + ", " + std::to_string(count) + " floats");
    }
  }
}

TEST(FramePasses, MultiplyByIsTheComplexProductOfEveryElement)
{
  for (Width const& width : Widths())
  {
    for (std::size_t count : Lengths(width))
    {
      std::vector<float> values = PassValues(count, 2);
      std::vector<float> const phasors = PassValues(count, 3);
      std::vector<float> expected = values;
      for (std::size_t i = 0; i < count; i += 2)
      {
        float const a = values[i];
        float const b = values[i + 1];
        float const c = phasors[i];
        float const d = phasors[i + 1];
        expected[i] = a * c - b * d;
        expected[i + 1] = a * d + b * c;
      }
      if (width.kernels != nullptr)
      {
        width.kernels->multiplyBy(values.data(), phasors.data(), count);
      }
      else
      {
        Passes::MultiplyBy(values.data(), phasors.data(), count);
      }
      ExpectSame(expected, values, width.name + ", " + std::to_string(count) + " floats");
    }
  }
}

TEST(FramePasses, ChopAndDivideNegatesEvenIndicesThenDivides)
{
  for (Width const& width : Widths())
  {
    for (std::size_t count : Lengths(width))
    {
      for (float divisor : {160.0f, 3.0f, 0.0f})
      {
        std::vector<float> values = PassValues(count, 4);
        std::vector<float> expected = values;
        for (std::size_t i = 0; i < count; ++i)
        {
          float const sign = (i & 2) == 0 ? -1.0f : 1.0f;
          expected[i] = (sign * expected[i]) / divisor;
        }
        if (width.kernels != nullptr)
        {
          width.kernels->chopAndDivide(values.data(), count, divisor);
        }
        else
        {
          Passes::ChopAndDivide(values.data(), count, divisor);
        }
        ExpectSame(expected, values,
                   width.name + ", " + std::to_string(count) + " floats, divisor " +
                       std::to_string(divisor));
      }
    }
  }
}

}  // namespace
