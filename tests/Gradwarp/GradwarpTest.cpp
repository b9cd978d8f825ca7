// The resampling work object: worked cases with identity maps, a grid distorted by a known
// field and restored by every form, the forms that must agree, the maps a form keeps, the
// volume forms' edge rules and the dependency ranges.
#include <cmath>
#include <limits>
#include <string>

#include <blitz/array.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Gradwarp/Gradwarp.h"
#include "Arrays/Interpolation.h"
#include "Gradwarp/FunctorFixtures.h"
#include "Gradwarp/WarpFixtures.h"
#include "support/ArrayCompare.h"
#include "support/ErrorOf.h"
#include "support/ExceptionKinds.h"

namespace
{

using GradwarpTest::Field;
using GradwarpTest::FieldFunctor;
using GradwarpTest::FixedMapsFunctor;
using GradwarpTest::IdentityFunctor;
using GradwarpTest::Image;
using GradwarpTest::Interior;
using VoRecon::Gradwarp;

blitz::Array<float, 2> Ramp(int nx, int ny)
{
  blitz::Array<float, 2> image = Image(nx, ny);
  blitz::firstIndex i;
  blitz::secondIndex j;
  image = 3.0f + i * 0.5f + j * j * 0.25f;
  return image;
}

// A volume of slices that all hold the same image.
blitz::Array<float, 3> Stack(blitz::Array<float, 2> const& image, int slices)
{
  blitz::Array<float, 3> volume(image.extent(0), image.extent(1), slices,
                                blitz::ColumnMajorArray<3>());
  for (int k = 0; k < slices; ++k)
  {
    volume(blitz::Range::all(), blitz::Range::all(), k) = image;
  }
  return volume;
}

TEST(Gradwarp, SeparableFormsReturnTheImageForIdentityMaps)
{
  // Rectangular as well as square: every position falls on a sample with spacing 1.
  for (auto const& size : {std::make_pair(8, 8), std::make_pair(9, 6), std::make_pair(5, 12)})
  {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    FixedMapsFunctor identity = IdentityFunctor(size.first, size.second, 1.0f);
    Gradwarp gradwarp(size.first, size.second);
    blitz::Array<float, 2> const original = Ramp(size.first, size.second);
    blitz::Array<float, 2> image = original.copy();
    gradwarp.ApplyLegacy2DGradwarp(image, identity, true);
    EXPECT_TRUE(VoTest::ArrayNear(image, original, VoTest::Elementwise(0.0)));
    image = original;
    gradwarp.ApplyLegacy2DGradwarpWithLegacyInterp(image, identity, true);
    EXPECT_TRUE(VoTest::ArrayNear(image, original, VoTest::Elementwise(0.0)));
    // Maps counted from 0 are shifted to the forms' own convention.
    FixedMapsFunctor zeroBased = IdentityFunctor(size.first, size.second, 0.0f);
    image = original;
    gradwarp.ApplyLegacy2DGradwarp(image, zeroBased, true, 0);
    EXPECT_TRUE(VoTest::ArrayNear(image, original, VoTest::Elementwise(0.0)));
  }
}

// The 4 x 4 neighbourhood of the first row and column and of the last two reaches outside the
// image: those pixels are 0, the rest come back unchanged.
TEST(Gradwarp, NonSeparableFormKeepsTheInteriorForIdentityMaps)
{
  int const nx = 7, ny = 6;
  blitz::Array<float, 2> const original = Ramp(nx, ny);
  blitz::Array<float, 2> expected = Image(nx, ny);
  expected = 0.0f;
  expected(blitz::Range(1, nx - 3), blitz::Range(1, ny - 3)) =
      original(blitz::Range(1, nx - 3), blitz::Range(1, ny - 3));
  Gradwarp gradwarp(nx, ny);
  for (float origin : {0.0f, 1.0f})
  {
    SCOPED_TRACE(origin);
    FixedMapsFunctor identity = IdentityFunctor(nx, ny, origin);
    blitz::Array<float, 2> image = original.copy();
    gradwarp.Apply2DGradwarp(image, identity, 0, static_cast<int>(origin));
    EXPECT_TRUE(VoTest::ArrayNear(image, expected, VoTest::Elementwise(0.0)));
  }
}

// Clipping of the separable forms: below 1 reads the first sample; beyond the last sample the
// bound n + 2047/2048 (table row 1023); equal positions have spacing 0.
TEST(Gradwarp, SeparableFormsClipPositionsIntoTheLine)
{
  int const nx = 4, ny = 3;
  blitz::Array<float, 2> x = Image(nx, ny), y = Image(nx, ny), z = Image(nx, ny), w = Image(nx, ny);
  blitz::firstIndex i;
  blitz::secondIndex j;
  y = j + 1.0f;
  z = 0.0f;
  w = 1.0f;
  // Row j: positions -3, 2, 3, 9 (9 beyond the line of 4).
  x = 0.0f;
  x(0, blitz::Range::all()) = -3.0f;
  x(1, blitz::Range::all()) = 2.0f;
  x(2, blitz::Range::all()) = 3.0f;
  x(3, blitz::Range::all()) = 9.0f;
  FixedMapsFunctor functor(x, y, z, w);
  blitz::Array<float, 2> const original = Ramp(nx, ny);
  Gradwarp gradwarp(nx, ny);
  blitz::Array<float, 2> image = original.copy();
  gradwarp.ApplyLegacy2DGradwarp(image, functor, true);

  float const* row1023 =
      MDArray::Kernel<MDArray::InterpolationKernel::CubicConvolution>::Instance().data() + 4 * 1023;
  for (int line = 0; line < ny; ++line)
  {
    SCOPED_TRACE(line);
    auto s = [&](int k)
    {
      return original(std::min(std::max(k, 1), nx) - 1, line);
    };
    // Clipped positions 1, 2, 3, 4.99951171875; spacing 1 (first takes the second's), 1, 1,
    // 1.99951171875.
    float const last =
        (((0.0f + s(3) * row1023[0]) + s(4) * row1023[1]) + s(5) * row1023[2]) + s(6) * row1023[3];
    EXPECT_FLOAT_EQ(s(1), image(0, line));
    EXPECT_FLOAT_EQ(s(2), image(1, line));
    EXPECT_FLOAT_EQ(s(3), image(2, line));
    EXPECT_FLOAT_EQ(last * 1.99951171875f, image(3, line));
  }
}

// A position that is not a number is never read as an index: its pixel, and the next one along
// the line (whose spacing it spoils), become 0 in both separable forms.
TEST(Gradwarp, SeparableFormsZeroWhatANonNumberPositionSpoils)
{
  int const nx = 6, ny = 5;
  FixedMapsFunctor identity = IdentityFunctor(nx, ny, 1.0f);
  blitz::Array<float, 2> x = Image(nx, ny), y = Image(nx, ny), z = Image(nx, ny), w = Image(nx, ny);
  identity.GetWarpedLocationAndWeightXYplane(0, x, y, z, w);
  x(2, 3) = std::numeric_limits<float>::quiet_NaN();
  FixedMapsFunctor functor(x, y, z, w);
  blitz::Array<float, 2> const original = Ramp(nx, ny);
  blitz::Array<float, 2> expected = original.copy();
  expected(2, 3) = 0.0f;
  expected(3, 3) = 0.0f;
  Gradwarp gradwarp(nx, ny);
  blitz::Array<float, 2> image = original.copy();
  gradwarp.ApplyLegacy2DGradwarp(image, functor, true);
  EXPECT_TRUE(VoTest::ArrayNear(image, expected, VoTest::Elementwise(0.0)));
  image = original;
  gradwarp.ApplyLegacy2DGradwarpWithLegacyInterp(image, functor, true);
  EXPECT_TRUE(VoTest::ArrayNear(image, expected, VoTest::Elementwise(0.0)));
}

// The object comes back from its distorted image through every in-plane form, within 2 %
// normalised RMS error (2.5 % for the separable forms on a field that is not separable; the
// cubic convolution's own error on the grid lines is about 1.3 %, a map read one sample off
// gives well over 10 %); with a separable field the separable and the non-separable form agree
// within 0.5 %.
TEST(Gradwarp, RestoresAGridDistortedByAKnownField)
{
  struct Case
  {
    char const* name;
    Field field;
    double separableTolerance;
  };
  Case const cases[] = {
      {"separable field", Field{48, 40, 2.5, -2.0, 0.0, 0.0}, 0.02},
      {"non-separable field", Field{48, 40, 2.0, 1.5, 0.6, -0.5}, 0.025},
      {"square, non-separable", Field{40, 40, -1.5, 2.0, -0.4, 0.6}, 0.025},
  };
  int const margin = 5;
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    int const nx = c.field.nx, ny = c.field.ny;
    blitz::Array<float, 2> const object = GradwarpTest::GridImage(nx, ny);
    blitz::Array<float, 2> const distorted = GradwarpTest::Distort(nx, ny, c.field.AsMapping());
    Gradwarp gradwarp(nx, ny);

    FieldFunctor zeroBased(c.field, 1, 0);
    blitz::Array<float, 2> nonSeparable = distorted.copy();
    gradwarp.Apply2DGradwarp(nonSeparable, zeroBased, 0, 0);
    EXPECT_TRUE(VoTest::ArrayNear(Interior(nonSeparable, margin), Interior(object, margin),
                                  VoTest::Nrmse(0.02)));

    FieldFunctor oneBased(c.field, 1, 1);
    blitz::Array<float, 2> separable = distorted.copy();
    gradwarp.ApplyLegacy2DGradwarp(separable, oneBased, true);
    EXPECT_TRUE(VoTest::ArrayNear(Interior(separable, margin), Interior(object, margin),
                                  VoTest::Nrmse(c.separableTolerance)));

    blitz::Array<float, 2> legacy = distorted.copy();
    gradwarp.ApplyLegacy2DGradwarpWithLegacyInterp(legacy, oneBased, true);
    EXPECT_TRUE(VoTest::ArrayNear(legacy, separable, VoTest::Elementwise(1e-5, 1e-5)));

    if (c.field.cx == 0.0 && c.field.cy == 0.0)
    {
      EXPECT_TRUE(VoTest::ArrayNear(Interior(separable, margin), Interior(nonSeparable, margin),
                                    VoTest::Nrmse(0.005)));
    }
  }
}

