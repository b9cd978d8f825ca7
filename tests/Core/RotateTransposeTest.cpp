/*
 * Tests RotateTranspose::Apply, which turns a square image by a Rotation code, optionally
 * transposes it, and converts pixels from the source type to the target type. Orientations lists,
 * per rotation and transpose code, where each result pixel is read from. CheckPair runs that table
 * for one type pair through both forms of Apply: the one returning a new array and the one filling
 * a given target. Further tests pin the 2 x 2 corner cycle, value conversions, the order and kind
 * of refusals, independence from memory layout, and empty images.
 */
#include "Core/RotateTranspose.h"

#include <complex>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "support/ExceptionKinds.h"

namespace
{

using VoRecon::RotateTranspose;
using VoRecon::Rotation;
using VoRecon::Transpose;
using VoTest::ReconException;

// Where the result pixel (i, j) of an N x N image is read from, for every code, written out
// as the orientation table states it.
struct Orientation
{
  Rotation rotation;
  Transpose transpose;
  // Maps result position (i, j) and the image size n to the source position read.
  std::function<std::pair<int, int>(int, int, int)> from;
};

std::vector<Orientation> const& Orientations()
{
  // Code0 transposes; every other transpose code listed, including the unnamed value 7, leaves the
  // image untransposed. Rotate90 and RotateMinus270 share a mapping, as do Rotate270 and
  // RotateMinus90.
  static std::vector<Orientation> const table = {
      {Rotation::Rotate0, Transpose::Code3,
       [](int i, int j, int)
       {
         return std::make_pair(i, j);
       }},
      {Rotation::Rotate90, Transpose::Code1,
       [](int i, int j, int n)
       {
         // A quarter turn: result (i, j) reads source (n - 1 - j, i); for n = 3, result (0, 0)
         // reads (2, 0).
         return std::make_pair(n - 1 - j, i);
       }},
      {Rotation::RotateMinus270, Transpose::CodeMinus1,
       [](int i, int j, int n)
       {
         return std::make_pair(n - 1 - j, i);
       }},
      {Rotation::Rotate180, Transpose::Code3,
       [](int i, int j, int n)
       {
         return std::make_pair(n - 1 - i, n - 1 - j);
       }},
      {Rotation::Rotate270, Transpose::Code1,
       [](int i, int j, int n)
       {
         return std::make_pair(j, n - 1 - i);
       }},
      {Rotation::RotateMinus90, static_cast<Transpose>(7),
       [](int i, int j, int n)
       {
         return std::make_pair(j, n - 1 - i);
       }},
      {Rotation::Rotate0, Transpose::Code0,
       [](int i, int j, int)
       {
         // Transposed and unturned: rows and columns swap.
         return std::make_pair(j, i);
       }},
      {Rotation::Rotate90, Transpose::Code0,
       [](int i, int j, int n)
       {
         // The transposed quarter turn reads (i, n - 1 - j), the plain turn's source position with
         // its coordinates swapped.
         return std::make_pair(i, n - 1 - j);
       }},
      {Rotation::RotateMinus270, Transpose::Code0,
       [](int i, int j, int n)
       {
         return std::make_pair(i, n - 1 - j);
       }},
      {Rotation::Rotate180, Transpose::Code0,
       [](int i, int j, int n)
       {
         return std::make_pair(n - 1 - j, n - 1 - i);
       }},
      {Rotation::Rotate270, Transpose::Code0,
       [](int i, int j, int n)
       {
         return std::make_pair(n - 1 - i, j);
       }},
      {Rotation::RotateMinus90, Transpose::Code0,
       [](int i, int j, int n)
       {
         return std::make_pair(n - 1 - i, j);
       }},
  };
  return table;
}

// Pixel values that every type of a pair holds exactly.
template <typename T>
struct Pixel
{
  // Small integers are exact in every integer, floating and complex type listed.
  static T Make(int v) { return static_cast<T>(v); }
};

template <typename T>
struct Pixel<std::complex<T>>
{
  static std::complex<T> Make(int v)
  {
    // The imaginary part -3 v differs from the real one, so a swapped or dropped part shows up.
    return std::complex<T>(static_cast<T>(v), static_cast<T>(-3 * v));
  }
};

template <typename TDst, typename TSrc>
void CheckPair()
{
  int const n = 3;
  blitz::Array<TSrc, 2> source(n, n, blitz::ColumnMajorArray<2>());
  for (int j = 0; j < n; ++j)
  {
    for (int i = 0; i < n; ++i)
    {
      // Values 1 to 9, one per position, so each result value names the source pixel it came from.
      source(i, j) = Pixel<TSrc>::Make(1 + i + n * j);
    }
  }
  for (Orientation const& o : Orientations())
  {
    SCOPED_TRACE(static_cast<int>(o.rotation));
    SCOPED_TRACE(static_cast<int>(o.transpose));
    blitz::Array<TDst, 2> returned =
        RotateTranspose::Apply<TDst, TSrc>(source, o.rotation, o.transpose);
    ASSERT_EQ(returned.extent(0), n);
    ASSERT_EQ(returned.extent(1), n);

    // The fill form through a row-major target with other bases.
    blitz::Array<TDst, 2> filled(blitz::Range(2, 4), blitz::Range(-1, 1));
    RotateTranspose::Apply<TDst, TSrc>(filled, source, o.rotation, o.transpose);

    for (int j = 0; j < n; ++j)
    {
      for (int i = 0; i < n; ++i)
      {
        std::pair<int, int> const at = o.from(i, j, n);
        TDst const expected = Pixel<TDst>::Make(1 + at.first + n * at.second);
        EXPECT_EQ(returned(i, j), expected) << i << "," << j;
        EXPECT_EQ(filled(2 + i, -1 + j), expected) << i << "," << j;
      }
    }
  }
}

struct PairCase
{
  char const* name;
  void (*check)();
};

// Each pair the macro list supplies becomes a name and a CheckPair instantiation; the trailing
// comma lets the list expand inside a brace initialiser.
#define VO_PAIR_CASE(Dst, Src) {#Dst " <- " #Src, &CheckPair<Dst, Src>},
PairCase const PairCases[] = {VO_IMAGE_UTILS_PIXEL_PAIRS(VO_PAIR_CASE)};
#undef VO_PAIR_CASE

TEST(RotateTransposeTest, EveryPixelPairAndEveryCode)
{
  // Pins the number of pairs at 24, so adding or removing a pair from the list fails here until
  // this count changes.
  ASSERT_EQ(sizeof(PairCases) / sizeof(PairCases[0]), 24u);
  for (PairCase const& c : PairCases)
  {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(RotateTransposeTest, TwoByTwoCorners)
{
  // Values 1, 2, 3, 4 at (0, 0), (1, 0), (1, 1), (0, 1): the corners in cyclic order.
  blitz::Array<int, 2> source(2, 2, blitz::ColumnMajorArray<2>());
  source(0, 0) = 1;
  source(1, 0) = 2;
  source(1, 1) = 3;
  source(0, 1) = 4;
  struct Case
  {
    Rotation rotation;
    Transpose transpose;
    int expected[4];
  };
  // Without transposing, each quarter turn shifts the cycle by one corner, so (0, 0) reads 1, 2,
  // 3, 4 in turn; transposing reverses the cycle, giving 1, 4, 3, 2 for Rotate0.
  Case const cases[] = {
      {Rotation::Rotate0, Transpose::Code1, {1, 2, 3, 4}},
      {Rotation::Rotate90, Transpose::Code1, {2, 3, 4, 1}},
      {Rotation::Rotate180, Transpose::Code1, {3, 4, 1, 2}},
      {Rotation::Rotate270, Transpose::Code1, {4, 1, 2, 3}},
      {Rotation::Rotate0, Transpose::Code0, {1, 4, 3, 2}},
      {Rotation::Rotate90, Transpose::Code0, {4, 3, 2, 1}},
      {Rotation::Rotate180, Transpose::Code0, {3, 2, 1, 4}},
      {Rotation::Rotate270, Transpose::Code0, {2, 1, 4, 3}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(static_cast<int>(c.rotation));
    SCOPED_TRACE(static_cast<int>(c.transpose));
    blitz::Array<int, 2> r = RotateTranspose::Apply<int, int>(source, c.rotation, c.transpose);
    EXPECT_EQ(r(0, 0), c.expected[0]);
    EXPECT_EQ(r(1, 0), c.expected[1]);
    EXPECT_EQ(r(1, 1), c.expected[2]);
    EXPECT_EQ(r(0, 1), c.expected[3]);
  }
}

TEST(RotateTransposeTest, PlainValueConversions)
{
  // One pixel per case: a single pixel is its own turned image for every code.
  auto one = [](auto value)
  {
    using T = decltype(value);
    blitz::Array<T, 2> a(1, 1);
    a(0, 0) = value;
    return a;
  };
  // Float to integer truncates toward zero: -2.7 gives -2 and 2.7 gives 2.
  EXPECT_EQ((RotateTranspose::Apply<short, float>(one(-2.7f), Rotation::Rotate90, Transpose::Code0)(
                0, 0)),
            -2);
  EXPECT_EQ(
      (RotateTranspose::Apply<short, float>(one(2.7f), Rotation::Rotate0, Transpose::Code1)(0, 0)),
      2);
  EXPECT_EQ(
      (RotateTranspose::Apply<int, float>(one(-2.7f), Rotation::Rotate180, Transpose::Code1)(0, 0)),
      -2);
  EXPECT_EQ(
      (RotateTranspose::Apply<int, double>(one(2.7), Rotation::Rotate270, Transpose::Code0)(0, 0)),
      2);
  // Int to short keeps the low 16 bits: 65541 gives 5, and 32768 wraps to -32768.
  EXPECT_EQ((RotateTranspose::Apply<short, int>(one(65536 + 5), Rotation::Rotate0,
                                                Transpose::Code0)(0, 0)),
            5);
  EXPECT_EQ(
      (RotateTranspose::Apply<short, int>(one(32768), Rotation::Rotate0, Transpose::Code0)(0, 0)),
      -32768);
  // Truncated to a 32-bit integer first, then its low 16 bits: 70000 - 65536.
  EXPECT_EQ((RotateTranspose::Apply<short, double>(one(70000.9), Rotation::Rotate0,
                                                   Transpose::Code0)(0, 0)),
            4464);
  // Double to float rounds to the nearest float, matching the literal 0.1f.
  EXPECT_EQ(
      (RotateTranspose::Apply<float, double>(one(0.1), Rotation::Rotate0, Transpose::Code0)(0, 0)),
      0.1f);
  // 16777217 is 2^24 + 1, which a float cannot hold; it rounds to 16777216.
  EXPECT_EQ((RotateTranspose::Apply<float, int>(one(16777217), Rotation::Rotate0, Transpose::Code0)(
                0, 0)),
            16777216.0f);
  EXPECT_EQ((RotateTranspose::Apply<double, short>(one(short(-3)), Rotation::Rotate0,
                                                   Transpose::Code0)(0, 0)),
            -3.0);
  // Complex pairs convert part by part by the same rules: 65541 gives 5 and 32768 gives -32768.
  EXPECT_EQ((RotateTranspose::Apply<std::complex<short>, std::complex<int>>(
                one(std::complex<int>(65541, 32768)), Rotation::Rotate90, Transpose::Code0)(0, 0)),
            std::complex<short>(5, -32768));
  EXPECT_EQ((RotateTranspose::Apply<std::complex<float>, std::complex<double>>(
                one(std::complex<double>(1.0 / 3.0, -2.0 / 3.0)), Rotation::Rotate0,
                Transpose::Code0)(0, 0)),
            std::complex<float>(1.0f / 3.0f, -2.0f / 3.0f));
}

TEST(RotateTransposeTest, InvalidRotationIsRefusedFirst)
{
  blitz::Array<float, 2> square(4, 4);
  square = 7.0f;
  blitz::Array<float, 2> notSquare(4, 3);
  blitz::Array<float, 2> wrongTarget(2, 2);
  wrongTarget = 5.0f;
  // None of these values is a valid Rotation. The target is the wrong size and the source is not
  // square, yet the rotation error is the one reported, so it is checked before any shape.
  for (int code : {0, 1000, 1007, -1001})
  {
    SCOPED_TRACE(code);
    Rotation const rotation = static_cast<Rotation>(code);
    try
    {
      RotateTranspose::Apply<float, float>(wrongTarget, notSquare, rotation, Transpose::Code0);
      ADD_FAILURE() << "no exception";
    }
    catch (ReconException const& e)
    {
      EXPECT_NE(std::string(e.what()).find("Invalid rotate value specified"), std::string::npos)
          << e.what();
      // The error is a ReconException raised from Apply in RotateTranspose, with CoreRequested
      // set.
      EXPECT_STREQ(e.Name(), "ReconException");
      EXPECT_TRUE(e.CoreRequested());
      EXPECT_STREQ(e.Location().FileName(), "RotateTranspose");
      EXPECT_STREQ(e.Location().FunctionName(), "Apply");
    }
    // The refused call leaves the target untouched.
    EXPECT_TRUE(blitz::all(wrongTarget == 5.0f));
    // The returning form refuses the bad rotation too, even with a square source.
    EXPECT_THROW((RotateTranspose::Apply<float, float>(square, rotation, Transpose::Code3)),
                 ReconException);
  }
}

TEST(RotateTransposeTest, ShapeAndInPlaceRefusals)
{
  blitz::Array<float, 2> notSquare(4, 3);
  notSquare = 1.0f;
  blitz::Array<float, 2> square(4, 4);
  square = 2.0f;
  for (Orientation const& o : Orientations())
  {
    SCOPED_TRACE(static_cast<int>(o.rotation));
    // A non-square source is refused with TransposeAndRotateException under every code in the
    // table.
    EXPECT_THROW((RotateTranspose::Apply<float, float>(notSquare, o.rotation, o.transpose)),
                 VoRecon::TransposeAndRotateException);
  }
  // In place.
  EXPECT_THROW(
      (RotateTranspose::Apply<float, float>(square, square, Rotation::Rotate90, Transpose::Code0)),
      VoRecon::TransposeAndRotateException);

  // Targets of the wrong size along either dimension, untouched afterwards.
  for (auto const& extents : {std::make_pair(3, 4), std::make_pair(4, 3), std::make_pair(4, 5)})
  {
    blitz::Array<float, 2> target(extents.first, extents.second);
    target = -1.0f;
    // The target must match the source's 4 x 4 in both dimensions; (3, 4), (4, 3) and (4, 5) are
    // refused without any write.
    EXPECT_THROW(
        (RotateTranspose::Apply<float, float>(target, square, Rotation::Rotate0, Transpose::Code1)),
        VoRecon::TransposeAndRotateException);
    EXPECT_TRUE(blitz::all(target == -1.0f));
  }
}

TEST(RotateTransposeTest, LayoutsAreReadAndWrittenByPosition)
{
  int const n = 4;
  // A source with a descending dimension and non-zero bases: position (i, j) counts from the
  // lower bounds, wherever that element lies in memory.
  blitz::Array<int, 2> storage(n, n);  // row-major
  for (int i = 0; i < n; ++i)
  {
    for (int j = 0; j < n; ++j)
    {
      storage(i, j) = 10 * i + j;
    }
  }
  // Columns reversed: reversed(a, b) is storage(a, n - 1 - b), read through a negative stride;
  // after reindexing, positions count from bases 5 and -3.
  blitz::Array<int, 2> reversed = storage(blitz::Range::all(), blitz::Range(n - 1, 0, -1));
  reversed.reindexSelf(blitz::TinyVector<int, 2>(5, -3));

  // A strided view of a larger column-major array as the target.
  blitz::Array<double, 2> big(2 * n + 1, n + 2, blitz::ColumnMajorArray<2>());
  big = -99.0;
  // Every second row from 1 to 7 and columns 1 to 4 of big: a 4 x 4 view with row stride 2.
  blitz::Array<double, 2> view = big(blitz::Range(1, 2 * n - 1, 2), blitz::Range(1, n));

  RotateTranspose::Apply<double, int>(view, reversed, Rotation::Rotate90, Transpose::Code0);
  for (int j = 0; j < n; ++j)
  {
    for (int i = 0; i < n; ++i)
    {
      // Transposed and one quarter turn: R(i, j) = S(i, N-1-j); S(a, b) = storage(a, N-1-b).
      double const expected = storage(i, j);
      EXPECT_EQ(view(i, j), expected) << i << "," << j;
    }
  }
  int touched = 0;
  for (int j = 0; j < n + 2; ++j)
  {
    for (int i = 0; i < 2 * n + 1; ++i)
    {
      touched += big(i, j) != -99.0;
    }
  }
  // Exactly n * n elements of big change, so no write falls outside the strided view.
  EXPECT_EQ(touched, n * n);

  // The returned array is a fresh zero-based, contiguous column-major array, whatever the source's
  // bases, order or strides.
  blitz::Array<float, 2> result =
      RotateTranspose::Apply<float, int>(reversed, Rotation::Rotate0, Transpose::Code1);
  EXPECT_EQ(result.lbound(0), 0);
  EXPECT_EQ(result.lbound(1), 0);
  EXPECT_EQ(result.stride(0), 1);
  EXPECT_EQ(result.stride(1), n);
  EXPECT_TRUE(result.isStorageContiguous());
  // Identity orientation: position (1, 0) of reversed is storage(1, n - 1).
  EXPECT_EQ(result(1, 0), static_cast<float>(storage(1, n - 1)));
}

TEST(RotateTransposeTest, DegenerateSizes)
{
  blitz::Array<float, 2> empty(0, 0);
  // A 0 x 0 image counts as square, so both forms accept it and return or fill nothing.
  blitz::Array<short, 2> turned =
      RotateTranspose::Apply<short, float>(empty, Rotation::Rotate90, Transpose::Code0);
  EXPECT_EQ(turned.extent(0), 0);
  EXPECT_EQ(turned.extent(1), 0);
  blitz::Array<float, 2> emptyTarget(0, 0);
  EXPECT_NO_THROW((RotateTranspose::Apply<float, float>(emptyTarget, empty, Rotation::Rotate180,
                                                        Transpose::Code1)));
  blitz::Array<float, 2> flat(0, 2);
  // 0 x 2 is not square and is refused.
  EXPECT_THROW((RotateTranspose::Apply<float, float>(flat, Rotation::Rotate0, Transpose::Code1)),
               VoRecon::TransposeAndRotateException);
}

}  // namespace
