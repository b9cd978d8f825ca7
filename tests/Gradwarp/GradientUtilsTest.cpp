// The built-in coefficient sets against their table, the choice of a set by coil model, and
// the conversion with its order rule.
#include <cstdlib>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Common/GradientType.h"
#include "Gradwarp/GradientUtils.h"

namespace
{

using VoRecon::GradientCoilSphericalHarmonics;
using VoRecon::GradientType;
using VoRecon::HarmonicsExpansions;
namespace GradientUtils = VoRecon::GradientUtils;

using Fill = void (*)(GradientCoilSphericalHarmonics&);

// The non-zero rows of the sets, as the table gives them, in the columns TAVON, TAVEK,
// SULEK, DINEK.
struct Row
{
  // Index of the coefficient word, as taken by CoefficientWord and Keys.
  int word;
  // Kept as text and read with strtof, so the expected float is the nearest float to the table's
  // decimal. The column order must match Sets.
  char const* values[4];
};

// Words 7, 9, 17, 19, 27 and 29 are zero in the first two columns, which is why those sets stop at
// order 5 while the other two reach order 9.
Row const NonZeroRows[] = {
    {3, {"-1.2498e-04", "-1.67447e-04", "-2.713254e-04", "-1.8939e-04"}},
    {5, {"-9.7395e-08", "-8.157819e-08", "-6.457139e-08", "-9.2314e-08"}},
    {7, {"0", "0", "1.420112e-11", "1.269192e-11"}},
    {9, {"0", "0", "-4.823333e-15", "-2.68428e-15"}},
    {13, {"-1.0338e-04", "-1.426627e-04", "-2.446798e-04", "-2.1273e-04"}},
    {15, {"-1.0046e-07", "-8.702937e-08", "-9.391226e-08", "-6.4416e-08"}},
    {17, {"0", "0", "1.75029e-11", "9.259858e-12"}},
    {19, {"0", "0", "-5.736941e-15", "-1.729781e-15"}},
    {23, {"-4.8939e-05", "-1.136898e-04", "-1.543989e-04", "-1.4242e-04"}},
    {25, {"-1.63e-08", "-1.055271e-08", "-1.806987e-09", "-1.3151e-08"}},
    {27, {"0", "0", "3.835491e-12", "9.596237e-12"}},
    {29, {"0", "0", "-2.961096e-16", "-7.403168e-16"}},
};

// A built-in set: its fill function, the coil model that FillGradientCoefficients maps to it, and
// the order Convert should derive from it.
struct Set
{
  char const* name;
  Fill fill;
  GradientType type;
  int order;
};

// The tests index Sets and Row::values by the same column, so this order must stay TAVON, TAVEK,
// SULEK, DINEK.
Set const Sets[] = {
    {"TAVON", &GradientUtils::FillTAVONGradientCoefficients, GradientType::TAVON, 5},
    {"TAVEK", &GradientUtils::FillTAVEKGradientCoefficients, GradientType::TAVEK, 5},
    {"SULEK", &GradientUtils::FillSULEKGradientCoefficients, GradientType::SULEK, 9},
    {"DINEK", &GradientUtils::FillDINEKGradientCoefficients, GradientType::DINEK, 9},
};

// Prefills words 1 onward with 99 and the type with 7, so a word the fill function skips shows up
// as 99 rather than passing as a zero.
GradientCoilSphericalHarmonics Filled(Fill fill)
{
  GradientCoilSphericalHarmonics record{};
  for (int word = 1; word < GradientCoilSphericalHarmonics::Words; ++word)
  {
    record.CoefficientWord(word) = 99.0f;  // every word is overwritten
  }
  record.GRADWARPTYPE = 7;
  fill(record);
  return record;
}

// Each set must write type 1, its table value into every listed word and zero into every other
// word from 1 up.
TEST(GradientUtilsTest, BuiltInSetsHoldTheirTableAndZeroEverywhereElse)
{
  for (int column = 0; column < 4; ++column)
  {
    SCOPED_TRACE(Sets[column].name);
    GradientCoilSphericalHarmonics const record = Filled(Sets[column].fill);
    EXPECT_EQ(1, record.GRADWARPTYPE);
    for (int word = 1; word < GradientCoilSphericalHarmonics::Words; ++word)
    {
      float expected = 0.0f;
      for (Row const& row : NonZeroRows)
      {
        // The whole table is scanned without breaking, so a word listed twice would take its last
        // row.
        expected = row.word == word ? std::strtof(row.values[column], nullptr) : expected;
      }
      EXPECT_EQ(expected, record.CoefficientWord(word))
          << GradientCoilSphericalHarmonics::Keys[word];
    }
  }
}

// Values 0, 1 and 9999 are not among the four models and must fall back to the TAVON set.
TEST(GradientUtilsTest, CoilModelChoosesItsSetAndAnyOtherValueTheTavonSet)
{
  for (Set const& set : Sets)
  {
    GradientCoilSphericalHarmonics chosen{};
    GradientUtils::FillGradientCoefficients(set.type, chosen);
    EXPECT_EQ(Filled(set.fill), chosen) << set.name;
  }
  for (int value : {0, 1, 9999})
  {
    GradientCoilSphericalHarmonics chosen{};
    GradientUtils::FillGradientCoefficients(static_cast<GradientType>(value), chosen);
    EXPECT_EQ(Filled(&GradientUtils::FillTAVONGradientCoefficients), chosen) << value;
  }
}

// Convert copies the type and delta, and copies SCALEX/Y/Z[n] into X(n), Y(n) and Z(n). The order
// is 10 because index 9 is non-zero.
TEST(GradientUtilsTest, ConvertCopiesTheRecordByAxisAndOrder)
{
  GradientCoilSphericalHarmonics record{};
  record.GRADWARPTYPE = 3;
  for (int n = 0; n < 10; ++n)
  {
    record.SCALEX[n] = 1.0f + n;
    record.SCALEY[n] = 20.0f + n;
    record.SCALEZ[n] = -30.0f - n;
  }
  record.DELTA = 0.25f;
  HarmonicsExpansions out;
  GradientUtils::Convert(out, record);
  EXPECT_EQ(3, out.gradwarpType);  // no correction is the functors' business
  EXPECT_EQ(10, out.order);
  EXPECT_EQ(0.25f, out.delta);
  ASSERT_EQ(10, out.X.extent(0));
  for (int n = 0; n < 10; ++n)
  {
    EXPECT_EQ(record.SCALEX[n], out.X(n));
    EXPECT_EQ(record.SCALEY[n], out.Y(n));
    EXPECT_EQ(record.SCALEZ[n], out.Z(n));
  }
}

// The order is the highest n whose coefficient in any axis counts as present, with 1 as the floor.
// A value counts only if its magnitude exceeds the smallest normal float, so subnormals and
// FLT_MIN give 1 while 2 × FLT_MIN gives 8. NaN and negative values count. The descriptions map
// words 1–10 to X, 11–20 to Y and 21–30 to Z.
TEST(GradientUtilsTest, OrderIsTheHighestWithAPresentCoefficient)
{
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case
  {
    char const* description;
    int word;  // the one coefficient set, 0 for none
    float value;
    int order;
  };
  Case const cases[] = {
      {"only SCALEZ10", 30, 1e-20f, 10},
      {"only order one", 1, 0.5f, 1},
      {"nothing", 0, 0.0f, 1},
      {"SCALEY8 subnormal", 18, 1e-39f, 1},
      {"SCALEY8 smallest normal", 18, std::numeric_limits<float>::min(), 1},
      {"SCALEY8 above the smallest normal", 18, 2 * std::numeric_limits<float>::min(), 8},
      {"SCALEX7 NaN", 7, nan, 7},
      {"SCALEZ2 negative", 22, -1e-9f, 2},
  };
  for (Case const& c : cases)
  {
    GradientCoilSphericalHarmonics record{};
    if (c.word != 0)
    {
      record.CoefficientWord(c.word) = c.value;
    }
    HarmonicsExpansions out;
    GradientUtils::Convert(out, record);
    EXPECT_EQ(c.order, out.order) << c.description;
  }
  // The built-in sets give 5 for TAVON and TAVEK, whose highest non-zero words are 5, 15 and 25,
  // and 9 for SULEK and DINEK, whose highest are 9, 19 and 29.
  for (Set const& set : Sets)
  {
    HarmonicsExpansions out;
    GradientUtils::Convert(out, Filled(set.fill));
    EXPECT_EQ(set.order, out.order) << set.name;
  }
}

}  // namespace