// Kept maps are reused as they are; a new object, or one whose buffers another form has used,
// computes them even when told not to.
TEST(Gradwarp, KeptMapsServeOnlyTheFormThatMadeThem)
{
  Field const field{24, 20, 1.5, -1.0, 0.3, 0.2};
  blitz::Array<float, 2> const distorted = GradwarpTest::Distort(24, 20, field.AsMapping());
  FieldFunctor functor(field, 1, 1);
  Gradwarp fresh(24, 20);
  blitz::Array<float, 2> reference = distorted.copy();
  fresh.ApplyLegacy2DGradwarp(reference, functor, true);
  int const callsPerRecompute = functor.locationCalls;
  EXPECT_EQ(2, callsPerRecompute);

  for (int form = 0; form < 2; ++form)
  {
    SCOPED_TRACE(form);
    auto run = [&](Gradwarp& gradwarp, blitz::Array<float, 2>& image, bool recompute)
    {
      if (form == 0)
      {
        gradwarp.ApplyLegacy2DGradwarp(image, functor, recompute);
      }
      else
      {
        gradwarp.ApplyLegacy2DGradwarpWithLegacyInterp(image, functor, recompute);
      }
    };
    Gradwarp gradwarp(24, 20);
    functor.locationCalls = 0;
    blitz::Array<float, 2> image = distorted.copy();
    run(gradwarp, image, false);  // new object: computes
    EXPECT_EQ(2, functor.locationCalls);
    EXPECT_TRUE(VoTest::ArrayNear(image, reference, VoTest::Elementwise(1e-5, 1e-5)));
    for (int repeat = 0; repeat < 2; ++repeat)
    {
      image = distorted;
      run(gradwarp, image, false);  // reused, unchanged
      EXPECT_EQ(2, functor.locationCalls);
      EXPECT_TRUE(VoTest::ArrayNear(image, reference, VoTest::Elementwise(1e-5, 1e-5)));
    }
    // Another form overwrites the buffers: the next call computes again.
    image = distorted;
    gradwarp.Apply2DGradwarp(image, functor, 0, 1);
    functor.locationCalls = 0;
    image = distorted;
    run(gradwarp, image, false);
    EXPECT_EQ(2, functor.locationCalls);
    EXPECT_TRUE(VoTest::ArrayNear(image, reference, VoTest::Elementwise(1e-5, 1e-5)));
  }
}

