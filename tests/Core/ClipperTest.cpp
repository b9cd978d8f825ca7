/*
 * Tests Clipper's in-place clamping of 2-D float images: the bounds an image type picks, a single
 * floor or ceiling, both bounds at once with the ceiling applied first, and writes through views,
 * based arrays and empty arrays. Test images are one-column column-major arrays built by
 * ColumnImage and checked against an expected list by ExpectSame, which lets NaN in the list stand
 * for a NaN pixel.
 */
#include "Core/Clipper.h"
#include "support/FloatValues.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace
{

using VoRecon::Clipper;
using VoRecon::ImageType;
using VoTest::Inf;
using VoTest::NaN;

blitz::Array<float, 2> ColumnImage(std::initializer_list<float> values)
{
  blitz::Array<float, 2> image(static_cast<int>(values.size()), 1, blitz::ColumnMajorArray<2>());
  int i = 0;
  for (float v : values)
  {
    image(i++, 0) = v;
  }
  return image;
}

// NaN compares unequal to itself; the clipped image must keep it in place.
void ExpectSame(blitz::Array<float, 2> const& actual, std::initializer_list<float> expected)
{
  int i = 0;
  for (float e : expected)
  {
    SCOPED_TRACE(i);
    if (std::isnan(e))
    {
      EXPECT_TRUE(std::isnan(actual(i, 0)));
    }
    else
    {
      EXPECT_EQ(actual(i, 0), e);
    }
    ++i;
  }
}

TEST(ClipperTest, ImageTypeRanges)
{
  struct Case
  {
    int type;
    std::initializer_list<float> expected;
  };
  // Type 0 clamps to 0..32767, and types 1 and -7 both clamp to -32768..32767; in each, 32767.5
  // and Inf drop to 32767 while NaN is left as it is.
  Case const cases[] = {
      {0, {32767, 32767, 32767, 12.25f, 0, 0, 32767, 0, NaN}},
      {1, {32767, 32767, 32767, 12.25f, -0.5f, -32768, 32767, -32768, NaN}},
      {-7, {32767, 32767, 32767, 12.25f, -0.5f, -32768, 32767, -32768, NaN}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.type);
    blitz::Array<float, 2> image =
        ColumnImage({40000, 32767, 32767.5f, 12.25f, -0.5f, -40000, Inf, -Inf, NaN});
    Clipper::Apply(image, static_cast<ImageType>(c.type));
    ExpectSame(image, c.expected);
  }
}

TEST(ClipperTest, SingleBoundsAndTheirOrder)
{
  blitz::Array<float, 2> image = ColumnImage({0.0f, -3.0f, 1e-7f, 1e-6f, 2.0f, NaN});
  Clipper::ApplyFloor(image, 1e-6f);
  ExpectSame(image, {1e-6f, 1e-6f, 1e-6f, 1e-6f, 2.0f, NaN});

  image.reference(ColumnImage({5.0f, 1.0f, -Inf, NaN}));
  Clipper::ApplyCeiling(image, 2.0f);
  ExpectSame(image, {2.0f, 1.0f, -Inf, NaN});

  // The ceiling runs first: a floor above the ceiling wins everywhere.
  image.reference(ColumnImage({-5.0f, 15.0f, 25.0f, Inf, NaN}));
  // Traced: 10 acts as the ceiling and 20 as the floor, so -5 stays until the floor lifts it to
  // 20, and 25 and Inf fall to 10 and then rise to 20.
  Clipper::Apply(image, 10.0f, 20.0f);
  ExpectSame(image, {20.0f, 20.0f, 20.0f, 20.0f, NaN});
}

TEST(ClipperTest, ViewsChangeOnlyTheirElements)
{
  blitz::Array<float, 2> whole(6, 5);  // row-major
  whole = 1000.0f;
  // Rows 1, 3 and 5 and columns 3 down to 1: only those nine elements fall from 1000 to the
  // ceiling 10.
  blitz::Array<float, 2> view = whole(blitz::Range(1, 5, 2), blitz::Range(3, 1, -1));
  Clipper::Apply(view, 10.0f, -10.0f);
  for (int i = 0; i < 6; ++i)
  {
    for (int j = 0; j < 5; ++j)
    {
      bool const inView = (i == 1 || i == 3 || i == 5) && j >= 1 && j <= 3;
      EXPECT_EQ(whole(i, j), inView ? 10.0f : 1000.0f) << i << "," << j;
    }
  }

  blitz::Array<float, 2> based(blitz::Range(-2, 0), blitz::Range(4, 5),
                               blitz::ColumnMajorArray<2>());
  based = -1.0f;
  Clipper::Apply(based, ImageType::Magnitude);
  EXPECT_TRUE(blitz::all(based == 0.0f));

  blitz::Array<float, 2> empty(0, 3);
  Clipper::Apply(empty, ImageType::Magnitude);
  EXPECT_EQ(empty.numElements(), 0);
}

}  // namespace
