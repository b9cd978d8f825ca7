// Receiver (coil) compression: a complex matrix with one row per acquired receive channel and
// one column per virtual channel, and its application to multi-channel data.
#pragma once

#include <complex>

#include <blitz/array.h>

namespace VoRecon
{

class ReceiverCompression
{
public:
  // One column holding the weights, one row per acquired channel; column-major, bases 0.
  static blitz::Array<std::complex<float>, 2> ConstructVolumeReceiveCompressionMatrix(
      blitz::Array<std::complex<float>, 1> const& weights);

  // out(i, j, v) = sum over k of data(i, j, k) * matrix(k, v), without conjugation; the result
  // is column-major with bases 0. The data is not changed.
  static blitz::Array<std::complex<float>, 3> Compress(
      blitz::Array<std::complex<float>, 3> const& data,
      blitz::Array<std::complex<float>, 2> const& matrix);
};

}  // namespace VoRecon
