// Receiver (coil) compression: the data of the acquired receive channels mapped onto fewer
// virtual channels by one complex compression matrix, column-major with bases 0, one row per
// acquired channel and one column per virtual channel. These operations need no calibration;
// VoRecon::ReceiverCompression (Calibration/Common/ReceiverCompression.h) derives from this
// class and adds the matrices computed from a calibration raw file.
#pragma once

#include <blitz/array.h>

#include <complex>

namespace VoRecon
{
namespace Control
{
class ProcessingControl;
}

// Static operations only: the Pfile reader, below the calibration classes, uses them.
class CompressionMatrix
{
public:
  // The volume-receive matrix of N rows and one column: row k holds weight k as given (taken
  // in order from the array's first index), so that compression sums the channels weighted,
  // without conjugation. Written to the "Compression" debug snapshot.
  static blitz::Array<std::complex<float>, 2> ConstructVolumeReceiveCompressionMatrix(
      blitz::Array<std::complex<float>, 1> const& weights);

  // The same from the parameter "VolumeReceiverWeights", which must hold exactly a
  // blitz::Array<std::complex<float>, 1> (the parameter lookup's exceptions otherwise).
  static blitz::Array<std::complex<float>, 2> ConstructVolumeReceiveCompressionMatrix(
      Control::ProcessingControl const& control);

  // out(i, j, v) = sum over k of data(i, j, k) * matrix(k, v), as one complex matrix product;
  // the result is column-major with bases 0, the input is not changed. Data of any bases and
  // storage order are copied once to contiguous column-major storage, contiguous data are
  // not. Channels beyond the matrix's rows do not contribute; data with fewer channels than
  // the matrix has rows throw the recon exception "The data hold %d channels, fewer
  // than the %d rows of the compression matrix.". With the "ReceiverCovariance" debug
  // snapshot on, the input and output as matrices, the compression matrix and their column
  // covariances are written.
  static blitz::Array<std::complex<float>, 3> Compress(
      blitz::Array<std::complex<float>, 3> const& data,
      blitz::Array<std::complex<float>, 2> const& matrix);
};

}  // namespace VoRecon
