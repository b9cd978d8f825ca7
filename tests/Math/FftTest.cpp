// In-place multi-dimensional transforms against numpy, in contiguous and strided layouts.
#include "Math/Fft.h"

#include "Math/FftFixtures.h"

#include <gtest/gtest.h>

#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using VoMathTest::ArrayCase;

template <typename T>
class FftTyped : public ::testing::Test
{
};
using ElementTypes = ::testing::Types<std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(FftTyped, ElementTypes);

// A memory layout: element strides per dimension and the storage size they need.
struct Layout
{
  // Shown in the scoped trace.
  std::string name;
  // Stride of each dimension, in elements.
  std::vector<int> strides;
  // Number of elements of storage the strides address, gaps included.
  std::size_t size;
};

// For dims {3, 4}: column-major gives strides {1, 3} and size 12, and row-major gives {4, 1} and
// size 12. Padded starts at stride 2 and adds one element per dimension, so it gives strides {2,
// 7} and size 29. Its largest offset is 2*2 + 3*7 = 25.
std::vector<Layout> Layouts(std::vector<int> const& dims)
{
  std::size_t const rank = dims.size();
  std::vector<Layout> layouts;
  // Column-major, row-major, and column-major with room between the addressed elements.
  Layout column{"column-major", std::vector<int>(rank), 1};
  Layout row{"row-major", std::vector<int>(rank), 1};
  Layout padded{"padded", std::vector<int>(rank), 1};
  int step = 1;
  for (std::size_t i = 0; i < rank; ++i)
  {
    column.strides[i] = step;
    step *= dims[i];
  }
  column.size = static_cast<std::size_t>(step);
  step = 1;
  // Counts down with i-- > 0 so that the unsigned index never wraps, even for rank 0.
  for (std::size_t i = rank; i-- > 0;)
  {
    row.strides[i] = step;
    step *= dims[i];
  }
  row.size = static_cast<std::size_t>(step);
  step = 2;
  for (std::size_t i = 0; i < rank; ++i)
  {
    padded.strides[i] = step;
    step = step * dims[i] + 1;
  }
  padded.size = static_cast<std::size_t>(step);
  return {column, row, padded};
}

// Memory offset of the element with linear index k, dimension 0 running fastest.
std::size_t Offset(std::vector<int> const& dims, std::vector<int> const& strides, std::size_t k)
{
  std::size_t offset = 0;
  for (std::size_t i = 0; i < dims.size(); ++i)
  {
    // Splits k into per-dimension indices; for dims {3, 4} and k = 7, the indices are (1, 2), so
    // the offset is 1*strides[0] + 2*strides[1].
    offset += (k % static_cast<std::size_t>(dims[i])) * static_cast<std::size_t>(strides[i]);
    k /= static_cast<std::size_t>(dims[i]);
  }
  return offset;
}

template <typename T>
void Transform(ArrayCase const& c, T* data, std::vector<int> const& strides)
{
  int const rank = static_cast<int>(c.dims.size());
  bool const forward = c.direction == "forward";
  // A negative dim selects the overload without a dimension, which transforms every dimension.
  if (c.dim < 0)
  {
    forward ? VoMath::Fft<T>(data, rank, c.dims.data(), strides.data())
            : VoMath::Ifft<T>(data, rank, c.dims.data(), strides.data());
  }
  else
  {
    forward ? VoMath::Fft<T>(data, rank, c.dims.data(), strides.data(), c.dim)
            : VoMath::Ifft<T>(data, rank, c.dims.data(), strides.data(), c.dim);
  }
}

TYPED_TEST(FftTyped, MatchesNumpyReferencesInEveryLayout)
{
  using T = TypeParam;
  // Tolerance is relative: below, it is scaled by 1 + the largest output magnitude.
  double const tolerance = std::is_same<T, std::complex<float>>::value ? 2e-5 : 1e-12;
  std::vector<ArrayCase> const cases = VoMathTest::LoadArrayCases();
  // Guards against a fixture file that loaded but holds too few cases to mean anything.
  ASSERT_GT(cases.size(), 20u);
  for (ArrayCase const& c : cases)
  {
    SCOPED_TRACE(c.Name());
    for (Layout const& layout : Layouts(c.dims))
    {
      SCOPED_TRACE(layout.name);
      // Every element starts as the sentinel; addressed marks the elements that belong to the
      // array in this layout.
      std::vector<T> memory(layout.size, VoMathTest::Sentinel<T>());
      std::vector<bool> addressed(layout.size, false);
      for (std::size_t k = 0; k < c.in.size(); ++k)
      {
        std::size_t const at = Offset(c.dims, layout.strides, k);
        // Rounds the double reference input to T's precision.
        memory[at] = T(c.in[k].real(), c.in[k].imag());
        addressed[at] = true;
      }
      Transform<T>(c, memory.data(), layout.strides);
      std::vector<std::complex<double>> got;
      for (std::size_t k = 0; k < c.in.size(); ++k)
      {
        T const v = memory[Offset(c.dims, layout.strides, k)];
        got.emplace_back(v.real(), v.imag());
      }
      EXPECT_LE(VoMathTest::MaxDifference(got, c.out),
                tolerance * (1.0 + VoMathTest::MaxMagnitude(c.out)));
      // Gaps of the padded layout must keep the sentinel after the in-place transform.
      for (std::size_t p = 0; p < memory.size(); ++p)
      {
        if (!addressed[p])
        {
          EXPECT_EQ(memory[p], VoMathTest::Sentinel<T>()) << "element " << p << " was touched";
        }
      }
    }
  }
}

