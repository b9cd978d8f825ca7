#include "Core/CompressionMatrix.h"

#include "Arrays/Contiguous.h"
#include "Arrays/MatrixHelpers.h"
#include "Arrays/MatrixProduct.h"
#include "Common/ReconException.h"
#include "Control/ProcessingControl.h"
#include "Hdf5/Snap.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

#include <boost/numeric/conversion/cast.hpp>

namespace VoRecon
{

namespace
{

using ReconError = VoSystem::CommonExceptionBaseT<ReconExceptionInfo>;
using Complex = std::complex<float>;

// A column-major matrix view on storage owned elsewhere; an empty matrix (whose storage may
// be no pointer at all) is an empty array of its own.
blitz::Array<Complex, 2> MatrixView(Complex* data, int rows, int columns)
{
  if (data == nullptr || rows == 0 || columns == 0)
  {
    return blitz::Array<Complex, 2>(rows, columns, blitz::ColumnMajorArray<2>());
  }
  return blitz::Array<Complex, 2>(data, blitz::shape(rows, columns), blitz::neverDeleteData,
                                  blitz::ColumnMajorArray<2>());
}

}  // namespace

blitz::Array<Complex, 2> CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(
    blitz::Array<Complex, 1> const& weights)
{
  int const count = weights.extent(0);
  blitz::Array<Complex, 2> matrix(count, 1, blitz::ColumnMajorArray<2>());
  int k = 0;
  for (int i = weights.lbound(0); i <= weights.ubound(0); ++i)
  {
    matrix(k++, 0) = weights(i);
  }

  VoHdf5::Snap const snap("compressionSnap.h5", "Compression");
  snap.Write(weights, "volumeReceiverWeights");
  snap.Write(matrix, "compressionMatrix");
  return matrix;
}

blitz::Array<Complex, 2> CompressionMatrix::ConstructVolumeReceiveCompressionMatrix(
    Control::ProcessingControl const& control)
{
  return ConstructVolumeReceiveCompressionMatrix(
      control.ValueStrict<blitz::Array<Complex, 1>>("VolumeReceiverWeights"));
}

blitz::Array<Complex, 3> CompressionMatrix::Compress(blitz::Array<Complex, 3> const& data,
                                                     blitz::Array<Complex, 2> const& matrix)
{
  int const channels = data.extent(2);
  int const rows = matrix.extent(0);
  int const virtualChannels = matrix.extent(1);
  if (channels < rows)
  {
    // The matrix view of the data would reach past their storage.
    throw ReconError(VO_CODE_LOCATION,
                     "The data hold %d channels, fewer than the %d rows of the "
                     "compression matrix.",
                     channels, rows, false);
  }
  int const samples =
      boost::numeric_cast<int>(static_cast<long long>(data.extent(0)) * data.extent(1));

  blitz::Array<Complex, 3> input(data);
  MDArray::AssureContiguous(input);
  // Sample (i, j) is row i + X * j; channel k is column k. Channels past the matrix's rows
  // lie after the first `rows` columns and are left out.
  blitz::Array<Complex, 2> const a = MatrixView(input.data(), samples, rows);

  blitz::Array<Complex, 3> result(data.extent(0), data.extent(1), virtualChannels,
                                  blitz::ColumnMajorArray<3>());
  // The product writes every element of this view of the result (BLAS with beta 0, zeros
  // for an empty sum), so the result needs no clearing first.
  blitz::Array<Complex, 2> b = MatrixView(result.data(), samples, virtualChannels);
  MDArray::Multiply(b, a, matrix);

  if (VoHdf5::Snap::IsEnabled("ReceiverCovariance"))
  {
    VoHdf5::Snap const snap("ReceiverCovariance.h5", "ReceiverCovariance");
    if (snap.Enabled())
    {
      snap.Write(a, "InputData");
      snap.Write(b, "OutputData");
      snap.Write(matrix, "CompressionMatrix");
      snap.Write(MDArray::Covariance(a), "InputDataCovariance");
      snap.Write(MDArray::Covariance(b), "OutputDataCovariance");
    }
  }
  return result;
}

}  // namespace VoRecon
