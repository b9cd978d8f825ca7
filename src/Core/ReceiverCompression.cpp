// The compression matrix of a volume receive coil and its application, as plain loops.

#include "Core/ReceiverCompression.h"

#include <algorithm>
#include <stdexcept>

namespace VoRecon
{

blitz::Array<std::complex<float>, 2> ReceiverCompression::ConstructVolumeReceiveCompressionMatrix(
    blitz::Array<std::complex<float>, 1> const& weights)
{
  // An empty weights array gives a 0 × 1 matrix, and Compress then produces zeros for its single
  // virtual channel.
  int const channels = weights.extent(0);
  blitz::Array<std::complex<float>, 2> matrix(channels, 1, blitz::ColumnMajorArray<2>());
  for (int k = 0; k < channels; ++k)
  {
    // Weights are copied by position from the array's first index, so the matrix rows start at 0
    // whatever base the input has.
    matrix(k, 0) = weights(weights.lbound(0) + k);
  }
  return matrix;
}

blitz::Array<std::complex<float>, 3> ReceiverCompression::Compress(
    blitz::Array<std::complex<float>, 3> const& data,
    blitz::Array<std::complex<float>, 2> const& matrix)
{
  int const x = data.extent(0);
  int const y = data.extent(1);
  int const rows = matrix.extent(0);
  int const virtualChannels = matrix.extent(1);
  // Checked before any allocation; extra data channels past the matrix's rows are simply never
  // read.
  if (data.extent(2) < rows)
  {
    throw std::runtime_error("Compression matrix has more rows than the data has channels.");
  }
  blitz::Array<std::complex<float>, 3> out(x, y, virtualChannels, blitz::ColumnMajorArray<3>());
  // The loops below add into out with +=, so every element must start at zero.
  out = std::complex<float>(0.0f, 0.0f);
  for (int v = 0; v < virtualChannels; ++v)
  {
    for (int k = 0; k < rows; ++k)
    {
      // Offsetting by each lbound lets matrix and data use any bases. With 8 channels and one
      // weight column, out(i, j, 0) is the sum of data(i, j, k) * w_k over k = 0 .. 7.
      std::complex<float> const weight = matrix(matrix.lbound(0) + k, matrix.lbound(1) + v);
      for (int j = 0; j < y; ++j)
      {
        for (int i = 0; i < x; ++i)
        {
          out(i, j, v) += data(data.lbound(0) + i, data.lbound(1) + j, data.lbound(2) + k) * weight;
        }
      }
    }
  }
  return out;
}

}  // namespace VoRecon
