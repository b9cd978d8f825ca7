#include "Core/ChannelCombiner.h"

#include "Common/ReconException.h"
#include "System/Exceptions/CommonExceptionBaseT.h"
#include "System/Utilities/CodeLocation.h"

#include <cmath>
#include <limits>

namespace VoRecon
{

namespace
{

using ReconError = VoSystem::CommonExceptionBaseT<ReconExceptionInfo>;

// Weights and squares at or below this (the smallest normal float) are taken as zero.
float const SmallestNormal = std::numeric_limits<float>::min();

}  // namespace

ChannelCombiner::ChannelCombiner(blitz::Array<float, 1> const& weights)
    : mySliceIndex(0), mySliceCorners(), myWeights()
{
  ResetChannelWeights(weights);
}

ChannelCombiner::~ChannelCombiner() {}

void ChannelCombiner::ResetChannelWeights(blitz::Array<float, 1> const& weights)
{
  int const count = weights.extent(0);
  // Fresh storage, so that the caller's array is never shared; built whole before it
  // replaces the stored weights.
  blitz::Array<float, 1> stored(count > 0 ? count : 1);
  if (count == 0)
  {
    stored(0) = 1.0f;
  }
  else
  {
    int k = 0;
    for (int i = weights.lbound(0); i <= weights.ubound(0); ++i)
    {
      stored(k++) = weights(i);
    }
    NormalizeChannelWeights(stored);
  }
  myWeights.reference(stored);
}

void ChannelCombiner::NormalizeChannelWeights(blitz::Array<float, 1>& weights)
{
  int const count = weights.extent(0);
  if (count == 0)
  {
    return;
  }
  double sum = 0.0;
  for (int i = weights.lbound(0); i <= weights.ubound(0); ++i)
  {
    sum += weights(i);
  }
  float const mean = static_cast<float>(sum) / static_cast<float>(count);
  if (mean == 0.0f)
  {
    return;
  }
  for (int i = weights.lbound(0); i <= weights.ubound(0); ++i)
  {
    weights(i) /= mean;
  }
}

void ChannelCombiner::NormalizeChannelData(blitz::Array<std::complex<float>, 3>& data,
                                           blitz::Array<float, 1> const& weights)
{
  int const count = weights.extent(0);
  if (data.extent(2) != count)
  {
    throw ReconError(VO_CODE_LOCATION,
                     "Channel size mismatch. Channel Weights=%d, Channel Data=%d.", count,
                     data.extent(2), true);
  }
  // Elements by their offsets from the first element (blitz strides are signed), so that
  // any storage order, direction or view is walked in one tight loop per column.
  long const rows = data.extent(0);
  long const columns = data.extent(1);
  long const rowStride = data.stride(0);
  long const columnStride = data.stride(1);
  for (int k = 0; k < count; ++k)
  {
    float const w = weights(weights.lbound(0) + k);
    if (std::fabs(w) <= SmallestNormal || data.numElements() == 0)
    {
      continue;
    }
    std::complex<float>* const plane = data.data() + k * static_cast<long>(data.stride(2));
    for (long j = 0; j < columns; ++j)
    {
      std::complex<float>* const column = plane + j * columnStride;
      for (long i = 0; i < rows; ++i)
      {
        std::complex<float>& z = column[i * rowStride];
        z = std::complex<float>(z.real() / w, z.imag() / w);
      }
    }
  }
}

int ChannelCombiner::ChannelWeightCount() const
{
  return myWeights.extent(0);
}

float ChannelCombiner::ChannelWeightInverseSquare(int channel) const
{
  if (channel < 0 || channel >= ChannelWeightCount())
  {
    throw ReconError(VO_CODE_LOCATION, "Channel number out of range", true);
  }
  float const w = myWeights(channel);
  float const square = w * w;
  if (square <= SmallestNormal)
  {
    return 1.0f;
  }
  return 1.0f / square;
}

}  // namespace VoRecon
