// Image transposition and rotation: the mapping of every turn and transpose over several
// memory layouts, the corner-point form, the checks and the 1 x 1 and large-offset cases.
#include <sys/mman.h>

#include <complex>
#include <cstdlib>
#include <type_traits>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/numeric/conversion/cast.hpp>
#include <gtest/gtest.h>

#include "Common/ImageUtilsTransposeAndRotate.h"

namespace
{

namespace IU = VoRecon::ImageUtils;
using VoRecon::TransposeAndRotateException;

// An n x n image inside a buffer: element (i0, i1) at first + i0 * stride0 + i1 * stride1.
template <typename T>
struct Image
{
  Image(long n, long stride0, long stride1, T fill) : n(n), stride0(stride0), stride1(stride1)
  {
    // Room for any sign of the strides: the first element sits where the most negative
    // offset still lands inside the buffer.
    long const span0 = std::abs(stride0) * (n > 0 ? n - 1 : 0);
    long const span1 = std::abs(stride1) * (n > 0 ? n - 1 : 0);
    memory.assign(span0 + span1 + 1, fill);
    // For example, with n = 4 and strides -1 and -4, span0 is 3 and span1 is 12. The buffer then
    // holds 16 elements and the first element sits at index 15.
    firstIndex = (stride0 < 0 ? span0 : 0) + (stride1 < 0 ? span1 : 0);
  }
  T* First() { return memory.data() + firstIndex; }
  // At is only valid for i0 and i1 from 0 to n - 1, because firstIndex was placed for exactly that
  // range.
  T& At(long i0, long i1) { return memory[firstIndex + i0 * stride0 + i1 * stride1]; }