TEST(Gradwarp, ImagesOfAnotherStorageAreCorrectedThroughACopy)
{
  Field const field{16, 12, 1.0, 1.0, 0.2, 0.1};
  blitz::Array<float, 2> const distorted = GradwarpTest::Distort(16, 12, field.AsMapping());
  FieldFunctor functor(field, 1, 1);
  Gradwarp gradwarp(16, 12);
  blitz::Array<float, 2> reference = distorted.copy();
  gradwarp.ApplyLegacy2DGradwarp(reference, functor, true);

  blitz::Array<float, 2> rowMajor(16, 12);
  rowMajor = distorted;
  gradwarp.ApplyLegacy2DGradwarp(rowMajor, functor, false);
  EXPECT_TRUE(VoTest::ArrayNear(rowMajor, reference, VoTest::Elementwise(0.0)));

  blitz::Array<float, 2> oneBased(blitz::Range(1, 16), blitz::Range(1, 12),
                                  blitz::ColumnMajorArray<2>());
  oneBased = distorted.copy().reindex(blitz::TinyVector<int, 2>(1, 1));
  gradwarp.ApplyLegacy2DGradwarpWithLegacyInterp(oneBased, functor, true);
  EXPECT_TRUE(VoTest::ArrayNear(oneBased, reference, VoTest::Elementwise(1e-5, 1e-5)));
}