// The forward transform of a delta is all ones. The unnormalised inverse of all ones is 4 at the
// origin and 0 elsewhere. These values are exact, so EXPECT_EQ holds.
TYPED_TEST(FftTyped, DeltaAndConstantOfATwoByTwoArray)
{
  using T = TypeParam;
  int const dims[2] = {2, 2};
  int const strides[2] = {1, 2};
  std::vector<T> data = {T(1, 0), T(0, 0), T(0, 0), T(0, 0)};
  VoMath::Fft<T>(data.data(), 2, dims, strides);
  EXPECT_EQ(data, std::vector<T>(4, T(1, 0)));
  VoMath::Ifft<T>(data.data(), 2, dims, strides);
  EXPECT_EQ(data, (std::vector<T>{T(4, 0), T(0, 0), T(0, 0), T(0, 0)}));
}

TYPED_TEST(FftTyped, DimensionOutsideTheArrayIsRefusedAndLeavesItAlone)
{
  using T = TypeParam;
  int const dims[2] = {4, 3};
  int const strides[2] = {1, 4};
  std::vector<T> data(12, T(1, -1));
  // Dimensions 2 and 5 are at or past the rank of 2 and must be refused with this message.
  for (int dim : {2, 5})
  {
    try
    {
      VoMath::Fft<T>(data.data(), 2, dims, strides, dim);
      ADD_FAILURE() << "dim " << dim << " accepted";
    }
    catch (std::runtime_error const& error)
    {
      EXPECT_STREQ(error.what(),
                   "Cannot transform across dimension of an array greater than its rank.");
    }
  }
  // An explicit dim of -1 is refused too; it does not mean all dimensions here.
  EXPECT_THROW(VoMath::Ifft<T>(data.data(), 2, dims, strides, -1), std::runtime_error);
  EXPECT_EQ(data, std::vector<T>(12, T(1, -1)));

  // Along dimension 1 (extent 3, stride 4), each line of three (1, -1) values sums to (3, -3) at
  // its first point. data[4], the second point of the first line, is 0 because the input is
  // constant.
  VoMath::Ifft<T>(data.data(), 2, dims, strides, 1);  // the last dimension is accepted
  EXPECT_EQ(data[0], T(3, -3));
  EXPECT_EQ(data[4], T(0, 0));
}

TYPED_TEST(FftTyped, RankOneAlongDimensionZeroIsTheWholeTransform)
{
  using T = TypeParam;
  int const dims[1] = {6};
  int const strides[1] = {2};
  // Stride 2 over 12 elements: odd positions are not part of the array and must match too,
  // unchanged in both copies.
  std::vector<T> a(12), b;
  for (int k = 0; k < 12; ++k)
  {
    a[k] = T(k % 5, k / 3);
  }
  b = a;
  VoMath::Fft<T>(a.data(), 1, dims, strides, 0);
  VoMath::Fft<T>(b.data(), 1, dims, strides);
  EXPECT_EQ(a, b);
}

// The dims give 3*4*2 = 24 points, so a full round trip multiplies by 24, while a round trip along
// dimension 1 alone multiplies by its extent, 4.
TYPED_TEST(FftTyped, ForwardThenInverseScalesByThePointsTransformed)
{
  using T = TypeParam;
  int const dims[3] = {3, 4, 2};
  int const strides[3] = {8, 2, 1};
  std::vector<T> original(24);
  for (int k = 0; k < 24; ++k)
  {
    original[k] = T(k % 7 - 3, (k * k) % 5);
  }
  std::vector<T> data = original;
  VoMath::Fft<T>(data.data(), 3, dims, strides);
  VoMath::Ifft<T>(data.data(), 3, dims, strides);
  for (int k = 0; k < 24; ++k)
  {
    EXPECT_NEAR(std::abs(data[k] - original[k] * typename T::value_type(24)), 0.0, 1e-3);
  }
  data = original;
  VoMath::Fft<T>(data.data(), 3, dims, strides, 1);
  VoMath::Ifft<T>(data.data(), 3, dims, strides, 1);
  for (int k = 0; k < 24; ++k)
  {
    EXPECT_NEAR(std::abs(data[k] - original[k] * typename T::value_type(4)), 0.0, 1e-3);
  }
}

TYPED_TEST(FftTyped, EmptyExtents)
{
  using T = TypeParam;
  std::vector<T> data(4, T(2, 1));
  int const empty[2] = {4, 0};
  int const strides[2] = {1, 4};
  // A transformed extent of 0 has no plan; an empty batch transforms nothing.
  EXPECT_THROW(VoMath::Fft<T>(data.data(), 2, empty, strides), std::runtime_error);
  EXPECT_THROW(VoMath::Fft<T>(data.data(), 2, empty, strides, 1), std::runtime_error);
  VoMath::Fft<T>(data.data(), 2, empty, strides, 0);
  EXPECT_EQ(data, std::vector<T>(4, T(2, 1)));
}

}  // namespace
