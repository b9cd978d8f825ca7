#include "Core/SumOfSquares.h"

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

#include <algorithm>
#include <cmath>

namespace VoRecon
{

namespace
{

using ReconError = VoSystem::CommonExceptionBaseT<ReconExceptionInfo>;

// sum[i] += w * conj(c) * c for one column of n pixels, c read with the given element
// stride; the sums and the pixels are interleaved real and imaginary parts. The product is
// written out so that its imaginary part, zero but for rounding, is added as computed.
template <bool UnitStride>
void AddWeightedSquares(float* sum, float const* c, long n, long stride, float w)
{
  for (long i = 0; i < n; ++i)
  {
    float const* z = UnitStride ? c + 2 * i : c + 2 * i * stride;
    float const a = z[0];
    float const b = z[1];
    float const wa = w * a;
    float const wb = w * b;
    sum[2 * i] += a * wa + b * wb;
    sum[2 * i + 1] += a * wb - b * wa;
  }
}

}  // namespace

SumOfSquares::SumOfSquares(blitz::Array<float, 1> const& weights)
    : ChannelCombiner(weights),
      myImage(blitz::ColumnMajorArray<2>()),
      mySized(false),
      myFinal(false)
{
}

SumOfSquares::~SumOfSquares() {}

void SumOfSquares::Accumulate(blitz::Array<std::complex<float>, 2> const& image, int channel)
{
  if (!mySized)
  {
    blitz::Array<std::complex<float>, 2> fresh(image.extent(0), image.extent(1),
                                               blitz::ColumnMajorArray<2>());
    std::fill(fresh.data(), fresh.data() + fresh.numElements(), std::complex<float>(0.0f, 0.0f));
    myImage.reference(fresh);
    mySized = true;
  }
  if (image.extent(0) != myImage.extent(0) || image.extent(1) != myImage.extent(1))
  {
    throw ReconError(VO_CODE_LOCATION, "Channel size mismatch", true);
  }
  if (channel < 0 || channel >= ChannelWeightCount())
  {
    throw ReconError(VO_CODE_LOCATION, "Channel number out of range", true);
  }
  float const w = ChannelWeightInverseSquare(channel);
  if (myImage.numElements() == 0)
  {
    return;
  }

  // The image's elements by their offsets from its first element: blitz strides are signed,
  // so any storage order, direction or view is walked the same way.
  long const rows = myImage.extent(0);
  long const columns = myImage.extent(1);
  long const rowStride = image.stride(0);
  long const columnStride = image.stride(1);
  float* sum = reinterpret_cast<float*>(myImage.data());
  float const* first = reinterpret_cast<float const*>(image.data());
  for (long j = 0; j < columns; ++j)
  {
    float const* column = first + 2 * j * columnStride;
    if (rowStride == 1)
    {
      AddWeightedSquares<true>(sum, column, rows, 1, w);
    }
    else
    {
      AddWeightedSquares<false>(sum, column, rows, rowStride, w);
    }
    sum += 2 * rows;
  }
}

blitz::Array<std::complex<float>, 2>& SumOfSquares::GetCombinedImage()
{
  if (!myFinal)
  {
    std::complex<float>* p = myImage.data();
    std::complex<float>* const end = p + myImage.numElements();
    for (; p != end; ++p)
    {
      *p = std::sqrt(*p);
    }
    myFinal = true;
  }
  return myImage;
}

void SumOfSquares::Reset()
{
  std::fill(myImage.data(), myImage.data() + myImage.numElements(),
            std::complex<float>(0.0f, 0.0f));
  myFinal = false;
}

}  // namespace VoRecon