  long n, stride0, stride1;
  long firstIndex;
  std::vector<T> memory;
};

// The source element that destination element (j0, j1) takes.
void SourceIndex(unsigned long turns, bool transpose, long n, long j0, long j1, long& i0, long& i1)
{
  // The table row is chosen by the transpose flag and the column by the turn count, so turns must
  // be 0 to 3. With m = n - 1, one quarter turn without a transpose gives destination (j0, j1) the
  // source element (m - j1, j0).
  long const m = n - 1;
  long const table[2][4][2] = {
      {{j0, j1}, {m - j1, j0}, {m - j0, m - j1}, {j1, m - j0}},
      {{j1, j0}, {j0, m - j1}, {m - j1, m - j0}, {m - j0, j1}},
  };
  i0 = table[transpose ? 1 : 0][turns][0];
  i1 = table[transpose ? 1 : 0][turns][1];
}

struct Layout
{
  char const* name;
  long sourceStride0, sourceStride1, destinationStride0, destinationStride1;
};

// The strides place the image densely, in column order, with gaps, with the source fully reversed,
// or with the rows reversed. For the padded destination with n = 5, row elements sit at 0, 2, ...,
// 8 and the next row starts at 11, so the gaps are never image elements.
std::vector<Layout> Layouts(long n)
{
  return {
      {"contiguous", 1, n, 1, n},
      {"column order", n, 1, n, 1},
      {"padded rows", 1, n + 3, 2, 2 * n + 1},
      {"source stored backwards", -1, -n, 1, n},
      {"source rows reversed", 1, -n, n, 1},
  };
}

TEST(ImageUtilsTransposeAndRotateTest, EveryTurnAndTransposeInEveryLayout)
{
  for (long n : {1L, 2L, 4L, 5L})
  {
    for (Layout const& layout : Layouts(n))
    {
      Image<float> source(n, layout.sourceStride0, layout.sourceStride1, -1.0f);
      for (long i1 = 0; i1 < n; ++i1)
      {
        for (long i0 = 0; i0 < n; ++i0)
        {
          // The 0.75 fraction makes the float-to-int truncation visible, since every expected
          // value is a whole number.
          source.At(i0, i1) = static_cast<float>(100 * i1 + i0) + 0.75f;
        }
      }
      for (unsigned long turns = 0; turns < 4; ++turns)
      {
        for (bool transpose : {false, true})
        {
          SCOPED_TRACE(std::string(layout.name) + " n=" + std::to_string(n) + " turns=" +
                       std::to_string(turns) + " transpose=" + std::to_string(transpose));
          // The -99 fill marks slots that are never written; every written value is 100 * i1 + i0,
          // which is at least 0.
          Image<int> destination(n, layout.destinationStride0, layout.destinationStride1, -99);
          // The argument order is destination, source, the destination's two extents and two
          // strides, the source's two extents and two strides, the turn count, and the transpose
          // flag.
          IU::TransposeAndRotate(destination.First(), source.First(), n, n, destination.stride0,
                                 destination.stride1, n, n, source.stride0, source.stride1, turns,
                                 transpose);
          long touched = 0;
          for (long j1 = 0; j1 < n; ++j1)
          {
            for (long j0 = 0; j0 < n; ++j0)
            {
              long i0, i1;
              SourceIndex(turns, transpose, n, j0, j1, i0, i1);
              // float to int truncates the 0.75.
              ASSERT_EQ(destination.At(j0, j1), 100 * i1 + i0) << "(" << j0 << ", " << j1 << ")";
            }
          }
          for (int value : destination.memory)
          {
            touched += value != -99;
          }
          // Exactly n * n changed slots shows that no padding or gap was written.
          EXPECT_EQ(touched, n * n) << "only the image's own elements are written";
        }
      }
    }
  }
}

TEST(ImageUtilsTransposeAndRotateTest, WorkedThreeByThreeExample)
{
  std::vector<short> source(9);
  for (int i1 = 0; i1 < 3; ++i1)
  {
    for (int i0 = 0; i0 < 3; ++i0)
    {
      source[i0 + 3 * i1] = static_cast<short>(10 * i1 + i0);
    }
  }
  std::vector<double> turned(9);
  // One quarter turn: destination (0, 0) takes source (2, 0), which holds 2, and destination (1,
  // 0) takes (2, 1), which holds 12. The last row takes the source's first column, 0, 10 and 20.
  IU::TransposeAndRotate(turned.data(), source.data(), 3, 3, 1, 3, 3, 3, 1, 3, 1, false);
  EXPECT_EQ(std::vector<double>(turned.begin(), turned.begin() + 3),
            (std::vector<double>{2, 12, 22}));
  EXPECT_EQ(std::vector<double>(turned.begin() + 6, turned.end()),
            (std::vector<double>{0, 10, 20}));

  std::vector<double> transposed(9);
  // With a transpose, destination (j0, 0) takes source (0, j0), so the first row is the source's
  // first column.
  IU::TransposeAndRotate(transposed.data(), source.data(), 3, 3, 1, 3, 3, 3, 1, 3, 0, true);
  EXPECT_EQ(std::vector<double>(transposed.begin(), transposed.begin() + 3),
            (std::vector<double>{0, 10, 20}));
}

// Transpose equals the general form with zero turns and a transpose, and Rotate equals it with no
// transpose; this is checked here for complex<int> to complex<short>.
TEST(ImageUtilsTransposeAndRotateTest, TransposeAndRotateAreTheGeneralFormWithFixedArguments)
{
  long const n = 4;
  std::vector<std::complex<int>> source(n * n);
  for (long i = 0; i < n * n; ++i)
  {
    source[i] = std::complex<int>(static_cast<int>(i), static_cast<int>(-3 * i));
  }
  std::vector<std::complex<short>> general(n * n), special(n * n);
  IU::TransposeAndRotate(general.data(), source.data(), n, n, 1, n, n, n, 1, n, 0, true);
  IU::Transpose(special.data(), source.data(), n, n, 1, n, n, n, 1, n);
  EXPECT_EQ(general, special);
  for (unsigned long turns = 0; turns < 4; ++turns)
  {
    IU::TransposeAndRotate(general.data(), source.data(), n, n, 1, n, n, n, 1, n, turns, false);
    IU::Rotate(special.data(), source.data(), n, n, 1, n, n, n, 1, n, turns);
    EXPECT_EQ(general, special) << turns;
  }
}

TEST(ImageUtilsTransposeAndRotateTest, OneByOneImageCopiesItsElement)
{
  for (unsigned long turns = 0; turns < 4; ++turns)
  {
    for (bool transpose : {false, true})
    {
      double const source = 2.7;
      int destination = 0;
      IU::TransposeAndRotate(&destination, &source, 1, 1, 1, 1, 1, 1, 1, 1, turns, transpose);
      // A 1 x 1 image copies its single element for every turn and flag; converting 2.7 to int
      // truncates it to 2.
      EXPECT_EQ(destination, 2) << turns << " " << transpose;
    }
  }
}

TEST(ImageUtilsTransposeAndRotateTest, EmptyImageCopiesNothing)
{
  float source = 1.0f;
  float destination = 5.0f;
  // With all extents zero, the call neither throws nor writes, even with two turns and a
  // transpose.
  IU::TransposeAndRotate(&destination, &source, 0, 0, 1, 0, 0, 0, 1, 0, 2, true);
  EXPECT_EQ(destination, 5.0f);
}

TEST(ImageUtilsTransposeAndRotateTest, RefusedCallsWriteNothing)
{
  std::vector<float> source(16, 1.0f);
  std::vector<float> destination(16, 0.0f);
  struct Case
  {
    char const* name;
    bool sameBuffer;
    unsigned long destinationExtent0, destinationExtent1, sourceExtent0, sourceExtent1, turns;
  };
  // Each case breaks one requirement: the source and destination share their first element, the
  // source is not square, the destination's first extent differs from the source's, or the turn
  // count is 4, which the general form refuses.
  Case const cases[] = {
      {"same first element", true, 3, 3, 3, 3, 0},
      {"3 x 4 source", false, 3, 3, 3, 4, 0},
      {"destination extent 0 differs", false, 2, 3, 3, 3, 0},
      {"four quarter turns", false, 3, 3, 3, 3, 4},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    float* const target = c.sameBuffer ? source.data() : destination.data();
    EXPECT_THROW(
        IU::TransposeAndRotate(target, source.data(), c.destinationExtent0, c.destinationExtent1, 1,
                               4, c.sourceExtent0, c.sourceExtent1, 1, 4, c.turns, true),
        TransposeAndRotateException);
    // Every refused call leaves both buffers unchanged, so the checks run before any element is
    // written.
    EXPECT_EQ(destination, std::vector<float>(16, 0.0f));
    EXPECT_EQ(source, std::vector<float>(16, 1.0f));
  }
  EXPECT_THROW(IU::Rotate(destination.data(), source.data(), 3, 3, 1, 4, 3, 3, 1, 4, 4),
               TransposeAndRotateException);
  EXPECT_THROW(IU::Transpose(destination.data(), source.data(), 3, 3, 1, 4, 3, 4, 1, 4),
               TransposeAndRotateException);
  // The extent of the destination's dimension 1 is not examined.
  EXPECT_NO_THROW(IU::Transpose(destination.data(), source.data(), 3, 17, 1, 4, 3, 3, 1, 4));
}

TEST(ImageUtilsTransposeAndRotateTest, ExceptionTextAndPrivateBase)
{
  // The what() text ends in a newline.
  EXPECT_STREQ(TransposeAndRotateException().what(), "Error calling transpose and rotate.\n");
  static_assert(!std::is_convertible<TransposeAndRotateException*, std::exception*>::value,
                "std::exception is a private base");
  bool caughtAsStd = false;
  bool caughtOwn = false;
  try
  {
    // The inner handler for std::exception does not match, because the base is private, so the
    // exception reaches the outer handler.
    try
    {
      throw TransposeAndRotateException();
    }
    catch (std::exception const&)
    {
      caughtAsStd = true;
    }
  }
  catch (TransposeAndRotateException const&)
  {
    caughtOwn = true;
  }
  EXPECT_FALSE(caughtAsStd);
  EXPECT_TRUE(caughtOwn);
}

// Extents and strides are converted to 32 bits with boost numeric_cast: 2^31 raises
// positive_overflow and -2^31 - 1 raises negative_overflow.
TEST(ImageUtilsTransposeAndRotateTest, ExtentsAndStridesBeyond32BitsAreRangeErrors)
{
  float source[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  float destination[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  unsigned long const huge = 2147483648UL;
  EXPECT_THROW(
      IU::TransposeAndRotate(destination, source, huge, huge, 1, 2, huge, huge, 1, 2, 0, false),
      boost::numeric::positive_overflow);
  EXPECT_THROW(
      IU::TransposeAndRotate(destination, source, 2, 2, 1, 2, 2, 2, -2147483649L, 2, 0, false),
      boost::numeric::negative_overflow);
  EXPECT_THROW(
      IU::TransposeAndRotate(destination, source, 2, 2, 1, 2, 2, 2, 1, 2147483648L, 0, false),
      boost::numeric::positive_overflow);
  // Stride 0 is converted before stride 1.
  EXPECT_THROW(IU::TransposeAndRotate(destination, source, 2, 2, 1, 2, 2, 2, 2147483648L,
                                      -2147483649L, 0, false),
               boost::numeric::positive_overflow);
  // Nothing is written before the conversion fails.
  EXPECT_EQ(destination[0], 0.0f);
}

// Corner offsets beyond 32 bits: a 2 x 2 image whose rows lie 2^31 - 1 elements apart. Its
// strides fit in 32 bits, but the far corner's offset does not.
TEST(ImageUtilsTransposeAndRotateTest, CornerOffsetsAreFormedIn64Bits)
{
  // The stride 2^31 - 1 fits in 32 bits, but the lower-right element is at offset rowStride + 1,
  // which is 2^31 and does not.
  long const rowStride = 2147483647L;
  std::size_t const bytes = static_cast<std::size_t>(rowStride + 2) * sizeof(short);
  // MAP_NORESERVE reserves the address space without committing memory, so only the four pages
  // touched need backing.
  void* const mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED)
  {
    GTEST_SKIP() << "cannot reserve " << bytes << " bytes of address space";
  }
  short* const source = static_cast<short*>(mapped);
  source[0] = 1;
  source[1] = 2;
  source[rowStride] = 3;
  source[rowStride + 1] = 4;
  for (unsigned long turns = 0; turns < 4; ++turns)
  {
    short destination[4] = {0, 0, 0, 0};
    IU::TransposeAndRotate(destination, source, 2, 2, 1, 2, 2, 2, 1, rowStride, turns, false);
    // The rows follow SourceIndex. For one turn, destination (0, 0) takes source (1, 0), which
    // holds 2, and destination (1, 0) takes source (1, 1), which holds 4, giving 2, 4, 1, 3.
    short const expected[4][4] = {{1, 2, 3, 4}, {2, 4, 1, 3}, {4, 3, 2, 1}, {3, 1, 4, 2}};
    for (int k = 0; k < 4; ++k)
    {
      EXPECT_EQ(destination[k], expected[turns][k]) << "turns " << turns << " element " << k;
    }
  }
  munmap(mapped, bytes);
}

// The four corner values are permuted in place. Turn counts are reduced modulo 4: 4 acts like 0,
// while 5 and 4000000001 act like 1.
TEST(ImageUtilsTransposeAndRotateTest, CornerPermutation)
{
  struct Case
  {
    unsigned long turns;
    bool transpose;
    int c0, c1, c2, c3;
  };
  // The indices are clockwise, 0 to 3 for UL, UR, LR and LL. One turn gives 1, 2, 3, 0, so each
  // corner takes its clockwise neighbour's value.
  Case const cases[] = {
      {0, false, 0, 1, 2, 3},
      {1, false, 1, 2, 3, 0},
      {2, false, 2, 3, 0, 1},
      {3, false, 3, 0, 1, 2},
      {0, true, 0, 3, 2, 1},
      {1, true, 3, 2, 1, 0},
      {2, true, 2, 1, 0, 3},
      {3, true, 1, 0, 3, 2},
      {4, false, 0, 1, 2, 3},
      {5, false, 1, 2, 3, 0},
      {4000000001UL, true, 3, 2, 1, 0},
  };
  for (Case const& c : cases)
  {
    int c0 = 0, c1 = 1, c2 = 2, c3 = 3;
    IU::TransposeAndRotateCornerPoints(c.turns, c.transpose, c0, c1, c2, c3);
    EXPECT_EQ((std::vector<int>{c0, c1, c2, c3}), (std::vector<int>{c.c0, c.c1, c.c2, c.c3}))
        << c.turns << " " << c.transpose;
  }
}

TEST(ImageUtilsTransposeAndRotateTest, CornerPointForm)
{
  // The plane gives three corners, UL (0, 0, 0), UR (200, 0, 0) and LL (0, 100, 0), as nine
  // floats.
  float const plane[9] = {0.0f, 0.0f, 0.0f, 200.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.0f};
  struct Case
  {
    int turns;
    bool transpose;
    float expected[12];
  };
  // The output is twelve floats holding four corners in clockwise order UL, UR, LR, LL, unlike the
  // UL, UR, LL, LR order of ImageCorners. Turns of 4 and 5 reduce to 0 and 1, and -1 gives the
  // same result as 3 turns: LL, UL, UR, LR.
  Case const cases[] = {
      {1, false, {200, 0, 0, 200, 100, 0, 0, 100, 0, 0, 0, 0}},
      {0, true, {0, 0, 0, 0, 100, 0, 200, 100, 0, 200, 0, 0}},
      {0, false, {0, 0, 0, 200, 0, 0, 200, 100, 0, 0, 100, 0}},
      {4, false, {0, 0, 0, 200, 0, 0, 200, 100, 0, 0, 100, 0}},
      {5, false, {200, 0, 0, 200, 100, 0, 0, 100, 0, 0, 0, 0}},
      {-1, false, {0, 100, 0, 0, 0, 0, 200, 0, 0, 200, 100, 0}},
  };
  for (Case const& c : cases)
  {
    float out[12];
    IU::TransposeAndRotate(out, plane, c.turns, c.transpose);
    EXPECT_EQ(std::vector<float>(out, out + 12), std::vector<float>(c.expected, c.expected + 12))
        << c.turns << " " << c.transpose;
  }
}

}  // namespace