TEST(Gradwarp, RefusesImagesAndMapsOfAnotherSize)
{
  using VoTest::ReconException;
  EXPECT_THAT(VoTest::ErrorOf<ReconException>([] { Gradwarp(1, 8); }),
              ::testing::HasSubstr("at least 2 x 2 pixels, not 1 x 8"));
  Gradwarp gradwarp(8, 6);
  FixedMapsFunctor identity = IdentityFunctor(8, 6, 1.0f);
  blitz::Array<float, 2> transposed = Image(6, 8);
  transposed = 5.0f;
  EXPECT_THAT(
      VoTest::ErrorOf<ReconException>(
          [&] { gradwarp.ApplyLegacy2DGradwarp(transposed, identity, true); }),
      ::testing::HasSubstr("the image has 6 x 8 pixels, the correction was set up for 8 x 6"));
  EXPECT_THAT(
      VoTest::ErrorOf<ReconException>(
          [&] { gradwarp.ApplyLegacy2DGradwarpWithLegacyInterp(transposed, identity, true); }),
      ::testing::HasSubstr("6 x 8"));
  EXPECT_THAT(
      VoTest::ErrorOf<ReconException>([&] { gradwarp.Apply2DGradwarp(transposed, identity, 0); }),
      ::testing::HasSubstr("6 x 8"));
  blitz::Array<float, 2> out = Image(8, 6);
  blitz::Array<float, 3> volume(8, 7, 3, blitz::ColumnMajorArray<3>());
  EXPECT_THAT(VoTest::ErrorOf<ReconException>(
                  [&] { gradwarp.Apply3DGradwarp(out, identity, volume, 0, 0, true); }),
              ::testing::HasSubstr("the volume's slices have 8 x 7 pixels"));
  blitz::Array<float, 3> good(8, 6, 3, blitz::ColumnMajorArray<3>());
  EXPECT_THAT(VoTest::ErrorOf<ReconException>(
                  [&]
                  {
                    gradwarp.Apply3DGradwarpPrecomputedMaps(out, good, 0, Image(8, 6), Image(8, 6),
                                                            Image(6, 8), Image(8, 6));
                  }),
              ::testing::HasSubstr("the z map has 6 x 8 elements"));
  EXPECT_TRUE(blitz::all(transposed == 5.0f));
}

