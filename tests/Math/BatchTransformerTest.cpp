// Batch transformers: every line transformed as the strided transform along the lines does
// it, on the caller's data when aligned like the plan's buffer and through the buffer
// otherwise.
#include "Math/BatchTransformer.h"

#include "Math/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <vector>

#include "support/ArrayCompare.h"

namespace
{

using VoMath::BatchTransformer;
using VoMath::TransformDirection;

template <typename T>
std::vector<T> Lines(int n, int lines)
{
  std::vector<T> data(static_cast<std::size_t>(n * lines));
  for (std::size_t i = 0; i < data.size(); ++i)
  {
    data[i] = T(std::sin(0.7 * i), std::cos(0.3 * i * i));
  }
  return data;
}

template <TransformDirection Direction, typename T>
void ExpectLikeTheStridedTransform(double tolerance)
{
  int const n = 12;
  int const lines = 5;
  BatchTransformer<Direction, T> const transformer(n, lines);
  EXPECT_EQ(transformer.Length(), n);
  EXPECT_EQ(transformer.Lines(), lines);

  // One element of slack, so that the lines can start one element later: another alignment.
  std::vector<T> storage = Lines<T>(n, lines + 1);
  for (int offset : {0, 1})
  {
    SCOPED_TRACE(offset);
    T* const data = storage.data() + offset;
    std::vector<T> expected(data, data + n * lines);
    int const dims[2] = {n, lines};
    int const strides[2] = {1, n};
    if (Direction == TransformDirection::Forward)
    {
      VoMath::Fft<T>(expected.data(), 2, dims, strides, 0);
    }
    else
    {
      VoMath::Ifft<T>(expected.data(), 2, dims, strides, 0);
    }
    transformer.Execute(data);
    std::vector<T> const actual(data, data + n * lines);
    EXPECT_TRUE(VoTest::ArrayNear(actual, expected, VoTest::Nrmse(tolerance)));
  }
  // Single-precision elements of 8 bytes: of two neighbouring starts one is aligned like FFTW's
  // buffer for its vector instructions (16 bytes) and the other is not, so both paths ran.
  if (sizeof(T) == 8)
  {
    EXPECT_NE(transformer.RunsInPlace(storage.data()), transformer.RunsInPlace(storage.data() + 1));
  }
}

TEST(BatchTransformerTest, TransformsEveryLineWhereverTheDataIs)
{
  ExpectLikeTheStridedTransform<TransformDirection::Forward, std::complex<float>>(1e-6);
  ExpectLikeTheStridedTransform<TransformDirection::Inverse, std::complex<float>>(1e-6);
  ExpectLikeTheStridedTransform<TransformDirection::Forward, std::complex<double>>(1e-14);
  ExpectLikeTheStridedTransform<TransformDirection::Inverse, std::complex<double>>(1e-14);
}

TEST(BatchTransformerTest, EmptyBatchesAreRefused)
{
  using Forward = BatchTransformer<TransformDirection::Forward, std::complex<float>>;
  EXPECT_THROW(Forward(0, 3), std::runtime_error);
  EXPECT_THROW(Forward(4, 0), std::runtime_error);
}

}  // namespace
