// The type-converting strided copy: every pixel-type pair, the conversions at the edges of
// the integer and float ranges, and the stride forms.
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Common/ImageUtilsMove.h"

namespace
{

using VoRecon::ImageUtils::Move;

// A pixel of type T whose parts are a and b (b ignored for real types).
template <typename T>
struct Pixel
{
  // For real types, only a is used, converted with static_cast.
  static T Make(int a, int /*b*/) { return static_cast<T>(a); }
};
template <typename T>
struct Pixel<std::complex<T>>
{
  // For complex types, a becomes the real part and b the imaginary part.
  static std::complex<T> Make(int a, int b)
  {
    return std::complex<T>(static_cast<T>(a), static_cast<T>(b));
  }
};

// Values every pixel type holds exactly, so that every pair must reproduce them.
int const ExactValues[] = {0, 1, -1, 2, -3, 100, -1000, 32767, -32768, 12345};
std::size_t const ExactCount = sizeof(ExactValues) / sizeof(ExactValues[0]);

// CheckPair runs Move from Src to Dst in four ways: contiguous, strided and read backwards, with a
// count of zero, and with a destination stride of zero. Each pixel's second part is the value
// three places further on, wrapping around; for example, i = 8 pairs -32768 with 1.
template <typename Dst, typename Src>
void CheckPair()
{
  std::vector<Src> source;
  std::vector<Dst> expected;
  for (std::size_t i = 0; i < ExactCount; ++i)
  {
    int const a = ExactValues[i];
    int const b = ExactValues[(i + 3) % ExactCount];
    source.push_back(Pixel<Src>::Make(a, b));
    expected.push_back(Pixel<Dst>::Make(a, b));
  }
  // Because -7 is not among the exact values, any slot Move leaves unwritten still shows the
  // sentinel.
  Dst const sentinel = Pixel<Dst>::Make(-7, 7);

  // Contiguous.
  std::vector<Dst> contiguous(ExactCount, sentinel);
  // Move takes its arguments in the order destination, destination stride, source, source stride,
  // count.
  Move(contiguous.data(), 1, source.data(), 1, ExactCount);
  EXPECT_EQ(contiguous, expected);

  // Strided destination, source read backwards from its last element.
  std::int64_t const step = 3;
  std::vector<Dst> strided(ExactCount * step, sentinel);
  // The source pointer starts at the last element and steps by -1, so destination slot 3k receives
  // source element ExactCount - 1 - k. For example, slot 3 receives expected[8].
  Move(strided.data(), step, source.data() + ExactCount - 1, -1, ExactCount);
  for (std::size_t i = 0; i < strided.size(); ++i)
  {
    if (i % step == 0)
    {
      EXPECT_EQ(strided[i], expected[ExactCount - 1 - i / step]) << "element " << i;
    }
    else
    {
      EXPECT_EQ(strided[i], sentinel) << "element " << i << " must stay untouched";
    }
  }

  // A count of 0 touches nothing, whatever the pointers.
  Move(static_cast<Dst*>(nullptr), 1, static_cast<Src const*>(nullptr), 1, 0);
  Move(static_cast<Dst*>(nullptr), 5, static_cast<Src const*>(nullptr), -2, 0);

  // A destination stride of 0 keeps the last converted element.
  Dst single = sentinel;
  // With a destination stride of zero, every converted value lands in the same slot, so the last
  // one, 12345, is what remains.
  Move(&single, 0, source.data(), 1, ExactCount);
  EXPECT_EQ(single, expected.back());
}

TEST(ImageUtilsMoveTest, EveryPixelPairCopiesExactValuesInEveryStrideForm){
// VO_IMAGE_UTILS_PIXEL_PAIRS expands this macro once for each supported pair, and SCOPED_TRACE
// labels any failure with the pair's type names.
#define VO_CHECK_PAIR(Dst, Src)     \
  {                                 \
    SCOPED_TRACE(#Dst " <- " #Src); \
    CheckPair<Dst, Src>();          \
  }
    VO_IMAGE_UTILS_PIXEL_PAIRS(VO_CHECK_PAIR)
#undef VO_CHECK_PAIR
}

// Only the pairs in the table are supported. Real to complex, complex int to complex float, and
// short to unsigned short are not.
TEST(ImageUtilsMoveTest, OnlyTheTablePairsExist)
{
  EXPECT_TRUE((VoRecon::ImageUtils::IsPixelPair<short, double>::value));
  EXPECT_TRUE((VoRecon::ImageUtils::IsPixelPair<std::complex<int>, std::complex<short>>::value));
  EXPECT_FALSE((VoRecon::ImageUtils::IsPixelPair<std::complex<float>, float>::value));
  EXPECT_FALSE((VoRecon::ImageUtils::IsPixelPair<std::complex<float>, std::complex<int>>::value));
  EXPECT_FALSE((VoRecon::ImageUtils::IsPixelPair<unsigned short, short>::value));
}

// One converts a single value by calling Move with a count of 1 and unit strides.
template <typename Dst, typename Src>
Dst One(Src value)
{
  Dst result{};
  Move(&result, 1, &value, 1, 1);
  return result;
}

int const IntMin = std::numeric_limits<int>::min();
float const Inf = std::numeric_limits<float>::infinity();

// In range, conversion truncates toward zero, so -1.7 gives -1 and -0.9 gives 0. Values at or
// above 2^31, values below -2^31, NaN and both infinities all give IntMin, not a saturated
// maximum.
TEST(ImageUtilsMoveTest, FloatingToInt32TruncatesAndMapsEverythingOutOfRangeToIntMin)
{
  struct Case
  {
    double value;
    int expected;
  };
  Case const cases[] = {
      {-1.7, -1},
      {2.5, 2},
      {-0.9, 0},
      {2147483647.9, 2147483647},
      {-2147483648.9, IntMin},
      {2147483648.0, IntMin},
      {3.0e9, IntMin},
      {-3.0e9, IntMin},
      {std::numeric_limits<double>::quiet_NaN(), IntMin},
      {std::numeric_limits<double>::infinity(), IntMin},
      {-std::numeric_limits<double>::infinity(), IntMin},
  };
  for (Case const& c : cases)
  {
    EXPECT_EQ(One<int>(c.value), c.expected) << "double " << c.value;
  }
  Case const floatCases[] = {
      {-1.7, -1},
      {2.5, 2},
      {2147483520.0, 2147483520},  // the largest float below 2^31
      {2147483648.0, IntMin},
      {-2147483648.0, IntMin},
      {3.0e9, IntMin},
      {std::numeric_limits<double>::quiet_NaN(), IntMin},
      {std::numeric_limits<double>::infinity(), IntMin},
  };
  for (Case const& c : floatCases)
  {
    EXPECT_EQ(One<int>(static_cast<float>(c.value)), c.expected) << "float " << c.value;
  }
}

// Conversion to short keeps the low 16 bits. For example, 40000 - 65536 = -25536 and 70000 - 65536
// = 4464. For floating sources, 1e10 and NaN expect 0, the low half of IntMin (0x80000000).
TEST(ImageUtilsMoveTest, ShortKeepsTheLow16BitsWithoutSaturating)
{
  struct FloatingCase
  {
    double value;
    short expected;
  };
  FloatingCase const floating[] = {
      {40000.0, -25536},
      {-1.7, -1},
      {32767.9, 32767},
      {-40000.0, 25536},
      {65536.0, 0},
      {1.0e10, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (FloatingCase const& c : floating)
  {
    EXPECT_EQ(One<short>(c.value), c.expected) << "double " << c.value;
    EXPECT_EQ(One<short>(static_cast<float>(c.value)), c.expected) << "float " << c.value;
  }
  struct IntCase
  {
    int value;
    short expected;
  };
  IntCase const integers[] = {
      {70000, 4464}, {-70000, -4464}, {32768, -32768}, {65535, -1}, {-32769, 32767}};
  for (IntCase const& c : integers)
  {
    EXPECT_EQ(One<short>(c.value), c.expected) << c.value;
  }
  // Each part of a complex value wraps on its own: 70000 gives 4464 and -70000 gives -4464.
  EXPECT_EQ((One<std::complex<short>>(std::complex<int>(70000, -70000))),
            std::complex<short>(4464, -4464));
  // Widening from short to int keeps the value exactly, including -32768 and 32767.
  EXPECT_EQ(One<int>(static_cast<short>(-32768)), -32768);
  EXPECT_EQ((One<std::complex<int>>(std::complex<short>(-5, 32767))), std::complex<int>(-5, 32767));
}

// 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218, and it rounds to the
// even one. 16777219 likewise rounds to 16777220. INT_MAX rounds up to 2^31.
TEST(ImageUtilsMoveTest, FloatDestinationsRoundToNearestEven)
{
  EXPECT_EQ(One<float>(16777217), 16777216.0f);
  EXPECT_EQ(One<float>(16777219), 16777220.0f);
  EXPECT_EQ(One<float>(std::numeric_limits<int>::max()), 2147483648.0f);
  EXPECT_EQ(One<float>(0.1), 0.1f);
  EXPECT_EQ(One<float>(static_cast<double>(std::numeric_limits<float>::max())),
            std::numeric_limits<float>::max());
  // Just below the halfway point to the next power of two still rounds to the largest float;
  // the halfway point itself and beyond give infinity.
  EXPECT_EQ(One<float>(0x1.fffffefffffffp+127), std::numeric_limits<float>::max());
  EXPECT_EQ(One<float>(0x1.ffffffp+127), Inf);
  EXPECT_EQ(One<float>(1.0e39), Inf);
  EXPECT_EQ(One<float>(-1.0e39), -Inf);
  EXPECT_TRUE(std::isnan(One<float>(std::numeric_limits<double>::quiet_NaN())));
  // The real and imaginary parts are converted separately: 1e39 overflows to infinity while 0.1
  // rounds to the nearest float.
  std::complex<float> const complex = One<std::complex<float>>(std::complex<double>(1.0e39, 0.1));
  EXPECT_EQ(complex.real(), Inf);
  EXPECT_EQ(complex.imag(), 0.1f);
  EXPECT_EQ(One<double>(0.1f), static_cast<double>(0.1f));
  EXPECT_EQ((One<std::complex<double>>(std::complex<float>(0.1f, -3.5f))),
            std::complex<double>(static_cast<double>(0.1f), -3.5));
}

TEST(ImageUtilsMoveTest, NegativeSourceStrideWalksBackwards)
{
  // source[0], source[-3], source[-6], source[-9] into destination[0], [s], [2s], [3s].
  std::vector<int> memory(10);
  for (int i = 0; i < 10; ++i)
  {
    memory[i] = i;
  }
  // The source points at the last element, which holds 9, so stride -3 reads 9, 6, 3 and 0.
  int const* const source = memory.data() + 9;
  std::vector<double> destination(8, -1.0);
  Move(destination.data(), 2, source, -3, 4);
  // Destination stride 2 fills the even slots and leaves the odd ones at -1.
  EXPECT_EQ(destination, (std::vector<double>{9.0, -1.0, 6.0, -1.0, 3.0, -1.0, 0.0, -1.0}));
}

}  // namespace