// Volume forms with identity maps at stack slice s: cubic convolution returns that input slice
// (borders included: clamped taps get weight 0), the B-spline mixes 1/6, 4/6, 1/6 of slices
// s - 1, s, s + 1, clamped at the slab's ends.
TEST(Gradwarp, VolumeFormsWithIdentityMaps)
{
  int const nx = 6, ny = 5, slabSlices = 4;
  blitz::Array<float, 3> slab(nx, ny, slabSlices, blitz::ColumnMajorArray<3>());
  blitz::firstIndex i;
  blitz::secondIndex j;
  blitz::thirdIndex k;
  slab = 1.0f + i + 10.0f * j + 100.0f * k * k;
  unsigned int const firstSlice = 7;
  Gradwarp gradwarp(nx, ny);
  for (int slabIndex : {0, 2, 3})
  {
    SCOPED_TRACE(slabIndex);
    unsigned int const s = firstSlice + slabIndex;
    FixedMapsFunctor identity = IdentityFunctor(nx, ny, 0.0f, static_cast<float>(s), 20);
    blitz::Array<float, 2> expected = slab(blitz::Range::all(), blitz::Range::all(), slabIndex);
    blitz::Array<float, 2> out = Image(nx, ny);
    gradwarp.Apply3DGradwarp(out, identity, slab, s, firstSlice, true);
    EXPECT_TRUE(VoTest::ArrayNear(out, expected, VoTest::Elementwise(0.0)));

    blitz::Array<float, 2> mixed = Image(nx, ny);
    auto plane = [&](int index)
    {
      return blitz::Array<float, 2>(slab(blitz::Range::all(), blitz::Range::all(),
                                         std::min(std::max(index, 0), slabSlices - 1)));
    };
    mixed = plane(slabIndex - 1) * (1.0f / 6.0f) + plane(slabIndex) * (2.0f / 3.0f) +
            plane(slabIndex + 1) * (1.0f / 6.0f);
    gradwarp.Apply3DGradwarpWithBiCubicInPlaneAndBsplineForSlice(out, identity, slab, s, firstSlice,
                                                                 true);
    EXPECT_TRUE(VoTest::ArrayNear(out, mixed, VoTest::Elementwise(1e-3, 1e-5)));
  }
}

TEST(Gradwarp, VolumePositionsFarOutsideTheSlabGiveZero)
{
  int const nx = 4, ny = 4;
  blitz::Array<float, 3> slab(nx, ny, 3, blitz::ColumnMajorArray<3>());
  slab = 2.0f;
  Gradwarp gradwarp(nx, ny);
  struct Case
  {
    float z;
    float expected;
  };
  // Slab of 3: z in [-1, 3) uses clamped slices, anything farther is 0.
  for (Case const c : {Case{-1.5f, 0.0f}, Case{-1.0f, 2.0f}, Case{2.5f, 2.0f}, Case{3.0f, 0.0f},
                       Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}})
  {
    SCOPED_TRACE(c.z);
    FixedMapsFunctor functor = IdentityFunctor(nx, ny, 0.0f, c.z, 10);
    blitz::Array<float, 2> out = Image(nx, ny);
    gradwarp.Apply3DGradwarp(out, functor, slab, 0, 0, true);
    EXPECT_NEAR(c.expected, out(1, 1), 1e-5);
  }
}

