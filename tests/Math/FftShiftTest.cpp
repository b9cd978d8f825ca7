// Centred shifts: the worked examples as tables, strides, and the undo properties.
#include "Math/FftShift.h"

#include <gtest/gtest.h>

#include <complex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using VoMath::TransformDirection;

// Builds an element from an int: for the complex types the int becomes the real part and the
// imaginary part is 0, so every element type compares exactly with EXPECT_EQ.
template <typename T>
T Value(int i)
{
  return T(i);
}

// Gives n consecutive values starting at first; for example, Iota(3, 7) gives 7, 8, 9, and n = 0
// gives an empty vector.
template <typename T>
std::vector<T> Iota(int n, int first)
{
  std::vector<T> v;
  for (int i = 0; i < n; ++i)
  {
    v.push_back(Value<T>(first + i));
  }
  return v;
}

// Runs each test once for float, double, std::complex<float> and std::complex<double>.
template <typename T>
class FftShiftTyped : public ::testing::Test
{
};
using ShiftElementTypes =
    ::testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(FftShiftTyped, ShiftElementTypes);

TYPED_TEST(FftShiftTyped, WorkedExamples)
{
  using T = TypeParam;
  struct Case
  {
    int n;
    int first;
    std::vector<int> fft;
    std::vector<int> ifft;
  };
  // Each table lists the source values in the order the shift must put them. For n = 5, FftShift
  // brings the last two elements (3, 4) to the front and IfftShift brings the last three (2, 3,
  // 4). For even n, both give the same order.
  std::vector<Case> const cases = {
      {5, 0, {3, 4, 0, 1, 2}, {2, 3, 4, 0, 1}},
      {4, 0, {2, 3, 0, 1}, {2, 3, 0, 1}},
      {9, 1, {6, 7, 8, 9, 1, 2, 3, 4, 5}, {5, 6, 7, 8, 9, 1, 2, 3, 4}},
      {2, 0, {1, 0}, {1, 0}},
      {1, 7, {7}, {7}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    std::vector<T> const src = Iota<T>(c.n, c.first);
    // Filled with -1, which no case uses as a source value, so any element left unwritten fails
    // the comparison.
    std::vector<T> dst(c.n, Value<T>(-1));
    VoMath::FftShift<T>(dst.data(), 1, src.data(), 1, c.n);
    std::vector<T> expected;
    for (int v : c.fft)
    {
      expected.push_back(Value<T>(v));
    }
    EXPECT_EQ(dst, expected);

    std::vector<T> back(c.n, Value<T>(-1));
    VoMath::IfftShift<T>(back.data(), 1, dst.data(), 1, c.n);
    EXPECT_EQ(back, src) << "IfftShift undoes FftShift";

    // Reuses dst as the output of the IfftShift of the original source, not of the shifted line.
    VoMath::IfftShift<T>(dst.data(), 1, src.data(), 1, c.n);
    expected.clear();
    for (int v : c.ifft)
    {
      expected.push_back(Value<T>(v));
    }
    EXPECT_EQ(dst, expected);
  }
}

TYPED_TEST(FftShiftTyped, IfftShiftUndoesFftShiftForEveryLength)
{
  using T = TypeParam;
  // Includes n = 0 (empty vectors whose data() may be null) and every odd and even length up to
  // 17.
  for (int n = 0; n <= 17; ++n)
  {
    std::vector<T> const src = Iota<T>(n, 1);
    std::vector<T> shifted(n), back(n);
    VoMath::FftShift<T>(shifted.data(), 1, src.data(), 1, n);
    VoMath::IfftShift<T>(back.data(), 1, shifted.data(), 1, n);
    EXPECT_EQ(back, src) << "n = " << n;
  }
}

TYPED_TEST(FftShiftTyped, StridesTouchOnlyTheirElements)
{
  using T = TypeParam;
  int const n = 5;
  // Source stride 2: only even positions hold the line, and the 100s at odd positions would show
  // up in dst if they were read.
  std::vector<T> src(2 * n, Value<T>(100));  // odd positions would show up if read
  for (int i = 0; i < n; ++i)
  {
    src[2 * i] = Value<T>(i);
  }
  // Destination stride 3: positions that are not multiples of 3 must keep -1.
  std::vector<T> dst(3 * n, Value<T>(-1));
  VoMath::FftShift<T>(dst.data(), 3, src.data(), 2, n);
  std::vector<int> const expected = {3, 4, 0, 1, 2};
  for (int k = 0; k < 3 * n; ++k)
  {
    EXPECT_EQ(dst[k], Value<T>(k % 3 == 0 ? expected[k / 3] : -1)) << "position " << k;
  }
}

TYPED_TEST(FftShiftTyped, ZeroLengthWritesNothing)
{
  using T = TypeParam;
  std::vector<T> dst(3, Value<T>(-1));
  VoMath::FftShift<T>(dst.data(), 1, nullptr, 1, 0);
  VoMath::IfftShift<T>(dst.data(), 1, nullptr, 1, 0);
  EXPECT_EQ(dst, std::vector<T>(3, Value<T>(-1)));
}

// Shift between lengths. Letters name source elements (a = 0); '-' is a destination
// element that must keep its earlier value.
struct ResizeCase
{
  // Selects Shift<Forward> or Shift<Inverse> through RunShift.
  TransformDirection direction;
  int srcLength;
  int dstLength;
  // Space-separated tokens, one per destination element; their count must equal dstLength.
  char const* expected;
};

// Labels each case in the scoped trace, for example "Forward S=5 D=8".
std::ostream& operator<<(std::ostream& os, ResizeCase const& c)
{
  return os << (c.direction == TransformDirection::Forward ? "Forward" : "Inverse")
            << " S=" << c.srcLength << " D=" << c.dstLength;
}

constexpr auto F = TransformDirection::Forward;
constexpr auto I = TransformDirection::Inverse;

// For cropping, F 7 3 shifts a..g to e f g a b c d and keeps its centre three, g a b. I 7 3 shifts
// to d e f g a b c and keeps f g a.
ResizeCase const resizeCases[] = {
    // Padding: the shift is taken at the destination length.
    {F, 5, 8, "d e - - - a b c"},
    {I, 5, 8, "d e - - - a b c"},
    {F, 5, 9, "d e - - - - a b c"},
    {I, 5, 9, "c d e - - - - a b"},
    {F, 4, 9, "d - - - - - a b c"},
    {I, 4, 9, "c d - - - - - a b"},
    {F, 1, 3, "- - a"},
    {I, 1, 3, "a - -"},  // the offset sum reaches the length and wraps to 0
    // Cropping: the whole source is shifted, then its centre is taken.
    {F, 8, 4, "g h a b"},
    {I, 8, 4, "g h a b"},
    {F, 7, 3, "g a b"},
    {I, 7, 3, "f g a"},
    {F, 7, 4, "f g a b"},
    {I, 7, 4, "e f g a"},
    {F, 3, 1, "a"},  // wraps as above
    {I, 3, 1, "c"},
    // Equal lengths: FftShift and IfftShift.
    {F, 5, 5, "d e a b c"},
    {I, 5, 5, "c d e a b"},
    {F, 4, 4, "c d a b"},
    {I, 4, 4, "c d a b"},
    // Nothing is read or written when either length is 0.
    {F, 0, 4, "- - - -"},
    {I, 0, 3, "- - -"},
};

template <typename T>
class ShiftTyped : public ::testing::Test
{
};
using ComplexTypes = ::testing::Types<std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(ShiftTyped, ComplexTypes);

// Maps the runtime direction of a table row to the template argument that Shift needs.
template <typename T>
void RunShift(TransformDirection direction, T* dst, long dstStride, int dstLength, T const* src,
              long srcStride, int srcLength)
{
  if (direction == TransformDirection::Forward)
  {
    VoMath::Shift<TransformDirection::Forward, T>(dst, dstStride, dstLength, src, srcStride,
                                                  srcLength);
  }
  else
  {
    VoMath::Shift<TransformDirection::Inverse, T>(dst, dstStride, dstLength, src, srcStride,
                                                  srcLength);
  }
}

TYPED_TEST(ShiftTyped, WorkedExamples)
{
  using T = TypeParam;
  T const untouched(-1, -1);
  for (ResizeCase const& c : resizeCases)
  {
    std::ostringstream name;
    name << c;
    SCOPED_TRACE(name.str());
    for (long stride : {1L, 3L})
    {
      SCOPED_TRACE("strides " + std::to_string(stride));
      // Source of stride 2 with (500, 500) in the gaps and one spare element; for S = 0, it still
      // has one element.
      std::vector<T> src(static_cast<std::size_t>(c.srcLength * 2 + 1), T(500, 500));
      for (int i = 0; i < c.srcLength; ++i)
      {
        // Source element i holds the value i, so letter 'a' + i in the table names it.
        src[static_cast<std::size_t>(2 * i)] = T(static_cast<float>(i), 0);
      }
      // Room for dstLength elements at this stride plus one trailing element, which must stay
      // untouched too.
      std::vector<T> dst(static_cast<std::size_t>(c.dstLength * stride + 1), untouched);
      RunShift<T>(c.direction, dst.data(), stride, c.dstLength, src.data(), 2, c.srcLength);

      std::istringstream tokens(c.expected);
      std::string token;
      int k = 0;
      while (tokens >> token)
      {
        // '-' expects the untouched marker; any other token's first letter gives the source index,
        // with 'a' as 0.
        T const expected = token == "-" ? untouched : T(static_cast<float>(token[0] - 'a'), 0);
        EXPECT_EQ(dst[static_cast<std::size_t>(k * stride)], expected) << "element " << k;
        ++k;
      }
      // Stops this case when the table row has the wrong number of tokens, because then the gap
      // check below would test the wrong range.
      ASSERT_EQ(k, c.dstLength);
      for (std::size_t p = 0; p < dst.size(); ++p)
      {
        // Every position off the stride, or past the last destination element, must keep the
        // marker.
        if (p % static_cast<std::size_t>(stride) != 0 || p >= static_cast<std::size_t>(k * stride))
        {
          EXPECT_EQ(dst[p], untouched) << "gap " << p;
        }
      }
    }
  }
}

// For every length from 1 to 9, Shift at equal lengths gives FftShift (Forward) and IfftShift
// (Inverse).
TYPED_TEST(ShiftTyped, EqualLengthsAreTheCentreShifts)
{
  using T = TypeParam;
  for (int n = 1; n <= 9; ++n)
  {
    std::vector<T> const src = Iota<T>(n, 1);
    std::vector<T> viaShift(n), viaCentre(n);
    VoMath::Shift<TransformDirection::Forward, T>(viaShift.data(), 1, n, src.data(), 1, n);
    VoMath::FftShift<T>(viaCentre.data(), 1, src.data(), 1, n);
    EXPECT_EQ(viaShift, viaCentre) << "n = " << n;
    VoMath::Shift<TransformDirection::Inverse, T>(viaShift.data(), 1, n, src.data(), 1, n);
    VoMath::IfftShift<T>(viaCentre.data(), 1, src.data(), 1, n);
    EXPECT_EQ(viaShift, viaCentre) << "n = " << n;
  }
}

// Padding in one direction and cropping back in the other returns the line, and exactly
// min(S, D) destination elements are written.
TYPED_TEST(ShiftTyped, CroppingBackUndoesPadding)
{
  using T = TypeParam;
  T const untouched(-1, -1);
  for (int s = 1; s <= 10; ++s)
  {
    for (int d = s + 1; d <= 13; ++d)
    {
      SCOPED_TRACE("S = " + std::to_string(s) + ", D = " + std::to_string(d));
      std::vector<T> const src = Iota<T>(s, 1);
      for (auto there : {F, I})
      {
        // The source values 1..s never equal the marker, so counting the changed entries counts
        // the elements written.
        std::vector<T> padded(d, untouched);
        RunShift<T>(there, padded.data(), 1, d, src.data(), 1, s);
        int written = 0;
        for (T const& v : padded)
        {
          written += v != untouched;
        }
        EXPECT_EQ(written, s);
        std::vector<T> back(s, untouched);
        // Crops back with the opposite direction, which must restore the source exactly.
        RunShift<T>(there == F ? I : F, back.data(), 1, s, padded.data(), 1, d);
        EXPECT_EQ(back, src);
      }
    }
  }
}

}  // namespace