// Through-plane free fields on a stack of equal slices: the volume forms give the
// non-separable in-plane result inside the image (the edges differ by their rules), and the
// forms with computed maps give what the functor forms give.
TEST(Gradwarp, VolumeAndInPlaneFormsAgree)
{
  Field const field{32, 28, 1.8, -1.2, 0.5, 0.4};
  int const nx = field.nx, ny = field.ny, slices = 5;
  blitz::Array<float, 2> const distorted = GradwarpTest::Distort(nx, ny, field.AsMapping());
  blitz::Array<float, 3> const volume = Stack(distorted, slices);
  unsigned int const firstSlice = 3, slice = 5;
  FieldFunctor functor(field, 12, 0);
  Gradwarp gradwarp(nx, ny);

  blitz::Array<float, 2> inPlane = distorted.copy();
  gradwarp.Apply2DGradwarp(inPlane, functor, slice, 0);

  blitz::Array<float, 2> cubic = Image(nx, ny);
  gradwarp.Apply3DGradwarp(cubic, functor, volume, slice, firstSlice, true);
  EXPECT_TRUE(
      VoTest::ArrayNear(Interior(cubic, 3), Interior(inPlane, 3), VoTest::Elementwise(0.0)));

  blitz::Array<float, 2> spline = Image(nx, ny);
  gradwarp.Apply3DGradwarpWithBiCubicInPlaneAndBsplineForSlice(spline, functor, volume, slice,
                                                               firstSlice, true);
  EXPECT_TRUE(VoTest::ArrayNear(spline, cubic, VoTest::Elementwise(1e-4, 1e-5)));

  GradwarpTest::MapSet maps(nx, ny);
  maps.Fill(functor, slice);
  blitz::Array<float, 2> const zBefore = maps.z.copy();
  blitz::Array<float, 2> computed = Image(nx, ny);
  gradwarp.Apply3DGradwarpPrecomputedMaps(computed, volume, firstSlice, maps.x, maps.y, maps.z,
                                          maps.weight);
  EXPECT_TRUE(VoTest::ArrayNear(computed, cubic, VoTest::Elementwise(0.0)));
  gradwarp.Apply3DGradwarpPrecomputedMapsWithBiCubicInPlaneAndBsplineForSlice(
      computed, volume, firstSlice, maps.x, maps.y, maps.z, maps.weight);
  EXPECT_TRUE(VoTest::ArrayNear(computed, spline, VoTest::Elementwise(0.0)));
  EXPECT_TRUE(VoTest::ArrayNear(maps.z, zBefore, VoTest::Elementwise(0.0)));

  // Kept maps: a second call without recompute reuses the z map of the first slab start.
  functor.locationCalls = 0;
  gradwarp.Apply3DGradwarp(cubic, functor, volume, slice, firstSlice, true);
  EXPECT_EQ(3, functor.locationCalls);
  blitz::Array<float, 2> again = Image(nx, ny);
  gradwarp.Apply3DGradwarp(again, functor, volume, slice, 0, false);
  EXPECT_EQ(3, functor.locationCalls);
  EXPECT_TRUE(VoTest::ArrayNear(again, cubic, VoTest::Elementwise(0.0)));
}

TEST(Gradwarp, DependencyRangesOfSlices)
{
  int const nx = 5, ny = 4;
  blitz::Array<float, 2> z = Image(nx, ny);
  blitz::firstIndex i;
  blitz::secondIndex j;
  z = 3.2f + 1.5f * i / (nx - 1.0f) * j / (ny - 1.0f);  // 3.2 to 4.7
  auto range = [&](blitz::Array<float, 2> const& zMap, unsigned int slices)
  {
    FixedMapsFunctor functor(zMap, zMap, zMap, zMap, slices);
    blitz::TinyVector<int, 2> r;
    Gradwarp::GetMinMaxDependencyForSlice(0, functor, r);
    return std::make_pair(r[0], r[1]);
  };
  EXPECT_EQ(std::make_pair(1, 7), range(z, 10));
  EXPECT_EQ(std::make_pair(1, 6), range(z, 7));
  blitz::Array<float, 2> low = Image(nx, ny);
  low = -3.0f;
  EXPECT_EQ(std::make_pair(0, 0), range(low, 10));
  blitz::Array<float, 2> high = Image(nx, ny);
  high = 12.0f;
  EXPECT_EQ(std::make_pair(9, 9), range(high, 10));
  // Values no int can hold, and NaN, are clamped without conversion.
  high(0, 0) = std::numeric_limits<float>::quiet_NaN();
  high(1, 0) = 3e38f;
  low(1, 0) = -3e38f;
  EXPECT_EQ(std::make_pair(9, 9), range(high, 10));
  EXPECT_EQ(std::make_pair(0, 0), range(low, 10));

  Field const field{nx, ny, 0.0, 0.0, 0.0, 0.0};
  FieldFunctor stack(field, 20, 0, 0.4f);  // z = slice + 0.4
  blitz::TinyVector<int, 2> domain;
  Gradwarp::GetSliceDomain(domain, stack, 6, 6);
  EXPECT_EQ(4, domain[0]);
  EXPECT_EQ(9, domain[1]);
  Gradwarp::GetSliceDomain(domain, stack, 6, 10);
  EXPECT_EQ(4, domain[0]);
  EXPECT_EQ(13, domain[1]);
}

}  // namespace
